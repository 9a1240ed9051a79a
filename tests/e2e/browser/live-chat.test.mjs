// A conversation end to end: two accounts in their own browsers (and B in a second session)
// through the reference server. Sends show at once and are confirmed once, typing is paced,
// edits, reactions and deletions follow live and come back when the server refuses them, unread
// counts clear everywhere on opening, deletions made while away are back-filled, and a reopened
// chat shows its cached window before the network answers.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

// The view is mounted (its state started) before the test acts on it.
const signedIn = (client, server, who) => signedInWithHooks(client, server, who);

const item = (page, name) => page.locator('.chat-side__item', { hasText: name });
const message = (page, text) => page.locator('.chat-message', { has: page.locator('.chat-message__text', { hasText: new RegExp(`^${text}$`) }) });
const texts = (page) => page.locator('.chat-message__text').allTextContents();
/** Opens a message's menu and picks one of its entries, or one of its reactions. */
const fromMenu = async (page, text, entry) => {
  await message(page, text).locator('.chat-message__text').click({ button: 'right' });
  const menu = page.locator('.tuvimo-context-menu');
  if (entry.reaction) await menu.locator('.tuvimo-reaction-bar__button', { hasText: entry.reaction }).first().click();
  else await menu.getByRole('menuitem', { name: entry.item, exact: true }).click();
};
const countOn = (page, name) => item(page, name).locator('.chat-side__count').textContent({ timeout: 500 }).catch(() => null);
const rows = (page) => page.locator('.chat-side__item').allTextContents();

/** Waits for the count on a chat's row; a time-out says what the row showed last. */
async function countShows(page, name, want, what) {
  let seen;
  await eventually(async () => (seen = await countOn(page, name)) === want, { message: what }).catch((e) => {
    throw new Error(`${e.message}: the count showed ${JSON.stringify(seen)}`);
  });
}

// In the page: whether the chat store's saved window of the channel ends with the message. It answers
// a promise, so it is polled with evaluate: waitForFunction takes the promise itself as a truthy
// answer and returns after the first read, whatever that read found.
function storedWindowEndsWith({ channelId, id }) {
  return new Promise((resolve) => {
    const open = indexedDB.open('TuvimoChatStore');
    open.onerror = () => resolve(false);
    open.onsuccess = () => {
      const read = open.result.transaction('entries').objectStore('entries').getAll();
      read.onerror = () => resolve(false);
      read.onsuccess = () => {
        const saved = read.result.find((r) => r.kind === 'channel-messages' && r.id === channelId);
        open.result.close();
        resolve(saved?.data?.messages?.at(-1)?.id === id);
      };
    };
  });
}

async function send(page, text) {
  await page.locator('.chat-composer__input').fill(text);
  await page.locator('.chat-composer__input').press('Enter');
}

describe('live chat', () => {
  let server;
  let clients = [];
  let a;
  let b;
  let b2;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const cat = freshUser('cat');
  let ids;
  let annToken;
  let chatId;

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient(), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob, cat] })).users;
    // Bob also talks with Cat: somewhere to be while Ann writes.
    await server.control.seedMessaging({ chats: [{ user_ids: [ids[1], ids[2]] }] });
    annToken = (await server.control.signIn(ann.email)).token;
    [a, b, b2] = await Promise.all([signedIn(clients[0], server, ann), signedIn(clients[1], server, bob), signedIn(clients[2], server, bob)]);
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it('sends: A shows the copy at once, then one confirmed message; B gets it live, once', async () => {
    await a.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await item(b, ann.username).waitFor().catch(async (e) => {
      throw new Error(`${e.message}\nB's chat list showed ${JSON.stringify(await rows(b).catch(() => null))}`);
    });
    await item(b, ann.username).click();
    chatId = await a.evaluate(() => window.__tuvimoChat.state().channelId);
    await b.waitForFunction((id) => window.__tuvimoChat.state().channelId === id && !window.__tuvimoChat.state().loading, chatId);
    await a.evaluate(() => {
      window.__seen = [];
      window.addEventListener('tuvimo:open-chat-changed', () =>
        window.__seen.push(window.__tuvimoChat.state().messages.filter((m) => m.content === 'hello').map((m) => m.id)),
      );
    });
    await send(a, 'hello');
    await message(a, 'hello').and(a.locator(':not([data-pending])')).waitFor();
    const seen = await a.evaluate(() => window.__seen);
    const first = seen.find((s) => s.length > 0);
    assert.ok(first.length === 1 && first[0] < 0, `first shown with a negative id (${JSON.stringify(first)})`);
    const last = seen.at(-1);
    assert.ok(last.length === 1 && last[0] > 0, `then one confirmed copy (${JSON.stringify(last)})`);
    await message(b, 'hello').waitFor();
    assert.equal(await message(b, 'hello').count(), 1);
  });

  it('typing for 5 s: at most 6 starts, one stop about 3 s after the last key; B shows and drops the indicator', async () => {
    const since = Date.now();
    const input = a.locator('.chat-composer__input');
    await input.click();
    const started = Date.now();
    while (Date.now() - started < 5000) await input.pressSequentially('ab', { delay: 100 });
    const lastKey = Date.now();
    await b.locator('.chat-open__typing', { hasText: `${ann.username} печатает` }).waitFor();
    await b.locator('.chat-open__typing', { hasText: 'печатает' }).waitFor({ state: 'detached', timeout: 10000 }).catch(async () => {
      await eventually(async () => (await b.locator('.chat-open__typing').textContent()) === '', { message: 'the indicator goes' });
    });
    const frames = await eventually(async () => {
      const socket = (await server.control.sockets()).find((s) => s.user_id === ids[0]);
      const mine = socket.frames.filter((f) => Date.parse(f.at) >= since && f.type.startsWith('typing-'));
      return mine.some((f) => f.type === 'typing-stop') && mine;
    }, { message: 'the typing stop' });
    const starts = frames.filter((f) => f.type === 'typing-start');
    const stops = frames.filter((f) => f.type === 'typing-stop');
    assert.ok(starts.length >= 3 && starts.length <= 6, `${starts.length} typing-start`);
    assert.equal(stops.length, 1);
    const gap = Date.parse(stops[0].at) - lastKey;
    assert.ok(gap > 2000 && gap < 4500, `the stop came ${gap} ms after the last key`);
    await input.fill('');
  });

  it('edits, reactions and deletions follow on B; refused ones come back in place with "Не удалось сохранить"', async () => {
    for (const t of ['one', 'two', 'three']) await send(a, t);
    await message(b, 'three').waitFor();
    await message(a, 'three').and(a.locator(':not([data-pending])')).waitFor();

    await fromMenu(a, 'one', { item: 'Изменить' });
    await send(a, 'one edited');
    await message(b, 'one edited').waitFor();
    await fromMenu(a, 'one edited', { reaction: '👍' });
    await message(b, 'one edited').locator('.chat-message__reaction', { hasText: '👍 1' }).waitFor();

    await server.control.breakRoute({ path: '/api/messages/*', method: 'PATCH', status: 500, times: 1 });
    await fromMenu(a, 'two', { item: 'Изменить' });
    await send(a, 'two broken');
    await a.locator('.chat-open__error', { hasText: 'Не удалось сохранить' }).waitFor();
    await message(a, 'two').waitFor();
    assert.deepEqual((await texts(a)).slice(-3), ['one edited', 'two', 'three']);

    await server.control.breakRoute({ path: '/api/messages/*', method: 'DELETE', status: 500, times: 1 });
    await fromMenu(a, 'two', { item: 'Удалить' });
    await eventually(async () => (await server.control.breakRules()).length === 0, { message: 'the refused deletion' });
    await eventually(async () => JSON.stringify((await texts(a)).slice(-3)) === JSON.stringify(['one edited', 'two', 'three']), { message: 'the message back in place' });
    await fromMenu(a, 'two', { item: 'Удалить' });
    await message(b, 'two').waitFor({ state: 'detached' });
    assert.deepEqual((await texts(b)).slice(-2), ['one edited', 'three']);
  });

  it('B elsewhere, in both sessions, counts 3 unread; opening in one clears both', async () => {
    // Opening a chat marks all of it read: B starts from nothing unread there.
    await item(b, cat.username).click();
    await b.waitForFunction((id) => window.__tuvimoChat.state().channelId !== id, chatId);
    await item(b, ann.username).click();
    const { token } = await server.control.signIn(bob.email);
    await eventually(async () => !(await apiCall(server, 'GET', '/api/channels/unread-counts', { token })).counts[chatId], { message: 'read on opening' });
    await item(b, cat.username).click();
    await b.waitForFunction((id) => window.__tuvimoChat.state().channelId !== id, chatId);
    for (const t of ['u1', 'u2', 'u3']) await send(a, t);
    await countShows(b, ann.username, '3', 'B counts 3');
    await countShows(b2, ann.username, '3', "B's second session counts 3");
    await item(b, ann.username).click();
    await message(b, 'u3').waitFor();
    await countShows(b, ann.username, null, 'cleared on opening');
    await countShows(b2, ann.username, null, "cleared in B's second session");
  });

  it('a cached message deleted while B was away is gone after B reconnects, by one back-fill page of 100', async () => {
    const gone = await b.evaluate(() => window.__tuvimoChat.state().messages.find((m) => m.content === 'u2').id);
    await b.context().setOffline(true);
    await eventually(async () => (await server.control.sockets()).filter((s) => s.user_id === ids[1]).length === 1, { message: "B's first socket closed" });
    await apiCall(server, 'DELETE', `/api/messages/${gone}?mode=soft`, { token: annToken });
    await server.control.seedMessaging({ generate: [{ channel_id: chatId, count: 60, user_ids: [ids[0]], start_at: new Date().toISOString(), step_ms: 1 }] });
    await server.control.clearRequests();
    await b.context().setOffline(false);
    // The list mounts only rows near the view: the chat's state says what it holds.
    const held = () => b.evaluate(() => window.__tuvimoChat.state().messages.map((m) => m.content));
    await eventually(async () => !(await held()).includes('u2'), { message: 'the deleted message goes' });
    assert.ok((await held()).includes('u1'), 'the older cached messages stay');
    const pages = (await server.control.requests({ path: `/api/channels/${chatId}/messages` })).filter((r) => r.method === 'GET');
    assert.deepEqual(pages.map((r) => new URLSearchParams(r.query).get('limit')), ['100']);
  });

  it('a reopened chat shows its cached window before the socket or the messages route answer', async () => {
    // The back-fill put 60 messages after u3: the chat opens at its newest, once it is stored.
    const newest = await b.evaluate(() => window.__tuvimoChat.state().messages.at(-1));
    await eventually(() => b.evaluate(storedWindowEndsWith, { channelId: chatId, id: newest.id }), { message: 'the newest window stored' });
    await server.control.clearRequests();
    // Held long enough for a reload and a click on a loaded machine (on two busy cores these took
    // over 25 s once); the wait for the message ends before the holds do.
    await server.control.breakRoute({ path: '/ws', delayMs: 60000 });
    await server.control.breakRoute({ path: '/api/channels/*', delayMs: 60000 });
    try {
      await b.reload();
      await item(b, ann.username).click({ timeout: 25000 });
      await message(b, newest.content).waitFor({ timeout: 25000 });
      const done = (await server.control.requests({ path: '/ws' })).filter((r) => r.status !== null);
      const pages = (await server.control.requests({ path: `/api/channels/${chatId}/messages` })).filter((r) => r.status !== null);
      assert.deepEqual([done.length, pages.length], [0, 0], 'nothing from the network had arrived');
    } finally {
      await server.control.clearBreaks();
    }
  });
});
