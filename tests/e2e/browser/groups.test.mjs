// Group conversations end to end, three accounts in their own browsers: a group made of a friend
// and an address, a rename that reaches the other member's list from its frame alone, an
// administrator's member menu, a removed member's open group closing, a picture too large for
// the editor, and an animated picture that stays animated.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startClient, REPO_ROOT } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

// omggif (a test-only dependency of the web client) writes the animated picture.
const { GifWriter } = createRequire(`${REPO_ROOT}/web/package.json`)('omggif');

function twoFrameGif() {
  const buf = Buffer.alloc(4096);
  const w = new GifWriter(buf, 32, 32, { loop: 0, palette: [0xff0000, 0x00ff00, 0x0000ff, 0xffffff] });
  for (const k of [0, 1]) w.addFrame(0, 0, 32, 32, Array.from({ length: 1024 }, (_, i) => ((i >> 3) + k) % 4), { delay: 20 });
  return buf.subarray(0, w.end());
}

const row = (page, title) => page.locator('.user-item', { hasText: title });

describe('group conversations', () => {
  let server;
  let clients = [];
  let ann;
  let bob;
  let cat;
  let ids;
  let tokens;
  let channelId;
  const users = [freshUser('ann'), freshUser('bob'), freshUser('cat')];

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient(), startClient()]);
    ids = (await server.control.seedMessaging({ users: users.map((u, i) => ({ ...u, display_name: ['Ann', 'Bob', 'Cat'][i] })) })).users;
    tokens = await Promise.all(users.map(async (u) => (await server.control.signIn(u.email)).token));
    // Ann and Bob are friends; Cat is reached by address only.
    await apiCall(server, 'POST', '/api/friends/request', { token: tokens[0], body: { user_id: ids[1] } });
    await apiCall(server, 'POST', '/api/friends/request', { token: tokens[1], body: { user_id: ids[0] } });
    [ann, bob, cat] = await Promise.all(users.map((u, i) => signedInWithHooks(clients[i], server, u)));
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it('a group of one friend and "@x#host" sends both lists and opens for its owner', async () => {
    const host = new URL(server.baseUrl).host;
    await ann.getByTestId('new-conversation').click();
    const dialog = ann.getByTestId('create-conversation');
    await dialog.getByRole('tab', { name: 'Группа' }).click();
    await dialog.getByPlaceholder('Например, Команда проекта').fill('Team');
    await dialog.getByPlaceholder('@user#host, @friend#host').fill(`@${users[2].username}#${host}`);
    await dialog.locator(`.group-dialog__friend[data-user-id="${ids[1]}"]`).click();
    const sent = ann.waitForRequest((r) => r.url().endsWith('/api/conversations') && r.method() === 'POST');
    await ann.getByTestId('conversation-submit').click();
    const body = (await sent).postDataJSON();
    assert.deepEqual(body, { title: 'Team', member_ids: [ids[1]], member_addresses: [`@${users[2].username}#${host}`] });
    await ann.locator('.chat-open__title', { hasText: 'Team' }).waitFor();
    channelId = Number(await ann.locator('.chat-open').getAttribute('data-channel-id'));
    await row(bob, 'Team').waitFor();
    await row(cat, 'Team').waitFor();
  });

  it("the owner's rename reaches the other member's list from its frame, without reading the lists again", async () => {
    let reads = 0;
    const count = (r) => r.url().endsWith('/api/users/direct-messages') && (reads += 1);
    bob.on('request', count);
    await row(ann, 'Team').click({ button: 'right' });
    await ann.getByRole('menuitem', { name: 'Изменить название' }).click();
    const field = ann.getByTestId('rename-group').locator('input');
    await field.fill('Team 2');
    await field.press('Enter');
    await row(bob, 'Team 2').waitFor();
    bob.off('request', count);
    assert.equal(reads, 0);
    await ann.keyboard.press('Escape');
    await ann.getByTestId('rename-group').waitFor({ state: 'detached' });
  });

  it('an administrator gets only "Открыть профиль" on another administrator', async () => {
    for (const id of [ids[1], ids[2]]) {
      const answer = await apiCall(server, 'PATCH', `/api/conversations/by-channel/${channelId}/members/${id}`, { token: tokens[0], body: { role: 'admin' } });
      assert.deepEqual(answer, { success: true });
    }
    await row(bob, 'Team 2').click({ button: 'right' });
    await bob.getByRole('menuitem', { name: 'О группе' }).click();
    const panel = bob.getByTestId('group-profile');
    await bob.locator('[data-testid="group-profile"][data-role="admin"]').waitFor();
    await panel.locator(`.group-panel__member[data-user-id="${ids[2]}"]`).click({ button: 'right' });
    const items = await bob.getByRole('menuitem').allTextContents();
    assert.deepEqual(items.map((s) => s.trim()), ['Открыть профиль']);
    await bob.keyboard.press('Escape');
    await panel.getByRole('button', { name: 'Закрыть' }).first().click();
  });

  it("a removed member's open group closes", async () => {
    await row(cat, 'Team 2').click();
    await cat.locator(`.chat-open[data-channel-id="${channelId}"]`).waitFor();
    await apiCall(server, 'DELETE', `/api/conversations/by-channel/${channelId}/members/${ids[2]}`, { token: tokens[0] });
    await cat.locator('.chat-open').waitFor({ state: 'detached' });
    await row(cat, 'Team 2').waitFor({ state: 'detached' });
  });

  it('a 6 MB PNG is refused before the editor; a GIF is uploaded as "group-avatar.gif" with more than one frame', async () => {
    await ann.getByTestId('group-title').click();
    const panel = ann.getByTestId('group-profile');
    await panel.locator('.group-panel__member').nth(1).waitFor();
    const input = ann.getByTestId('group-picture-input');
    await input.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(6 * 1024 * 1024, 1) });
    await ann.getByTestId('group-upload-error').filter({ hasText: 'Размер файла превышает 5MB' }).waitFor();
    assert.equal(await ann.getByTestId('crop-editor').count(), 0);

    await input.setInputFiles({ name: 'moving.gif', mimeType: 'image/gif', buffer: twoFrameGif() });
    const editor = ann.getByTestId('crop-editor');
    await editor.locator('.crop-editor__frame').waitFor();
    assert.equal(await editor.getAttribute('data-animated'), 'true');
    assert.equal(await editor.getByTitle('Повернуть на 90°').count(), 0);
    await editor.getByRole('button', { name: 'Отправить' }).click();
    await editor.waitFor({ state: 'detached' });
    let avatar = null;
    await eventually(async () => {
      const detail = await apiCall(server, 'GET', `/api/conversations/by-channel/${channelId}`, { token: tokens[0] });
      avatar = detail.conversation.avatar_url;
      return !!avatar;
    }, { message: 'the saved picture' });
    const fileId = /\/uploads\/(\d+)\//.exec(avatar)?.[1] ?? /\/files\/(\d+)/.exec(avatar)?.[1];
    const stored = await fetch(`${server.baseUrl}/__test/files/${fileId}`);
    const record = JSON.parse(decodeURIComponent(stored.headers.get('x-file-record')));
    assert.equal(record.file_name, 'group-avatar.gif');
    const bytes = Buffer.from(await stored.arrayBuffer());
    assert.equal(bytes.subarray(0, 6).toString('latin1'), 'GIF89a');
    let controls = 0;
    for (let i = bytes.indexOf(Buffer.from([0x21, 0xf9, 0x04])); i >= 0; i = bytes.indexOf(Buffer.from([0x21, 0xf9, 0x04]), i + 1)) controls += 1;
    assert.ok(controls > 1, `frames: ${controls}`);
  });
});
