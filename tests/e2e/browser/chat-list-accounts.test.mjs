// Hidden chats and chat folders belong to one account on one server: in the same browser, an
// account on a second server whose user N is someone else sees its chat with N, counted on the
// badge, and none of the first account's folders.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { chooseHost, eventually, freshUser, signedInWithHooks, signInWithPassword, waitSignedIn, signOutThroughSettings } from './sign-in-steps.mjs';

const row = (page, channelId) => page.locator(`.chat-side__item[data-channel-id="${channelId}"]`);

describe('chat list per account and server', () => {
  let first;
  let second;
  let client;

  before(async () => {
    [first, second, client] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true }), startClient()]);
  });

  after(async () => {
    await Promise.all([client?.close(), first?.stop(), second?.stop()]);
  });

  it('a chat hidden and a folder made on one server leave the other account alone', async () => {
    const [ann, pat, bob, quinn] = ['ann', 'pat', 'bob', 'quinn'].map((n) => freshUser(n));
    const seeded = await first.control.seedMessaging({ users: [ann, pat] });
    const n = seeded.users[1];
    const [annChat] = (await first.control.seedMessaging({ chats: [{ user_ids: seeded.users }] })).chats;
    // On the second server user N is Quinn, who wrote twice to Bob.
    const other = await second.control.seedMessaging({ users: [{ ...quinn, id: n }, { ...bob, id: n + 10 }] });
    const [bobChat] = (await second.control.seedMessaging({ chats: [{ user_ids: other.users }] })).chats;
    await second.control.seedMessaging({ messages: ['one', 'two'].map((content) => ({ channel_id: bobChat, user_id: n, content })) });

    const page = await signedInWithHooks(client, first, ann);
    await row(page, annChat).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Скрыть диалог' }).click();
    await page.getByRole('button', { name: 'Скрыть диалог' }).click();
    await row(page, annChat).waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Новая папка' }).click();
    await page.locator('.chat-folders__dialog').getByRole('button', { name: /Личные/ }).click();
    await page.locator('.chat-folders__create').click();
    await page.locator('.chat-folders__tab', { hasText: 'Личные' }).waitFor();
    // The hidden chat's hint covers the header's sign-out button while it shows: closed first, as
    // a user would (it may be leaving on its own meanwhile).
    const hint = page.locator('.app-toast', { hasText: 'Диалог скрыт' });
    if (await hint.count()) await hint.locator('.app-toast__close').click({ timeout: 2000 }).catch(() => {});
    await hint.waitFor({ state: 'detached' });

    await signOutThroughSettings(page);
    await chooseHost(page, client, second, null);
    await signInWithPassword(page, bob);
    await waitSignedIn(page);
    await page.locator('.chat-view').waitFor();

    await eventually(async () => (await row(page, bobChat).locator('.chat-side__count').textContent({ timeout: 500 }).catch(() => null)) === '2', {
      message: "Bob's chat with user N, counted",
    });
    await page.waitForFunction(() => window.__tuvimoChat.badge() === 2);
    assert.equal(await page.locator('.chat-folders__tab').count(), 0, "none of Ann's folders");
    await page.getByRole('button', { name: 'Новая папка' }).waitFor();
    // Ann's choices are still stored, under her own server and account.
    const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => /tuvimo_hidden_chats|tuvimo_chat_folders"/.test(k)).map((k) => [k, localStorage.getItem(k)]));
    assert.ok(stored.some(([k, v]) => k.includes('tuvimo_hidden_chats') && v.includes(`dm:${n}`)), JSON.stringify(stored));
    assert.ok(stored.some(([k, v]) => k.includes('tuvimo_chat_folders') && v.includes('Личные')), JSON.stringify(stored));
    await page.close();
  });
});
