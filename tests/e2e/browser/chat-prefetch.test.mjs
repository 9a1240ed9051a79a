// The chat prefetch in a browser against the reference server: an account with 45 direct chats
// signs in; the prefetch asks for 40 pages of 30, at most three at a time, stores 40 windows in
// IndexedDB under this host and account, and a reload with the server gone brings them back. A
// second account in the same browser reads none of them, and a chat whose route fails leaves the
// sync banner with "prefetch_incomplete" until its retry succeeds.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient, waitForSelector } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { chooseHost, eventually, freshPage, freshUser, signInWithPassword, waitSignedIn, signOutThroughSettings } from './sign-in-steps.mjs';

const CHATS = 45;
const PER_CHAT = 35;

/** Every raw "channel-messages" record of the chat store. */
const rawWindows = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('TuvimoChatStore', 1);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const all = db.transaction('entries', 'readonly').objectStore('entries').getAll();
          all.onsuccess = () => {
            db.close();
            resolve(all.result.filter((r) => r.kind === 'channel-messages'));
          };
          all.onerror = () => reject(all.error);
        };
      }),
  );

const hook = (page, call) => page.evaluate(call);
const syncStatus = (page) => hook(page, () => window.__tuvimoMessaging.syncStatus());

/** The most requests that were in flight at once, from their start and end times. */
function mostInFlight(entries) {
  const edges = entries.flatMap((e) => [
    [Date.parse(e.at), 1],
    [Date.parse(e.ended_at), -1],
  ]);
  edges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let now = 0;
  let most = 0;
  for (const [, step] of edges) most = Math.max(most, (now += step));
  return most;
}

async function signIn(page, who) {
  await waitForSelector(page, '#email');
  await signInWithPassword(page, who);
  await waitSignedIn(page);
  await page.waitForFunction(() => !!window.__tuvimoMessaging);
}

describe('chat prefetch', () => {
  let client;
  let server;
  let page;
  const ann = freshUser('ann');
  const cid = freshUser('cid');
  let annId;
  let cidChats;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const peers = Array.from({ length: CHATS + 3 }, (_, i) => freshUser(`peer${i}_`));
    const people = await server.control.seedMessaging({ users: [ann, cid, ...peers] });
    [annId] = people.users;
    const [, cidId, ...peerIds] = people.users;
    const chats = await server.control.seedMessaging({
      chats: [...peerIds.slice(0, CHATS).map((p) => ({ user_ids: [annId, p] })), ...peerIds.slice(CHATS).map((p) => ({ user_ids: [cidId, p] }))],
    });
    cidChats = chats.chats.slice(CHATS);
    await server.control.seedMessaging({
      generate: chats.chats.map((channelId, i) => ({
        channel_id: channelId,
        count: i < CHATS ? PER_CHAT : 5,
        user_ids: [i < CHATS ? annId : cidId, peerIds[i]],
      })),
    });
    page = await freshPage(client);
    await page.addInitScript(() => {
      window.__tuvimoE2E = true;
    });
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('asks 40 pages of 30, at most three at once, and stores 40 windows under this host and account', async () => {
    await chooseHost(page, client, server);
    await server.control.clearRequests();
    // A small delay per page, so that requests of the three workers really overlap.
    await server.control.breakRoute({ path: '/api/channels/*', delayMs: 40 });
    try {
      // The chat view starts the prefetch once signed in.
      await signIn(page, ann);
      await page.waitForFunction(() => window.__tuvimoMessaging.syncStatus().phase === 'ready', null, { timeout: 30000 });
    } finally {
      await server.control.clearBreaks();
    }
    const pages = (await server.control.requests({ path: '/api/channels/*' })).filter((e) => e.method === 'GET' && e.path.endsWith('/messages'));
    assert.equal(pages.length, 40);
    assert.equal(new Set(pages.map((e) => e.path)).size, 40);
    const inFlight = mostInFlight(pages);
    assert.ok(inFlight <= 3 && inFlight >= 2, `${inFlight} requests in flight at most`);

    const stored = await eventually(async () => {
      const windows = (await rawWindows(page)).filter((r) => r.host === server.baseUrl && r.account === String(annId));
      return windows.length === 40 && windows;
    });
    for (const record of stored) {
      assert.equal(record.key, `${server.baseUrl}:${annId}:channel-messages:${record.id}`);
      assert.equal(record.data.messages.length, 30);
      assert.equal(record.data.hasMore, true);
    }
  });

  it('a second account in the same browser reads none of them; a failing chat leaves the sync incomplete until the retry', async () => {
    await signOutThroughSettings(page);
    const broken = await server.control.breakRoute({ path: `/api/channels/${cidChats[1]}/messages`, status: 500 });
    await signIn(page, cid);
    assert.equal((await rawWindows(page)).filter((r) => r.account === String(annId)).length, 40, 'the other account keeps its records');
    await page.waitForFunction(() => window.__tuvimoMessaging.syncStatus().phase === 'error', null, { timeout: 30000 });
    assert.deepEqual(await syncStatus(page), { ...(await syncStatus(page)), phase: 'error', error: 'prefetch_incomplete' });
    await waitForSelector(page, '.connection-status-error .connection-status-retry');
    assert.deepEqual((await hook(page, () => window.__tuvimoMessaging.cachedChannelIds())).sort(), cidChats.filter((_, i) => i !== 1).map(String).sort());

    await server.control.removeBreak(broken.id);
    await server.control.clearRequests();
    await page.locator('.connection-status-retry').click();
    await page.waitForFunction(() => window.__tuvimoMessaging.syncStatus().phase === 'ready');
    await page.locator('.connection-status-error').waitFor({ state: 'detached' });
    // The retry fetched only what was missing.
    const pages = (await server.control.requests({ path: '/api/channels/*' })).filter((e) => e.method === 'GET' && e.path.endsWith('/messages'));
    assert.deepEqual(pages.map((e) => e.path), [`/api/channels/${cidChats[1]}/messages`]);
  });

  it('with the server stopped, a reload brings the 40 windows back', async () => {
    await signOutThroughSettings(page);
    await signIn(page, ann);
    await server.stop();
    await page.reload();
    await waitSignedIn(page);
    const ids = await eventually(async () => {
      const found = await hook(page, () => window.__tuvimoMessaging?.cachedChannelIds() ?? []);
      return found.length === 40 && found;
    });
    assert.equal(ids.length, 40);
  });
});
