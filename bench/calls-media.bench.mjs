// The media stand-in under a call: three participants, each publishing a 720p simulcast camera and
// a microphone and subscribed to the others, for 30 s, beside the same call with two in one run.
// Prints the stand-in's CPU (cores, from its own process.cpuUsage) and the p50/p95 delay from a
// packet received on a publisher's connection to its forwarded copy sent on a subscriber's (timed
// by the stand-in only while the bench asks). Goal: under half a core and 5 ms. Nothing is asserted.
//   node bench/calls-media.bench.mjs          (BENCH_SECONDS=30 by default)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { startMediaStandIn } from '../tests/e2e/lib/media-stand-in.mjs';
import { mediaBrowserArgs, serveHarness } from '../tests/e2e/browser/media-harness/serve.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS || 30);
const PEOPLE = { alice: 440, bob: 550, carol: 660 };

const tones = mkdtempSync(join(tmpdir(), 'tuvimo-bench-tones-'));
for (const [who, hz] of Object.entries(PEOPLE)) {
  const r = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', join(tones, `${who}.wav`), 'synth', String(SECONDS + 60), 'sine', String(hz), 'vol', '0.5']);
  if (r.status !== 0) throw new Error(`sox: ${r.stderr}`);
}
const site = await serveHarness();
const browsers = [];
const pages = {};

async function until(check, what, timeout = 60000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${what} not reached in ${timeout} ms`);
}

/** One call of the given participants on a fresh stand-in; answers the stand-in's figures. */
async function call(names) {
  const media = await startMediaStandIn();
  const room = `bench-${names.length}`;
  try {
    for (const who of names) {
      const token = await media.joinToken({ room, identity: who, name: who });
      await pages[who].evaluate(([u, t]) => window.h.join(u, t), [media.url, token]);
    }
    await Promise.all(names.map((who) => pages[who].evaluate(() => window.h.publish({ resolution: 'h720' }))));
    for (const who of names) {
      for (const other of names.filter((n) => n !== who)) {
        await until(() => pages[who].evaluate((id) => window.h.sources(id).length >= 2, other), `${who} sees ${other}'s tracks`);
        await pages[who].evaluate((id) => window.h.subscribe(id), other);
      }
    }
    // Every subscription forwards a layer before the clock starts.
    const expected = names.length * (names.length - 1) * 2;
    await until(async () => {
      const { rooms } = await media.control('rooms');
      const subs = rooms.find((r) => r.name === room)?.participants.flatMap((p) => p.subscriptions) ?? [];
      return subs.length === expected && subs.every((s) => s.layer !== null && s.packetsSent > 0);
    }, 'all subscriptions forwarding');
    await media.control('measure', {});
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    const stats = await media.control('stats');
    await media.control('measure', { on: false });
    const { rooms } = await media.control('rooms');
    const people = rooms.find((r) => r.name === room)?.participants ?? [];
    const forwarded = people.flatMap((p) => p.subscriptions).map((s) => s.layer).filter((l) => l);
    const received = people.flatMap((p) => p.tracks).filter((t) => t.kind === 'video').flatMap((t) => t.layers);
    for (const who of names) await pages[who].evaluate(() => window.h.leave());
    return { ...stats, layers: `${[...new Set(forwarded)].join(',')} of ${[...new Set(received)].sort().join(',')}` };
  } finally {
    await media.stop();
  }
}

const row = (label, s) =>
  console.log(
    `${label.padEnd(16)} CPU ${(s.cpuUs / s.wallUs).toFixed(2)} cores   delay p50 ${(s.p50DelayUs / 1000).toFixed(2)} ms, p95 ${(s.p95DelayUs / 1000).toFixed(2)} ms` +
      `   ${Math.round(s.forwarded / (s.wallUs / 1e6))} packets/s forwarded (video layers forwarded ${s.layers})`,
  );

try {
  for (const who of Object.keys(PEOPLE)) {
    const b = await launchBrowser({ args: mediaBrowserArgs(join(tones, `${who}.wav`)) });
    browsers.push(b);
    pages[who] = await b.newPage();
    await pages[who].goto(site.url);
    await pages[who].waitForFunction(() => !!window.h);
  }
  const two = await call(['alice', 'bob']);
  const three = await call(['alice', 'bob', 'carol']);
  console.log(`media stand-in, ${SECONDS} s per call, 720p simulcast camera + microphone each (goal: under 0.5 cores, p95 under 5 ms)`);
  row('two participants', two);
  row('three', three);
} finally {
  for (const b of browsers) await b.close();
  await site.close();
  rmSync(tones, { recursive: true, force: true });
}
