// Camera, screen share and the microphone test end to end, through the call core's test handle: two
// accounts in one voice channel on the reference server and the media stand-in. Ann's fake camera
// plays a small 360p file and her fake microphone tone bursts over a quiet noise floor; shares are
// moving canvases, with a plain tone or the loopback writer's tone as their audio.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs, startClient } from '../lib/browser.mjs';
import { seedCallPair, signInCallPair, writeBurstsOverNoise, writeTone } from '../lib/call-pair.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, openSettingsDialog } from './sign-in-steps.mjs';

const UNCLEAN_SCREEN_AUDIO =
  'Звук экрана не передаётся: браузер не умеет исключать из него голоса звонка, и собеседники слышали бы себя. Обновите браузер или покажите вкладку со звуком.';
const LOOPBACK_HZ = 1000;
// The stand-in's track sources (the protocol's numbering).
const SCREEN_SHARE = 3;
const SCREEN_SHARE_AUDIO = 4;

/** A short 640 × 360 camera clip (a bar moving over grey), looped by the fake capture. */
async function writeCameraClip(file) {
  const [w, h, frames] = [640, 360, 10];
  const parts = [Buffer.from(`YUV4MPEG2 W${w} H${h} F20:1 Ip A1:1 C420jpeg\n`)];
  for (let f = 0; f < frames; f++) {
    const y = Buffer.alloc(w * h, 90);
    for (let row = 0; row < h; row++) y.fill(230, row * w + f * 60, row * w + f * 60 + 40);
    parts.push(Buffer.from('FRAME\n'), y, Buffer.alloc((w * h) / 2, 128));
  }
  await writeFile(file, Buffer.concat(parts));
}

describe('call video and the microphone test', () => {
  let files;
  let server;
  let node;
  const clients = {};
  const pages = {};
  const who = { ann: freshUser('ann'), bob: freshUser('bob') };
  const ids = {};
  const warnings = { ann: [], bob: [] };
  let voice;

  const handle = (name, fn, arg) => pages[name].evaluate(fn, arg);
  const events = (name) => handle(name, () => window.__tuvimoCalls.events());
  const eventsSince = async (name, mark, type) => (await events(name)).slice(mark).filter(([, n]) => n === type);
  const state = (name) => handle(name, () => window.__tuvimoCalls.state());
  const sender = () => handle('ann', () => window.__tuvimoCalls.shareSender());
  const watch = (ids_) => handle('bob', (u) => window.__tuvimoCalls.watchScreens(u), ids_);

  /**
   * Frames of ann's camera or screen decoded by bob, counted in 2-s windows until ten have come: on a
   * starved machine the encoder sheds frames for a while, so one window may see only a few.
   */
  async function bobDecodes(kind) {
    const windows = [];
    const total = () => windows.reduce((sum, w) => sum + (w?.frames ?? 0), 0);
    for (let i = 0; i < 10 && total() < 10; i++) {
      windows.push(await handle('bob', ([id, k]) => window.__tuvimoCalls.frames(id, 2000, k), [ids.ann, kind]));
      if (windows.at(-1) === null) await eventually(async () => (await handle('bob', ([id, k]) => window.__tuvimoCalls.frames(id, 10, k), [ids.ann, kind])) !== null, { message: `bob has ann's ${kind}` });
    }
    if (total() >= 10) return;
    // The node's side of it: what it forwards to bob and how long each of ann's layers is silent.
    const { rooms } = await node.control('rooms');
    const room = rooms.find((r) => r.name === `voice_${voice.id}`);
    const view = (id) => room?.participants.find((p) => p.identity === String(id));
    const seen = { bob: view(ids.bob)?.subscriptions, connections: [view(ids.bob)?.connections, view(ids.ann)?.connections], ann: view(ids.ann)?.tracks };
    assert.fail(`bob decoded ${JSON.stringify(windows)} of ann's ${kind} in 2-s windows; node ${JSON.stringify(seen)}`);
  }

  /** What the stand-in forwards to bob from ann, by track source. */
  async function forwardedToBob() {
    const { rooms } = await node.control('rooms');
    const room = rooms.find((r) => r.name === `voice_${voice.id}`);
    const ann = room?.participants.find((p) => p.identity === String(ids.ann));
    const bob = room?.participants.find((p) => p.identity === String(ids.bob));
    const sources = new Map((ann?.tracks ?? []).map((t) => [t.sid, t.source]));
    return (bob?.subscriptions ?? []).filter((s) => s.publisher === String(ids.ann)).map((s) => sources.get(s.trackSid));
  }

  /** Bob's level of ann's microphone over `ms` (dBFS every 50 ms). */
  const bobHearsAnn = (ms) => handle('bob', ([id, t]) => window.__tuvimoCalls.levels(id, t), [ids.ann, ms]);

  before(async () => {
    files = await mkdtemp(join(tmpdir(), 'tuvimo-call-video-'));
    writeBurstsOverNoise(join(files, 'ann.wav'), { floor: 0.003, gap: 2, repeats: 12 });
    writeTone(join(files, 'bob.wav'), 660, 40, 0.3);
    await writeCameraClip(join(files, 'camera.y4m'));

    node = await startMediaStandIn();
    [server, clients.ann, clients.bob] = await Promise.all([
      startReferenceServer(mediaNodeServerOptions({ a: node })),
      startClient({ args: [...fakeMediaArgs(join(files, 'ann.wav')), `--use-file-for-fake-video-capture=${join(files, 'camera.y4m')}`] }),
      startClient({ args: fakeMediaArgs(join(files, 'bob.wav')) }),
    ]);
    const pair = await seedCallPair(server, who, { guild: 'Video' });
    Object.assign(ids, pair.ids);
    const { guild } = pair;
    ({ voice } = pair);

    Object.assign(pages, await signInCallPair(clients, server, who));
    const channel = { id: voice.id, name: voice.name, guild_id: guild.id, guildName: guild.name };
    for (const name of ['ann', 'bob']) {
      pages[name].on('console', (msg) => {
        if (msg.type() === 'warning' || msg.type() === 'error') warnings[name].push(msg.text());
      });
      // The browser's own suppression keeps the processing cheap; RNNoise has its own file.
      await handle(name, () => {
        const s = JSON.parse(localStorage.getItem('tuvimo_audio_settings') || '{}');
        localStorage.setItem('tuvimo_audio_settings', JSON.stringify({ ...s, input: { ...(s.input ?? {}), noiseSuppression: 'off' } }));
      });
    }
    for (const name of ['ann', 'bob']) assert.deepEqual(await handle(name, (c) => window.__tuvimoCalls.joinVoice(c), channel), { ok: true });
    await eventually(async () => (await bobHearsAnn(1200)).some((db) => db > -40), { timeout: 30000, message: 'bob hears ann' });
  });

  after(async () => {
    await Promise.all([...Object.values(clients).map((c) => c?.close()), server?.stop(), node?.stop()]);
    if (files) await rm(files, { recursive: true, force: true });
  });

  it('a saved camera that is gone: the fallback with its log line, the fake camera saved, frames at bob, off removes it there', async () => {
    await handle('ann', () => window.__tuvimoCalls.saveCameraChoice('no-such-camera'));
    assert.equal(await handle('ann', () => window.__tuvimoCalls.setCamera(true)), true);
    assert.ok(warnings.ann.some((w) => w.includes('[LiveKit] Saved camera is unavailable, using the default camera')), warnings.ann.join(' | '));
    const cameras = await handle('ann', async () => (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'videoinput').map((d) => d.deviceId));
    const saved = (await handle('ann', () => window.__tuvimoCalls.videoSettings())).camera.deviceId;
    assert.ok(saved && cameras.includes(saved), `saved ${saved}, cameras ${cameras}`);

    await bobDecodes('camera');

    const mark = (await events('bob')).length;
    assert.equal(await handle('ann', () => window.__tuvimoCalls.setCamera(false)), false);
    await eventually(async () => (await eventsSince('bob', mark, 'remoteVideoTrackRemoved')).some(([, , id]) => id === ids.ann), {
      message: 'bob drops ann\'s camera',
    });
    assert.equal(await handle('bob', (id) => window.__tuvimoCalls.frames(id, 10), ids.ann), null);
  });

  it("ann was in the channel before bob: her camera turned off and on again plays at bob once more", async () => {
    assert.equal(await handle('ann', () => window.__tuvimoCalls.setCamera(true)), true);
    await bobDecodes('camera');
    const mark = (await events('bob')).length;
    assert.equal(await handle('ann', () => window.__tuvimoCalls.setCamera(false)), false);
    await eventually(async () => (await eventsSince('bob', mark, 'remoteVideoTrackRemoved')).some(([, , id]) => id === ids.ann), {
      message: "bob drops ann's camera",
    });
    assert.equal(await handle('ann', () => window.__tuvimoCalls.setCamera(true)), true);
    await bobDecodes('camera');
    assert.equal(await handle('ann', () => window.__tuvimoCalls.setCamera(false)), false);
  });

  it('a share at {12 Mbit/s, 90 fps, "high"} goes out as one 8 Mbit/s 60 fps encoding, forwarded only while bob watches; a plain tone is dropped with the message', async () => {
    const mark = (await events('ann')).length;
    const r = await handle('ann', () => window.__tuvimoCalls.share({ maxBitrate: 12_000_000, maxFramerate: 90, priority: 'high' }, { audio: 'unmarked' }));
    assert.deepEqual(r, { ok: true });
    const sent = await sender();
    assert.deepEqual(
      sent.encodings.map((e) => [e.maxBitrate, e.maxFramerate]),
      [[8_000_000, 60]],
    );
    assert.equal(sent.audio, false, 'the unmarked audio is not published');
    assert.ok((await eventsSince('ann', mark, 'error')).some(([, , text]) => text === UNCLEAN_SCREEN_AUDIO), JSON.stringify(await events('ann')));

    // Published, not watched: the stand-in forwards no screen to bob.
    await eventually(async () => (await handle('bob', (id) => window.__tuvimoCalls.state().users.some((u) => u.id === id), ids.ann)), { message: 'bob lists ann' });
    await eventually(async () => {
      const { rooms } = await node.control('rooms');
      return rooms.some((room) => room.participants.some((p) => p.identity === String(ids.ann) && p.tracks.some((t) => t.source === SCREEN_SHARE)));
    }, { message: 'the share reaches the node' });
    assert.ok(!(await forwardedToBob()).includes(SCREEN_SHARE), 'nothing forwarded before bob asks');

    await watch([ids.ann]);
    await eventually(async () => (await forwardedToBob()).includes(SCREEN_SHARE), { message: 'forwarded once bob watches' });
    await bobDecodes('screen');

    await watch([]);
    await eventually(async () => !(await forwardedToBob()).includes(SCREEN_SHARE), { message: 'forwarding stops with the last viewer' });
    await handle('ann', () => window.__tuvimoCalls.stopShare());
    await eventually(async () => (await sender()) === null, { message: 'the share ended' });
  });

  it('a "low" share goes out with two more layers at 20 fps', async () => {
    assert.deepEqual(
      await handle('ann', () => window.__tuvimoCalls.share({ maxBitrate: 1_500_000, maxFramerate: 30, priority: 'low' }, { width: 960, height: 540 })),
      { ok: true },
    );
    const sent = await sender();
    assert.equal(sent.encodings.length, 3, JSON.stringify(sent));
    assert.deepEqual(sent.encodings.slice(0, 2).map((e) => e.maxFramerate), [20, 20]);
    assert.deepEqual(sent.encodings.slice(0, 2).map((e) => e.maxBitrate), [160_000, 450_000]);
    assert.deepEqual([sent.encodings[2].maxBitrate, sent.encodings[2].maxFramerate], [1_500_000, 30]);
    await handle('ann', () => window.__tuvimoCalls.stopShare());
    await eventually(async () => (await sender()) === null, { message: 'the share ended' });
  });

  it('audio marked as the loopback capture, written by the PCM writer, goes out with the share and bob hears its tone', async () => {
    assert.deepEqual(await handle('ann', (hz) => window.__tuvimoCalls.share({ maxBitrate: 1_500_000, maxFramerate: 15, priority: 'medium' }, { audio: 'loopback', toneHz: hz }), LOOPBACK_HZ), { ok: true });
    assert.equal((await sender()).audio, true);
    await eventually(async () => (await handle('bob', (id) => window.__tuvimoCalls.state().users.some((u) => u.id === id), ids.ann)), { message: 'bob lists ann' });
    await eventually(async () => {
      await watch([ids.ann]);
      return (await forwardedToBob()).includes(SCREEN_SHARE_AUDIO);
    }, { message: 'the share\'s audio is forwarded to bob' });
    let level;
    await eventually(
      async () => {
        level = await handle('bob', (id) => window.__tuvimoCalls.level(id, 'channel', 'screen'), ids.ann);
        return level && Math.abs(level.hz - LOOPBACK_HZ) < 25 && level.dbfs > -40;
      },
      { timeout: 25000, message: 'bob hears the loopback tone' },
    ).catch((e) => {
      throw new Error(`${e.message}: last ${JSON.stringify(level)}`);
    });
    await watch([]);
    await handle('ann', () => window.__tuvimoCalls.stopShare());
    await eventually(async () => (await sender()) === null, { message: 'the share ended' });
  });

  describe('the microphone test from the settings dialog', () => {
    /** The level meter's value every 50 ms for `ms`. */
    const levelValues = (ms) =>
      handle('ann', async (t) => {
        const out = [];
        const until = performance.now() + t;
        while (performance.now() < until) {
          const root = document.querySelector('.settings-panel') ?? document.querySelector('[data-tuvimo-settings-dialog]');
          out.push(Number(root?.style.getPropertyValue('--settings-mic-level') || 0));
          await new Promise((done) => setTimeout(done, 50));
        }
        return out;
      }, ms);

    async function openVoiceTab(micActivation) {
      await handle('ann', (activation) => {
        const s = JSON.parse(localStorage.getItem('tuvimo_audio_settings') || '{}');
        localStorage.setItem('tuvimo_audio_settings', JSON.stringify({ ...s, input: { ...(s.input ?? {}), micActivation: activation } }));
      }, micActivation);
      // A dialog left from a failed case would be reloaded away, and with it the call: close it instead.
      if ((await pages.ann.locator('.settings-dialog').count()) > 0) await closeDialog();
      await openSettingsDialog(pages.ann);
      await pages.ann.locator('.settings-nav__item[data-section="media"]').click();
      await pages.ann.locator('.settings-media-tab').nth(1).click();
      await pages.ann.locator('[data-mic-test]').waitFor();
    }

    async function closeDialog() {
      await pages.ann.locator('[data-tuvimo-settings-dialog="open"] .settings-close').click();
      await pages.ann.locator('.settings-dialog').waitFor({ state: 'detached' });
    }

    const toggle = async (label) => {
      await pages.ann.locator('[data-mic-test]').click();
      await pages.ann.locator('[data-mic-test]', { hasText: label }).waitFor();
    };

    it('with voice activation the noise between bursts stays silent and the bursts pass; without it the noise passes too', async () => {
      const runs = {};
      for (const activation of ['on', 'off']) {
        await openVoiceTab(activation);
        await toggle('Стоп');
        // Bursts come every three seconds: a window of 4.5 s holds one and a gap.
        let values;
        await eventually(
          async () => {
            values = await levelValues(4500);
            return Math.max(...values) > 0.1;
          },
          { timeout: 20000, message: `the bursts pass (activation ${activation})` },
        );
        runs[activation] = values;
        await toggle('Тест');
        await closeDialog();
      }
      const quiet = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 5)];
      assert.equal(quiet(runs.on), 0, `gated: ${runs.on.join(' ')}`);
      assert.ok(quiet(runs.off) > 0.01, `ungated: ${runs.off.join(' ')}`);
    });

    it('during the call it mutes the microphone and the page\'s audio; stopping brings both back, and a muted user stays muted', async () => {
      await handle('ann', () => {
        const el = document.createElement('audio');
        el.id = 'page-audio';
        el.volume = 0.4;
        document.body.append(el);
      });
      await openVoiceTab('on');
      assert.equal((await state('ann')).muted, false);
      await toggle('Стоп');
      await eventually(async () => (await state('ann')).muted, { message: 'the call microphone is muted' });
      assert.equal(await handle('ann', () => document.getElementById('page-audio').volume), 0);
      await eventually(async () => Math.max(...(await bobHearsAnn(3500))) < -70, { timeout: 20000, message: 'bob hears nothing from ann' });

      await toggle('Тест');
      await eventually(async () => !(await state('ann')).muted, { message: 'the call microphone is back' });
      assert.equal(await handle('ann', () => document.getElementById('page-audio').volume), 0.4);
      await eventually(async () => Math.max(...(await bobHearsAnn(3500))) > -45, { timeout: 20000, message: 'bob hears ann again' });

      await handle('ann', () => window.__tuvimoCalls.setMuted(true));
      await toggle('Стоп');
      await toggle('Тест');
      await closeDialog();
      assert.equal((await state('ann')).muted, true, 'a muted user stays muted');
      await handle('ann', () => window.__tuvimoCalls.setMuted(false));
    });
  });
});
