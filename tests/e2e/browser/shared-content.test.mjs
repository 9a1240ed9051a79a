// The shared-content browser of an open conversation, in Chromium against the reference server:
// photos come 15 to a page and the rest 9, the next page only on a downward gesture; a photo opens
// the viewer on the page's photos without the other spoilers; a server without the route (404)
// shows the update-the-server text; a public's header opens it on the public; a group's profile
// panel holds it with the members tab first.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('shared content', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  let ids;
  const asked = [];

  const tab = (name) => page.locator(`.shared-content__tab[data-tab="${name}"]`);
  const tiles = () => page.locator('.shared-content__tile');
  const body = () => page.locator('.shared-content__body');
  const askedFor = (category) => asked.filter((u) => u.searchParams.get('category') === category);

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    const chatId = (await server.control.seedMessaging({ chats: [{ user_ids: ids }] })).chats[0];
    // 20 photos (the 2nd and 3rd newest are spoilers) and 12 documents.
    const photos = Array.from({ length: 20 }, (_, i) => ({ uploader_id: ids[1], file_name: `photo${i + 1}.png`, mime_type: 'image/png', is_spoiler: i === 17 || i === 18 }));
    const docs = Array.from({ length: 12 }, (_, i) => ({ uploader_id: ids[1], file_name: `doc${i + 1}.pdf`, mime_type: 'application/pdf' }));
    const files = (await server.control.seedMessaging({ files: [...photos, ...docs] })).files;
    const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
    await server.control.seedMessaging({
      messages: files.map((id, n) => ({ channel_id: chatId, user_id: ids[1], content: '', file_ids: [id], created_at: at(n) })),
    });
    page = await signedInWithHooks(client, server, ann);
    page.on('request', (r) => r.url().includes('/shared-content') && asked.push(new URL(r.url())));
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await page.locator('.chat-open__shared-button').click();
    await page.locator('.shared-content').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('pages photos by 15 and files by 9, the next page only on a downward gesture', async () => {
    await eventually(async () => (await tiles().count()) === 15, { message: '15 photo tiles' });
    assert.equal(askedFor('photos').length, 1);
    assert.equal(askedFor('photos')[0].searchParams.get('limit'), '15');
    // The sentinel is in view already, yet nothing more loads without a gesture.
    assert.equal(await page.locator('.shared-content__sentinel[data-more="true"]').count(), 1);
    assert.equal(askedFor('photos').length, 1);
    await body().hover();
    await page.mouse.wheel(0, -200);
    assert.equal(askedFor('photos').length, 1);
    await page.mouse.wheel(0, 300);
    await eventually(async () => (await tiles().count()) === 20, { message: 'the second photo page' });
    const second = askedFor('photos')[1];
    assert.ok(second.searchParams.get('before'), 'asked before the cursor');
    assert.equal(await page.locator('.shared-content__sentinel[data-more="false"]').count(), 1);

    await tab('files').click();
    await eventually(async () => (await tiles().count()) === 9, { message: '9 file tiles' });
    assert.equal(askedFor('files')[0].searchParams.get('limit'), '9');
    await body().hover();
    await page.mouse.wheel(0, 300);
    await eventually(async () => (await tiles().count()) === 12, { message: 'the second file page' });
    // Back to photos within two minutes: the cached page, no request.
    const before = asked.length;
    await tab('photos').click();
    await eventually(async () => (await tiles().count()) === 20, { message: 'the cached photos' });
    assert.equal(asked.length, before);
  });

  it('a photo opens the viewer on the page photos, leaving out the other spoilers', async () => {
    await tab('photos').click();
    await page.locator('.shared-content__tile.is-spoiler').first().waitFor();
    assert.equal(await page.locator('.shared-content__tile.is-spoiler').count(), 2);
    await page.locator('.shared-content__tile[title="photo20.png"]').click();
    await page.locator('.image-viewer').waitFor();
    assert.equal(await page.locator('.image-viewer__counter').textContent(), 'В чате: 1 из 18');
    await page.locator('.image-viewer__close').click();
    await page.locator('.shared-content__tile[title="photo19.png"]').click();
    assert.equal(await page.locator('.image-viewer__counter').textContent(), 'В чате: 2 из 19');
    await page.locator('.image-viewer__close').click();
  });

  it('a server without the route shows the update-the-server text', async () => {
    await page.route('**/shared-content?**', (route) => route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":"Not found"}' }));
    await tab('links').click();
    const alert = page.locator('.shared-content__error');
    await alert.waitFor();
    assert.match(await alert.textContent(), /Не удалось получить материалы\. Проверьте доступ или обновите сервер\./);
    assert.equal(await alert.getByRole('button', { name: 'Повторить' }).count(), 1);
    await page.unroute('**/shared-content?**');
  });

  it('a public header opens it on the photos of its posts', async () => {
    const { token } = await server.control.signIn(ann.email);
    const made = await fetch(`${server.baseUrl}/api/publics`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify({ title: 'Shared photos' }) });
    const pub = (await made.json()).public;
    const image = (await server.control.seedMessaging({ files: [{ uploader_id: ids[0], file_name: 'post.png', mime_type: 'image/png' }] })).files[0];
    const post = await fetch(`${server.baseUrl}/api/publics/${pub.id}/messages`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify({ content: 'a post', file_ids: [image] }) });
    assert.equal(post.status, 200);
    await page.locator('.chat-shared-panel__head button').click();
    await page.evaluate((id) => window.__tuvimoPublics.open(id), pub.id);
    await page.locator(`.public-view[data-public-id="${pub.id}"] .chat-open__shared-button`).click();
    await page.locator('.shared-content__tile[title="post.png"]').waitFor();
    assert.equal(await tiles().count(), 1);
    assert.ok(askedFor('photos').some((u) => u.pathname === `/api/publics/${pub.id}/shared-content`));
    await page.locator('.chat-shared-panel__head button').click();
  });

  it("a group's profile panel holds it: the members tab first, then the group's own photos", async () => {
    const { token } = await server.control.signIn(ann.email);
    const made = await fetch(`${server.baseUrl}/api/conversations`, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify({ title: 'Shared group', member_ids: [ids[1]] }) });
    const groupId = (await made.json()).channel_id;
    const image = (await server.control.seedMessaging({ files: [{ uploader_id: ids[1], file_name: 'group.png', mime_type: 'image/png' }] })).files[0];
    await server.control.seedMessaging({ messages: [{ channel_id: groupId, user_id: ids[1], content: '', file_ids: [image] }] });
    await page.evaluate((id) => window.__tuvimoChat.openChannel(id), groupId);
    await page.getByTestId('group-title').click();
    const panel = page.getByTestId('group-profile');
    const embedded = panel.locator('.shared-content.is-profile');
    await embedded.waitFor();
    assert.equal(await embedded.getAttribute('data-tab'), 'members');
    assert.equal(await embedded.locator('.shared-content__tab[aria-selected="true"]').textContent(), 'Участники');
    await embedded.locator(`.group-panel__member[data-user-id="${ids[1]}"]`).waitFor();
    await embedded.locator('.shared-content__tab[data-tab="photos"]').click();
    await embedded.locator('.shared-content__tile[title="group.png"]').waitFor();
    assert.equal(await embedded.locator('.shared-content__tile').count(), 1);
    assert.ok(askedFor('photos').some((u) => u.pathname === `/api/channels/${groupId}/shared-content`));
    await embedded.locator('.shared-content__tile[title="group.png"]').click();
    await page.locator('.image-viewer').waitFor();
    await page.locator('.image-viewer__close').click();
    await panel.getByRole('button', { name: 'Закрыть' }).first().click();
    await panel.waitFor({ state: 'detached' });
  });
});
