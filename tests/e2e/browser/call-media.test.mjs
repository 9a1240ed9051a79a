// The call media end to end, through the call core's test handle: two accounts in one voice channel
// on the reference server and the media stand-in. Ann's fake microphone plays tone bursts over a
// pink-noise floor: RNNoise in the real worklet (the floor between bursts falls at the other
// side), the browser's suppression, a burst of setting changes, the transmit gate, the other
// side's speaking detector, statistics, and the plain binary when the SIMD probe fails.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs as mediaArgs, startClient } from '../lib/browser.mjs';
import { seedCallPair, signInCallPair, writeBurstsOverNoise, writeTone } from '../lib/call-pair.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser } from './sign-in-steps.mjs';

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
};

describe('call media', () => {
  let files;
  let server;
  let node;
  const clients = {};
  const pages = {};
  const who = { ann: freshUser('ann'), bob: freshUser('bob') };
  const ids = {};
  const wasm = { ann: [], bob: [] };
  const warnings = [];
  let voice;
  let guild;

  const handle = (name, fn, arg) => pages[name].evaluate(fn, arg);
  const mic = (name) => handle(name, () => window.__tuvimoCalls.microphone());
  const setNoise = (name, mode) => handle(name, (m) => window.__tuvimoCalls.setNoiseSuppression(m), mode);
  /** The microphone once its processor runs: a settings change answers after 5 s at the latest, and
   *  on a starved machine loading the processor's worklet and binary can take longer. */
  const processorOn = async (name) => {
    let m;
    await eventually(async () => (m = await mic(name))?.processor === 'tuvimo-rnnoise', { timeout: 30000, message: `${name}'s processor runs` });
    return m;
  };
  /** What bob receives from ann over `ms`, in dBFS every 50 ms. */
  const bobHearsAnn = (ms) => handle('bob', ([id, t]) => window.__tuvimoCalls.levels(id, t), [ids.ann, ms]);

  before(async () => {
    files = await mkdtemp(join(tmpdir(), 'tuvimo-call-media-'));
    writeBurstsOverNoise(join(files, 'ann.wav'), { floor: 0.006, gap: 3, repeats: 9 });
    writeTone(join(files, 'bob.wav'), 660, 40, 0.3);

    node = await startMediaStandIn();
    [server, clients.ann, clients.bob] = await Promise.all([
      startReferenceServer(mediaNodeServerOptions({ a: node })),
      startClient({ args: mediaArgs(join(files, 'ann.wav')) }),
      startClient({ args: mediaArgs(join(files, 'bob.wav')) }),
    ]);
    // Bob's engine fails the SIMD probe, so his page must take the plain build.
    await clients.bob.context.addInitScript(() => {
      WebAssembly.validate = () => false;
    });
    const pair = await seedCallPair(server, who, { guild: 'Media' });
    Object.assign(ids, pair.ids);
    ({ guild, voice } = pair);

    Object.assign(pages, await signInCallPair(clients, server, who));
    for (const name of ['ann', 'bob']) {
      pages[name].on('console', (msg) => {
        if (msg.type() === 'warning' || msg.type() === 'error') warnings.push(`${name}: ${msg.text()}`);
      });
      pages[name].on('request', (req) => {
        if (/\.wasm(\?|$)/.test(req.url()) && /rnnoise/.test(req.url())) wasm[name].push(req.url().split('/').pop());
      });
      await handle(name, (n) => window.__tuvimoCalls.setNoiseSuppression(n), 'off');
    }
    const channel = { id: voice.id, name: voice.name, guild_id: guild.id, guildName: guild.name };
    for (const name of ['ann', 'bob']) assert.deepEqual(await handle(name, (c) => window.__tuvimoCalls.joinVoice(c), channel), { ok: true });
    await eventually(async () => ((await bobHearsAnn(300)).some((db) => db > -40)), { timeout: 30000, message: 'bob hears ann' });
  });

  after(async () => {
    await Promise.all([...Object.values(clients).map((c) => c?.close()), server?.stop(), node?.stop()]);
    if (files) await rm(files, { recursive: true, force: true });
  });

  it('bob\'s own detector follows ann\'s bursts, and a second statistics sample has the round trip and both rates', async () => {
    await eventually(
      async () => {
        const seen = (await handle('bob', () => window.__tuvimoCalls.speaking())).filter((s) => s.userId === ids.ann);
        return seen.filter((s) => s.speaking).length >= 2 && seen.filter((s) => !s.speaking).length >= 2;
      },
      { timeout: 30000, message: 'speaking follows the bursts' },
    ).catch(async (e) => {
      const seen = await handle('bob', () => window.__tuvimoCalls.speaking());
      throw new Error(`${e.message}: ${JSON.stringify(seen.slice(-8))}; ${warnings.slice(-8).join(' | ')}`);
    });
    const first = await handle('bob', () => window.__tuvimoCalls.stats());
    assert.equal(first.uploadKbps, null);
    // A starved sampling window can read no bytes received; a later one must count ann's audio.
    let last;
    await eventually(async () => {
      last = await handle('bob', () => window.__tuvimoCalls.stats());
      return last.rttMs !== null && last.uploadKbps !== null && last.downloadKbps > 8;
    }, { timeout: 20000, message: 'a sample with rates' }).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`);
    });
  });

  it('"rnnoise" sends the processor\'s track from a raw capture without the browser\'s suppression, and the floor falls 10 dB', async () => {
    // The floor is the noise between bursts: readings of exact silence are dropouts (a starved
    // machine delivering nothing for a while), not a floor, and a window holding many is read again.
    let floorOff;
    await eventually(async () => {
      const readings = await bobHearsAnn(4000);
      const sound = readings.filter((db) => db > -200);
      floorOff = percentile(sound, 10);
      return sound.length >= 10 && sound.length >= 0.75 * readings.length;
    }, { timeout: 30000, message: 'a window of ann\'s noise without dropouts' });
    await setNoise('ann', 'rnnoise');
    const m = await processorOn('ann');
    assert.deepEqual({ raw: m.rawNoiseSuppression, processor: m.processor, sent: m.sentIsProcessed }, { raw: false, processor: 'tuvimo-rnnoise', sent: true });
    assert.ok(wasm.ann.length === 1 && wasm.ann[0].startsWith('rnnoise_simd'), JSON.stringify(wasm.ann));
    let floor;
    await eventually(
      async () => {
        floor = percentile(await bobHearsAnn(4000), 10);
        return floor <= floorOff - 10;
      },
      { timeout: 30000, message: 'the noise floor falls' },
    ).catch((e) => {
      throw new Error(`${e.message}: off ${floorOff} dBFS, rnnoise ${floor} dBFS`);
    });
  });

  it('"normal" stops the processor and turns the browser\'s on; a quick "rnnoise, normal, rnnoise" ends with the processor', async () => {
    await setNoise('ann', 'normal');
    const m = await mic('ann');
    assert.deepEqual({ raw: m.rawNoiseSuppression, processor: m.processor, sent: m.sentIsRaw }, { raw: true, processor: null, sent: true });
    await handle('ann', () =>
      Promise.all(['rnnoise', 'normal', 'rnnoise'].map((mode) => window.__tuvimoCalls.setNoiseSuppression(mode))),
    );
    await eventually(async () => (await mic('ann')).processor === 'tuvimo-rnnoise', { message: 'the processor is on after the burst' });
  });

  it('a closed gate sends silence while the track stays published and unmuted; opening brings the sound back', async () => {
    await handle('ann', () => window.__tuvimoCalls.setTransmitGate(false));
    const m = await mic('ann');
    assert.deepEqual({ enabled: m.sentEnabled, muted: m.muted, processor: m.processor }, { enabled: false, muted: false, processor: 'tuvimo-rnnoise' });
    await eventually(async () => Math.max(...(await bobHearsAnn(1500))) < -70, { timeout: 15000, message: 'bob hears silence' });
    await handle('ann', () => window.__tuvimoCalls.setTransmitGate(true));
    await eventually(async () => Math.max(...(await bobHearsAnn(2500))) > -45, { timeout: 30000, message: 'the bursts come back' });
  });

  it('with the SIMD probe failed only the plain binary is fetched, and suppression still runs', async () => {
    await setNoise('bob', 'rnnoise');
    assert.equal((await processorOn('bob')).processor, 'tuvimo-rnnoise');
    assert.ok(wasm.bob.length === 1 && /^rnnoise-/.test(wasm.bob[0]), JSON.stringify(wasm.bob));
  });
});
