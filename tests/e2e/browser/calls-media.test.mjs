// The pinned livekit-client in two Chromium processes against the media stand-in: forwarding on
// the single-connection path (and on two connections where a node refuses it), subscriptions,
// mutes, speakers, leaves, a lost and restarted node, and the disconnect reasons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { triesUntilUnder } from '../lib/best-of.mjs';
import { launchBrowser } from '../lib/browser.mjs';
import { startMediaStandIn } from '../lib/media-stand-in.mjs';
import { mediaBrowserArgs, serveHarness } from './media-harness/serve.mjs';

const TONES = { alice: 440, bob: 660 };
const ROOM = 'calls-media';

let media;
let site;
let tones;
const browsers = {};
const pages = {};
/** Each page's console, for what the client logs about its signalling path. */
const logs = { alice: [], bob: [] };
const PATH_REFUSED = 'path not found';

/** Polls a page function until it answers truthy (or the deadline passes); answers the last value. */
async function waitFor(page, fn, arg, { timeout = 15000, interval = 50 } = {}) {
  const until = Date.now() + timeout;
  let last;
  while (Date.now() < until) {
    last = await page.evaluate(fn, arg);
    if (last) return last;
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`condition not met in ${timeout} ms: ${fn.toString().slice(0, 120)} (last: ${JSON.stringify(last)})`);
}

/** Waits for a harness event (one of several types) after an index; answers it with its time. */
function waitEvent(page, type, from = 0, timeout = 15000) {
  const types = [type].flat();
  return waitFor(page, ([t, i]) => window.h.events.slice(i).find((e) => t.includes(e.type)) ?? null, [types, from], { timeout });
}

// A lost signal socket first tries a resume (SignalReconnecting), then a full rejoin (Reconnecting).
const RECONNECTING = ['signalReconnecting', 'reconnecting'];

const started = Date.now();
const step = (what) => {
  if (process.env.TUVIMO_MEDIA_ECHO === '1') process.stderr.write(`[test +${Date.now() - started} ms] ${what}\n`);
};

const eventCount = (page) => page.evaluate(() => window.h.events.length);

async function joinAs(identity, options = {}) {
  const token = await media.joinToken({ room: options.room ?? ROOM, identity, name: identity.toUpperCase(), metadata: JSON.stringify({ username: identity }) });
  return pages[identity].evaluate(([url, t, o]) => window.h.join(url, t, o), [options.url ?? media.url, token, options.join ?? {}]);
}

async function publishedBy(page, identity, count) {
  await waitFor(page, ([id, n]) => window.h.sources(id).length >= n, [identity, count]);
}

const other = (me) => (me === 'alice' ? 'bob' : 'alice');

/** Both join (again), publish microphone and camera, and see each other's tracks. */
async function joinPair(options = {}) {
  await joinAs('alice', options);
  await joinAs('bob', options);
  await Promise.all(['alice', 'bob'].map((who) => pages[who].evaluate((o) => window.h.publish(o), options.publish ?? {})));
  const count = options.publish?.camera === false ? 1 : 2;
  await publishedBy(pages.alice, 'bob', count);
  await publishedBy(pages.bob, 'alice', count);
}

async function subscribeBoth() {
  for (const me of ['alice', 'bob']) await pages[me].evaluate((id) => window.h.subscribe(id), other(me));
  for (const me of ['alice', 'bob']) {
    await waitFor(pages[me], (id) => window.h.subscribed(id, 'microphone') && window.h.subscribed(id, 'camera'), other(me));
  }
}

async function assertHears(me) {
  // The first packets may still be on their way (the subscriber connection is set up on demand).
  let audio;
  const deadline = Date.now() + 10000;
  do audio = await pages[me].evaluate((id) => window.h.analyseAudio(id), other(me));
  while (!(audio?.db > -40) && Date.now() < deadline);
  assert.ok(audio && audio.db > -40, `${me} hears ${other(me)} at ${audio?.db} dBFS`);
  assert.ok(Math.abs(audio.peakHz - TONES[other(me)]) <= 20, `${me} hears ${audio.peakHz} Hz from ${other(me)}`);
  return audio;
}

/**
 * The camera flows from the other without a stall: the receiver decodes frames in every 2 s
 * window, and over all of them at least half the rate the sender's encoder produced on the layer
 * that arrives. Relative to the sender, since on a loaded machine its encoder lowers its own rate.
 * A load spike can still starve one measurement (the node then switches layers, which waits for a
 * key frame), so it is taken again a few times before the flow counts as broken.
 */
async function assertVideoFlows(me) {
  let last;
  for (let attempt = 0; attempt < 4; attempt++) {
    last = await measureVideoFlow(me);
    step(`${me} decoded ${last.seen}`);
    if (!last.problem) return;
  }
  // Each side's view of it. The receiver: its subscription, frames received and decoded, key
  // frames and the key-frame requests it sent. The node: the layer forwarded and the one waited
  // for, key frames forwarded and requests received, the transports, and per publisher layer its
  // silence, key frames and requests sent on. The sender: key frames encoded and requests reached.
  const [mine, theirs] = [await nodeView(me), await nodeView(other(me))];
  const node = { subscriber: mine?.subscriptions, connections: [mine?.connections, theirs?.connections], publisher: theirs?.tracks };
  const receiver = await pages[me].evaluate((id) => window.h.cameraReceived(id), other(me));
  const sender = await pages[other(me)].evaluate(() => window.h.encodedFrames());
  assert.fail(`${last.problem}; ${me} received ${JSON.stringify(receiver)}; node ${JSON.stringify(node)}; ${other(me)} sent ${JSON.stringify(sender)}`);
}

/** One measurement of the other's camera at `me`: answers its figures and what is wrong, if anything. */
async function measureVideoFlow(me) {
  const sender = pages[other(me)];
  const before = await sender.evaluate(() => window.h.encodedFrames());
  const windows = await pages[me].evaluate((id) => window.h.decodedWindows(id, 3, 2000), other(me));
  const after = await sender.evaluate(() => window.h.encodedFrames());
  const seen = JSON.stringify({ windows, before, after });
  if (!(windows && before && after)) return { seen, problem: `${me} reads both ends of the camera: ${seen}` };
  if (!windows.every((w) => w.frames > 0)) return { seen, problem: `${me} decoded frames of ${other(me)} in every window: ${seen}` };
  const width = windows.at(-1).width;
  const rates = after.map((layer) => {
    const start = before.find((b) => b.rid === layer.rid);
    return { ...layer, rate: start && layer.t > start.t ? ((layer.frames - start.frames) * 1000) / (layer.t - start.t) : 0 };
  });
  // The layer the node forwards is the one of the decoded width; the fastest one when none matches.
  const sent = rates.find((l) => l.width === width)?.rate ?? Math.max(...rates.map((l) => l.rate));
  const decoded = (windows.reduce((n, w) => n + w.frames, 0) * 1000) / windows.reduce((n, w) => n + w.ms, 0);
  if (!(sent > 0)) return { seen, problem: `${other(me)}'s camera encoded frames: ${seen}` };
  if (decoded < sent / 2) return { seen, problem: `${me} decoded ${decoded.toFixed(1)} frames/s of the ${sent.toFixed(1)} ${other(me)} sent: ${seen}` };
  return { seen, problem: null };
}

/** The stand-in's view of one participant. */
async function nodeView(identity, room = ROOM) {
  const { rooms } = await media.control('rooms');
  return rooms.find((r) => r.name === room)?.participants.find((p) => p.identity === identity) ?? null;
}

async function until(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} not reached in ${timeout} ms`);
}

before(async () => {
  tones = await mkdtemp(join(tmpdir(), 'tuvimo-tones-'));
  for (const [who, hz] of Object.entries(TONES)) {
    const r = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', join(tones, `${who}.wav`), 'synth', '20', 'sine', String(hz), 'vol', '0.5']);
    assert.equal(r.status, 0, `sox: ${r.stderr}`);
  }
  media = await startMediaStandIn();
  site = await serveHarness();
  for (const who of Object.keys(TONES)) {
    browsers[who] = await launchBrowser({ args: mediaBrowserArgs(join(tones, `${who}.wav`)) });
    pages[who] = await browsers[who].newPage();
    pages[who].on('console', (m) => {
      logs[who].push(m.text());
      if (process.env.TUVIMO_MEDIA_ECHO === '1') process.stderr.write(`[${who}] ${m.text()}\n`);
    });
    await pages[who].goto(site.url);
    await pages[who].waitForFunction(() => !!window.h);
  }
});

after(async () => {
  for (const b of Object.values(browsers)) await b.close();
  await site?.close();
  await media?.stop();
  if (tones) await rm(tones, { recursive: true, force: true });
});

test('each hears and sees the other once subscribed; nothing flows before; quality requests reach the node', async () => {
  step('joining');
  await joinPair();
  step('published');
  // The client's first path is served: one connection each, never a refusal and a fallback.
  for (const who of ['alice', 'bob']) {
    assert.equal((await nodeView(who)).singleConnection, true, `${who} signals on one connection`);
    assert.deepEqual(logs[who].filter((l) => l.includes(PATH_REFUSED)), [], `${who} was not refused its signalling path`);
  }
  // Published, not subscribed: the node forwards nothing.
  assert.deepEqual((await nodeView('alice')).subscriptions, []);
  assert.deepEqual((await nodeView('bob')).subscriptions, []);

  await subscribeBoth();
  for (const me of ['alice', 'bob']) {
    const audio = await assertHears(me);
    await assertVideoFlows(me);
  }

  await pages.alice.evaluate(() => window.h.setVideoQuality('bob', 'LOW'));
  const asked = await until(async () => Object.values((await nodeView('alice')).requested).find((q) => q.quality === 0), 'LOW requested');
  assert.equal(asked.quality, 0);
});

test('a mute reads muted on the other side within a second and back; active speakers follow the tone', async () => {
  await waitFor(pages.alice, () => window.h.activeSpeakers().includes('bob'), null, { timeout: 10000 });
  // A load spike can hold one hand-over past the second: each way is measured again, up to three
  // rounds, and its fastest must be under it (a slow path, such as a poll, is slow every time).
  const fastest = { muted: Infinity, unmuted: Infinity };
  for (let round = 0; round < 3 && (fastest.muted >= 1000 || fastest.unmuted >= 1000); round += 1) {
    for (const muted of [true, false]) {
      const mark = await eventCount(pages.alice);
      // Timed between the two pages' own clocks, so the test's polling is not counted.
      const t0 = await pages.bob.evaluate(async (m) => {
        const at = window.h.now();
        await window.h.setMicMuted(m);
        return at;
      }, muted);
      const seen = await waitFor(
        pages.alice,
        ([type, i]) => window.h.events.slice(i).find((e) => e.type === type && e.identity === 'bob' && e.source === 'microphone') ?? null,
        [muted ? 'trackMuted' : 'trackUnmuted', mark],
        { timeout: 5000 },
      );
      const way = muted ? 'muted' : 'unmuted';
      fastest[way] = Math.min(fastest[way], Math.round(seen.t - t0));
      assert.equal(await pages.alice.evaluate(() => window.h.remoteMuted('bob')), muted);
      if (muted) await waitFor(pages.alice, () => !window.h.activeSpeakers().includes('bob'), null, { timeout: 5000 });
    }
  }
  for (const way of ['muted', 'unmuted']) assert.ok(fastest[way] < 1000, `alice read bob ${way} after ${fastest[way]} ms at the fastest`);
  await waitFor(pages.alice, () => window.h.activeSpeakers().includes('bob'), null, { timeout: 10000 });
});

test('unsubscribing stops the forwarding', async () => {
  await pages.alice.evaluate(() => window.h.subscribe('bob', false));
  await until(async () => (await nodeView('alice')).subscriptions.length === 0, 'alice has no subscriptions');
  await waitFor(pages.alice, () => !window.h.subscribed('bob', 'microphone') && !window.h.subscribed('bob', 'camera'), null);
  assert.equal((await nodeView('bob')).subscriptions.length, 2, 'bob still receives alice');
  await pages.alice.evaluate(() => window.h.subscribe('bob'));
  await waitFor(pages.alice, () => window.h.subscribed('bob', 'microphone'), null);
});

test('a killed node: both reconnect at once, come back on the restarted node and hear each other', async () => {
  const marks = { alice: await eventCount(pages.alice), bob: await eventCount(pages.bob) };
  const { port, keys } = media;
  await media.stop('SIGKILL');
  for (const who of ['alice', 'bob']) await waitEvent(pages[who], RECONNECTING, marks[who], 3000);
  media = await startMediaStandIn({ port, keys });
  for (const who of ['alice', 'bob']) await waitEvent(pages[who], 'reconnected', marks[who], 30000);
  for (const me of ['alice', 'bob']) {
    await waitFor(pages[me], (id) => window.h.subscribed(id, 'microphone'), other(me), { timeout: 15000 });
    await assertHears(me);
  }
});

test('leaving gives ParticipantDisconnected on the other side within a second', async () => {
  const leave = async () => {
    const mark = await eventCount(pages.alice);
    const t0 = await pages.bob.evaluate(async () => {
      const at = window.h.now();
      await window.h.leave();
      return at;
    });
    const seen = await waitEvent(pages.alice, 'participantDisconnected', mark, 5000);
    return Math.round(seen.t - t0);
  };
  const rejoin = async () => {
    await joinAs('bob');
    await pages.bob.evaluate(() => window.h.publish({ camera: false }));
    await publishedBy(pages.alice, 'bob', 1);
  };
  const tries = await triesUntilUnder(1000, leave, rejoin);
  assert.ok(Math.min(...tries) < 1000, `ParticipantDisconnected after ${tries.join(', ')} ms`);
});

test('a node that never comes back: both end Disconnected after a short reconnect policy', async () => {
  await joinPair({ join: { reconnectPolicy: { delays: [0, 300, 600] } }, publish: { camera: false } });
  const marks = { alice: await eventCount(pages.alice), bob: await eventCount(pages.bob) };
  await media.stop('SIGKILL');
  for (const who of ['alice', 'bob']) {
    await waitEvent(pages[who], RECONNECTING, marks[who], 3000);
    await waitEvent(pages[who], 'disconnected', marks[who], 30000);
  }
  media = await startMediaStandIn();
});

test('the disconnect reasons the client reads', async (t) => {
  const cases = [
    {
      name: 'one identity joining twice: DUPLICATE_IDENTITY to the first',
      page: 'alice',
      expect: 'DUPLICATE_IDENTITY',
      async act() {
        const second = await browsers.bob.newPage();
        await second.goto(site.url);
        await second.waitForFunction(() => !!window.h);
        const token = await media.joinToken({ room: ROOM, identity: 'alice' });
        await second.evaluate(([u, tk]) => window.h.join(u, tk), [media.url, token]);
        return () => second.close();
      },
    },
    {
      name: 'RemoveParticipant through livekit-server-sdk',
      page: 'bob',
      expect: 'PARTICIPANT_REMOVED',
      async act() {
        await media.roomService().removeParticipant(ROOM, 'bob');
      },
    },
    {
      name: 'SIGTERM',
      page: 'alice',
      expect: 'SERVER_SHUTDOWN',
      async act() {
        await media.stop('SIGTERM');
        media = await startMediaStandIn();
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await joinAs('alice');
      await joinAs('bob');
      const mark = await eventCount(pages[c.page]);
      const cleanup = await c.act();
      const ev = await waitEvent(pages[c.page], 'disconnected', mark, 10000);
      await cleanup?.();
      assert.equal(ev.reasonName, c.expect);
    });
  }
});

test('a node that refuses the single-connection path: the client falls back to two connections, and each hears and sees the other', async () => {
  const served = media;
  media = await startMediaStandIn({ twoConnections: true });
  try {
    const marks = { alice: logs.alice.length, bob: logs.bob.length };
    await joinPair();
    for (const who of ['alice', 'bob']) {
      assert.ok(logs[who].slice(marks[who]).some((l) => l.includes(PATH_REFUSED)), `${who} was refused and fell back`);
      assert.equal((await nodeView(who)).singleConnection, false, `${who} signals on two connections`);
    }
    await subscribeBoth();
    for (const me of ['alice', 'bob']) {
      await assertHears(me);
      await assertVideoFlows(me);
    }
  } finally {
    for (const who of ['alice', 'bob']) await pages[who].evaluate(() => window.h.leave()).catch(() => {});
    await media.stop();
    media = served;
  }
});
