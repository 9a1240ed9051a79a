// Chat folders changed offline on one device are sent once it is back, beside what another device
// did meanwhile: the server and both devices end up holding all of it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const row = (page, channelId) => page.locator(`.chat-side__item[data-channel-id="${channelId}"]`);
const tab = (page, name) => page.locator('.chat-folders__tab', { hasText: name });

async function newFolder(page, name) {
  await page.locator('.chat-folders__new, .chat-folders__add').first().click();
  await page.locator('.chat-folders__name').fill(name);
  await page.locator('.chat-folders__create').click();
  await tab(page, name).waitFor();
}

describe('chat folders on two devices', () => {
  let server;
  let clients;

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
  });

  after(async () => {
    await Promise.all([...(clients ?? []).map((c) => c?.close()), server?.stop()]);
  });

  it('offline: a folder made, a chat put in it and one pinned in "All"; another device adds a folder; back online all four hold everywhere', async () => {
    const [ann, bob, cat] = ['ann', 'bob', 'cat'].map((n) => freshUser(n));
    const ids = (await server.control.seedMessaging({ users: [ann, bob, cat] })).users;
    const [bobChat, catChat] = (await server.control.seedMessaging({ chats: [{ user_ids: [ids[0], ids[1]] }, { user_ids: [ids[0], ids[2]] }] })).chats;
    const [one, two] = await Promise.all(clients.map((c) => signedInWithHooks(c, server, ann)));
    await Promise.all([one, two].map((p) => row(p, catChat).waitFor()));

    await one.context().setOffline(true);
    await newFolder(one, 'Work');
    await tab(one, 'Все').click();
    await row(one, bobChat).click({ button: 'right' });
    await one.locator('.chat-folders__menu [role="menuitemcheckbox"]', { hasText: 'Work' }).click();
    await row(one, catChat).click({ button: 'right' });
    await one.locator('.chat-folders__menu [role="menuitem"]', { hasText: '📌' }).click();
    await row(one, catChat).locator('.user-item__pin').waitFor();
    await newFolder(two, 'Home');

    await one.context().setOffline(false);
    const { token } = await server.control.signIn(ann.email);
    const saved = await eventually(async () => {
      const { folders } = await apiCall(server, 'GET', '/api/folders', { token });
      const work = folders.find((f) => f.name === 'Work');
      const all = folders.find((f) => f.isSystem);
      const done = work?.manualChatIds.includes(`dm:${ids[1]}`) && all?.pinnedChatKeys.includes(`dm:${ids[2]}`) && folders.some((f) => f.name === 'Home');
      return done && folders;
    }, { timeout: 20000, message: 'the server holds the offline changes and the other device’s folder' });
    assert.deepEqual(saved.filter((f) => !f.isSystem).map((f) => f.name).sort(), ['Home', 'Work']);
    for (const page of [one, two]) {
      await tab(page, 'Work').waitFor();
      await tab(page, 'Home').waitFor();
      await tab(page, 'Все').click();
      await row(page, catChat).locator('.user-item__pin').waitFor();
      await tab(page, 'Work').click();
      await row(page, bobChat).waitFor();
      assert.equal(await row(page, catChat).count(), 0, 'only the chat put in Work');
    }
  });
});
