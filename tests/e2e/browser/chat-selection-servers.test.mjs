// The open chat is kept per server: in one browser tab, a reload opens the chat last open on the
// server shown, and signing in on the other server again brings back the chat open there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { chooseHost, freshUser, signedInWithHooks, signInWithPassword, waitSignedIn, signOutThroughSettings } from './sign-in-steps.mjs';

const row = (page, channelId) => page.locator(`.chat-side__item[data-channel-id="${channelId}"]`);
const openIs = (page, channelId) => page.waitForFunction((id) => window.__tuvimoChat?.state().channelId === id && window.__tuvimoChat.state().partnerId !== null, channelId);

async function signInOn(page, client, server, who) {
  await chooseHost(page, client, server, null);
  await signInWithPassword(page, who);
  await waitSignedIn(page);
  await page.locator('.chat-view').waitFor();
}

describe('chat selection per server', () => {
  let first;
  let second;
  let client;

  before(async () => {
    [first, second, client] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true }), startClient()]);
  });

  after(async () => {
    await Promise.all([client?.close(), first?.stop(), second?.stop()]);
  });

  it('a reload opens the chat last open on the server shown, and each server keeps its own', async () => {
    const [ann, x, y, bob, z, w] = ['ann', 'x', 'y', 'bob', 'z', 'w'].map((n) => freshUser(n));
    const one = (await first.control.seedMessaging({ users: [ann, x, y] })).users;
    const [, annY] = (await first.control.seedMessaging({ chats: [{ user_ids: [one[0], one[1]] }, { user_ids: [one[0], one[2]] }] })).chats;
    const two = (await second.control.seedMessaging({ users: [bob, z, w] })).users;
    const [bobZ] = (await second.control.seedMessaging({ chats: [{ user_ids: [two[0], two[1]] }, { user_ids: [two[0], two[2]] }] })).chats;
    assert.notEqual(bobZ, annY, "the two servers' chats differ, so a shared choice would show");

    const page = await signedInWithHooks(client, first, ann);
    await row(page, annY).click();
    await openIs(page, annY);
    await signOutThroughSettings(page);
    await signInOn(page, client, second, bob);
    await row(page, bobZ).click();
    await openIs(page, bobZ);
    await page.reload();
    await openIs(page, bobZ);
    assert.equal(await page.evaluate(() => window.__tuvimoChat.state().partnerId), two[1]);
    await signOutThroughSettings(page);
    await signInOn(page, client, first, ann);
    await openIs(page, annY);
    assert.equal(await page.evaluate(() => window.__tuvimoChat.state().partnerId), one[2]);
    await page.close();
  });
});
