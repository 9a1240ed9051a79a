// Publics end to end, two accounts in their own browsers: the owner creates a public, a reader
// who does not follow it reads its posts and subscribes, the owner's post reaches the open feed
// live, a closed public's count rises by one and clears
// on opening, a comment leaves the count alone, and nobody but the owner gets a composer; then
// pins of posts and forwards out of a public into a direct chat and another public.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const row = (page, title) => page.locator('.user-item', { hasText: title });
const openPublicIn = (page, id) => page.evaluate((publicId) => window.__tuvimoPublics.open(publicId), id);
const composerInput = (page) => page.locator('.public-composer .public-composer__text');
const composerSend = (page) => page.locator('.public-composer .message-composer__send');
const postMenu = (page, text) => page.locator('.public-post', { hasText: text }).click({ button: 'right' });
const pinSubmenu = async (page, text) => {
  // A right click just after another menu closed is swallowed by design, and a menu closes when the
  // list under it scrolls (a loaded page can still be settling): opened again then.
  const pin = page.locator('[data-menu-item-id="pin-message"]');
  for (let attempt = 0; ; attempt++) {
    const last = attempt >= 2;
    await postMenu(page, text);
    if (!(await pin.waitFor({ timeout: 5000 }).then(() => true, () => last))) {
      await page.keyboard.press('Escape');
      continue;
    }
    if (await pin.click({ timeout: last ? 30000 : 8000 }).then(() => true, (e) => (last ? Promise.reject(e) : false))) break;
    await page.keyboard.press('Escape');
  }
  return (label) => page.locator('[data-menu-submenu] [role="menuitem"]', { hasText: label });
};

describe('publics', () => {
  let server;
  let clients = [];
  let owner;
  let reader;
  let tokens;
  let ids;
  let publicId;
  const users = [freshUser('own'), freshUser('read')];

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    ids = (await server.control.seedMessaging({ users: users.map((u, i) => ({ ...u, display_name: ['Owner', 'Reader'][i] })) })).users;
    tokens = await Promise.all(users.map(async (u) => (await server.control.signIn(u.email)).token));
    [owner, reader] = await Promise.all(users.map((u, i) => signedInWithHooks(clients[i], server, u)));
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it('the owner creates a public: the link name is derived, and the new public opens with its composer', async () => {
    await owner.getByTestId('new-public').click();
    const dialog = owner.getByTestId('create-public');
    await dialog.getByTestId('public-slug-input').fill('My-Public!');
    assert.equal(await dialog.getByTestId('public-slug-input').inputValue(), 'my_public_');
    await dialog.getByTestId('public-slug-input').fill('');
    await dialog.getByTestId('public-title-input').fill('AB');
    await owner.getByTestId('public-create-submit').click();
    await dialog.getByText('Ссылка должна быть минимум 3 символа').waitFor();

    await dialog.getByTestId('public-title-input').fill('Evening News');
    const sent = owner.waitForRequest((r) => r.url().endsWith('/api/publics') && r.method() === 'POST');
    await owner.getByTestId('public-create-submit').click();
    assert.deepEqual((await sent).postDataJSON(), { title: 'Evening News', description: null, avatar_url: null, banner_url: null, searchable: true, slug: 'evening_news' });
    await owner.locator('.public-view [data-testid="public-title"]', { hasText: 'Evening News' }).waitFor();
    publicId = Number(await owner.locator('.public-view').getAttribute('data-public-id'));
    await owner.getByTestId('public-composer').waitFor();
    await row(owner, 'Evening News').waitFor();
  });

  it('a reader who does not follow sees the prompt, subscribes, and gets no composer; both see the new count', async () => {
    await apiCall(server, 'POST', `/api/publics/${publicId}/messages`, { token: tokens[0], body: { content: 'First post' } });
    await openPublicIn(reader, publicId);
    await reader.locator('.public-post', { hasText: 'First post' }).waitFor();
    assert.equal(await reader.getByTestId('public-composer').count(), 0);
    assert.equal(await reader.getByTestId('post-comments').count(), 0, 'no comment buttons before subscribing');
    const count = (page, text) => page.getByTestId('public-subscribers').filter({ hasText: text }).waitFor();
    await Promise.all([count(reader, '1 подписчик'), count(owner, '1 подписчик')]);
    await reader.getByTestId('public-subscribe').click();
    await row(reader, 'Evening News').waitFor();
    // The owner's open public follows the new subscriber without a reopen.
    await Promise.all([count(reader, '2 подписчика'), count(owner, '2 подписчика')]);
    await reader.getByTestId('post-comments').first().waitFor();
    assert.equal(await reader.getByTestId('public-composer').count(), 0);
    await assert.rejects(apiCall(server, 'POST', `/api/publics/${publicId}/messages`, { token: tokens[1], body: { content: 'not mine to post' } }), /403/);
  });

  it("the owner's post reaches the reader's open feed live", async () => {
    await composerInput(owner).fill('Breaking: live post');
    await composerSend(owner).click();
    await owner.locator('.public-post', { hasText: 'Breaking: live post' }).waitFor();
    await reader.locator('.public-post', { hasText: 'Breaking: live post' }).waitFor();
  });

  it("a closed public's count rises by one for a post, not for a comment, and clears on opening with the read mark sent", async () => {
    // The reader leaves the public for the own chat.
    await reader.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await reader.locator('.chat-open[data-channel-id]').waitFor();
    await reader.locator('.public-view').waitFor({ state: 'detached' });
    const posted = await apiCall(server, 'POST', `/api/publics/${publicId}/messages`, { token: tokens[0], body: { content: 'While away' } });
    const badge = row(reader, 'Evening News').locator('.chat-side__count');
    await badge.filter({ hasText: /^1$/ }).waitFor();
    await apiCall(server, 'POST', `/api/publics/${publicId}/messages`, { token: tokens[0], body: { content: 'a comment', parent_id: posted.message.id } });
    // The next post's frame comes after the comment's on the same socket: once the list shows
    // that post, the comment has been handled, and only the two posts count.
    await apiCall(server, 'POST', `/api/publics/${publicId}/messages`, { token: tokens[0], body: { content: 'Back again' } });
    await row(reader, 'Evening News').locator('.user-item__preview', { hasText: 'Back again' }).waitFor();
    assert.equal((await badge.textContent()).trim(), '2');

    const read = reader.waitForRequest((r) => r.url().endsWith(`/api/publics/${publicId}/read`) && r.method() === 'POST');
    await row(reader, 'Evening News').click();
    await read;
    await badge.waitFor({ state: 'detached' });
    await eventually(async () => Object.keys((await apiCall(server, 'GET', '/api/publics/unread-counts', { token: tokens[1] })).counts).length === 0);
  });

  it('the owner edits a post; a reader cannot, and unsubscribing leaves the public for the newest chat', async () => {
    const card = owner.locator('.public-post', { hasText: 'While away' });
    await card.click({ button: 'right' });
    await owner.getByRole('menuitem', { name: 'Редактировать' }).click();
    await composerInput(owner).fill('While away (edited)');
    await composerSend(owner).click();
    await reader.locator('.public-post', { hasText: 'While away (edited)' }).waitFor();

    await reader.locator('.public-post', { hasText: 'While away (edited)' }).click({ button: 'right' });
    const items = (await reader.getByRole('menuitem').allTextContents()).map((s) => s.trim());
    assert.ok(!items.includes('Редактировать') && !items.includes('Удалить пост'), items.join(', '));
    await reader.keyboard.press('Escape');

    await reader.getByTestId('public-settings').click();
    await reader.getByRole('menuitem', { name: 'Отписаться' }).click();
    await row(reader, 'Evening News').waitFor({ state: 'detached' });
    await reader.locator('.public-view').waitFor({ state: 'detached' });
  });

  it('pins: the owner pins posts for everyone; a reader cycles them from the bar and may pin only for themselves', async () => {
    for (const text of ['First post', 'Breaking: live post']) {
      await (await pinSubmenu(owner, text))('Закрепить для всех').click();
      await owner.locator('.pin-bar .pin-bar__content', { hasText: text }).waitFor();
    }
    await openPublicIn(reader, publicId);
    const bar = reader.locator('.pin-bar');
    await bar.locator('.pin-bar__label', { hasText: '1/2' }).waitFor();
    const shown = [];
    for (let i = 0; i < 3; i += 1) {
      shown.push((await bar.locator('.pin-bar__content').textContent()).trim());
      await bar.locator('.pin-bar__open').click();
    }
    assert.deepEqual(shown, ['Breaking: live post', 'First post', 'Breaking: live post']);
    assert.equal(await reader.getByTestId('post-pin').count(), 2);

    const item = await pinSubmenu(reader, 'While away');
    assert.equal(await item('Закрепить для всех').getAttribute('aria-disabled'), 'true');
    await item('Закрепить для всех').locator('.tuvimo-context-menu__description', { hasText: 'Нужны права управления сообщениями' }).waitFor();
    await item('Закрепить для себя').click();
    await bar.locator('.pin-bar__label', { hasText: '1/3' }).waitFor();
    await bar.locator('.pin-bar__personal').waitFor();
    assert.equal((await apiCall(server, 'GET', `/api/publics/${publicId}/personal-pins`, { token: tokens[0] })).pins.length, 0, "the reader's own pin only");
  });

  it("forwards: the owner sends a post to a direct chat and to another own public, never to the post's own public", async () => {
    await apiCall(server, 'POST', '/api/direct-messages', { token: tokens[0], body: { user_id: ids[1] } });
    await owner.getByTestId('new-public').click();
    await owner.getByTestId('create-public').getByTestId('public-title-input').fill('Morning Digest');
    await owner.getByTestId('public-create-submit').click();
    await owner.locator('.public-view [data-testid="public-title"]', { hasText: 'Morning Digest' }).waitFor();
    const digestId = Number(await owner.locator('.public-view').getAttribute('data-public-id'));
    await row(owner, 'Evening News').click();
    await owner.locator('.public-view [data-testid="public-title"]', { hasText: 'Evening News' }).waitFor();
    await row(owner, 'Reader').waitFor();
    // The composer's text is the public's own draft: it waits while another public is open.
    await composerInput(owner).fill('half written');
    await row(owner, 'Morning Digest').click();
    await owner.locator('.public-view [data-testid="public-title"]', { hasText: 'Morning Digest' }).waitFor();
    assert.equal((await composerInput(owner).textContent()).trim(), '');
    await row(owner, 'Evening News').click();
    await composerInput(owner).filter({ hasText: 'half written' }).waitFor();
    await composerInput(owner).fill('');

    await postMenu(owner, 'First post');
    await owner.getByRole('menuitem', { name: 'Переслать' }).click();
    const dialog = owner.locator('.forward-dialog');
    await dialog.locator('.forward-target__name', { hasText: 'Morning Digest' }).waitFor();
    assert.equal(await dialog.locator('.forward-target__name', { hasText: 'Evening News' }).count(), 0, 'the source public is not offered');
    const posted = owner.waitForRequest((r) => r.url().endsWith(`/api/publics/${digestId}/messages`) && r.method() === 'POST');
    await dialog.locator('.forward-target', { hasText: 'Reader' }).click();
    await dialog.locator('.forward-target', { hasText: 'Morning Digest' }).click();
    await dialog.locator('.forward-dialog__send').click();
    const body = (await posted).postDataJSON();
    assert.equal(body.content, '');
    assert.deepEqual([body.forward_from.source_type, body.forward_from.from_source_name, body.forward_from.from_author_name], ['public', 'Evening News', 'Owner']);

    await reader.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[0]);
    await reader.locator('.message-list .forwarded-name', { hasText: 'Evening News' }).waitFor();
    await reader.locator('.message-list .chat-message__text', { hasText: 'First post' }).waitFor();
    await row(owner, 'Morning Digest').click();
    const origin = owner.locator('.public-post [data-testid="post-forwarded"]', { hasText: 'First post' });
    await origin.locator('.forwarded-label').click();
    await owner.locator('.public-view [data-testid="public-title"]', { hasText: 'Evening News' }).waitFor();
    await owner.locator('.public-post', { hasText: 'First post' }).waitFor();
  });

  it('an administrator named by the owner sees the subscribers and may edit, but gets no composer', async () => {
    await apiCall(server, 'POST', `/api/publics/${publicId}/subscribe`, { token: tokens[1], body: {} });
    await row(owner, 'Evening News').click();
    await owner.getByTestId('public-title').click();
    await owner.getByTestId('public-profile-count').filter({ hasText: /^2 подписчика$/ }).waitFor();
    const entry = owner.getByTestId('public-subscribers-list').locator('li', { hasText: 'Reader' });
    await entry.getByTestId('subscriber-admin-toggle').click();
    await entry.getByTestId('subscriber-admin').waitFor();
    assert.equal((await apiCall(server, 'GET', `/api/publics/${publicId}`, { token: tokens[1] })).public.can_manage, true);

    await openPublicIn(reader, publicId);
    await reader.getByTestId('public-settings').click();
    await reader.getByRole('menuitem', { name: 'Редактировать канал' }).waitFor();
    assert.equal(await reader.getByRole('menuitem', { name: 'Удалить канал' }).count(), 0, 'deleting stays the owner\'s');
    await reader.keyboard.press('Escape');
    assert.equal(await reader.getByTestId('public-composer').count(), 0);
  });
});
