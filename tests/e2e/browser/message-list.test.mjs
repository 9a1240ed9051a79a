// The virtualized message list in Chromium against the reference server, with a conversation of
// 2,000 messages: it opens at its end and stays there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { chooseHost, freshPage, freshUser, signInWithPassword, waitSignedIn } from './sign-in-steps.mjs';

const frames = (page, n) => page.evaluate((count) => new Promise((done) => {
  let left = count;
  const step = () => (--left <= 0 ? done() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

describe('message list', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const { users } = await server.control.seedMessaging({ users: [ann, bob] });
    const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: users }] });
    const chatId = chats[0];
    await server.control.seedMessaging({ generate: [{ channel_id: chatId, count: 2000, user_ids: users, start_at: '2026-03-01T08:00:00.000Z', step_ms: 45_000 }] });
    page = await freshPage(client);
    await page.addInitScript(() => {
      window.__tuvimoE2E = true;
    });
    await chooseHost(page, client, server);
    await signInWithPassword(page, ann);
    await waitSignedIn(page);
    await page.locator('.chat-view').waitFor();
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[1]);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('opens at the end with the last message in view, and stays still on the frames after', async () => {
    await page.locator('.message-list .chat-message__text', { hasText: /^message 2000$/ }).waitFor();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.message-list')).visibility === 'visible');
    await frames(page, 3);
    const geometry = () =>
      page.evaluate(() => {
        const list = document.querySelector('.message-list');
        const texts = [...list.querySelectorAll('.chat-message__text')];
        const lastText = texts.find((t) => t.textContent === 'message 2000');
        return { top: list.scrollTop, max: list.scrollHeight - list.clientHeight, listBottom: list.getBoundingClientRect().bottom, lastBottom: lastText.getBoundingClientRect().bottom, mounted: list.querySelectorAll('.message-list-row').length };
      });
    const first = await geometry();
    assert.ok(first.lastBottom <= first.listBottom + 1, `the last message is in view (${first.lastBottom} ≤ ${first.listBottom})`);
    assert.ok(first.max - first.top <= 2, 'at the end');
    await frames(page, 5);
    assert.equal((await geometry()).top, first.top, 'the offset holds after it shows');
  });
});
