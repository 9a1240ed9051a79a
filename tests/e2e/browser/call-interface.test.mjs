// The call interface end to end: A calls B from their chat's header, B's banner and ring (B's
// sound goes to a private PulseAudio null sink whose monitor is recorded), accepting, both panels
// with two tiles and each other's tone, hanging up; an unanswered call, a declined one; in a narrow
// window, a tile's fullscreen inside the call sheet.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs as mediaArgs, startClient } from '../lib/browser.mjs';
import { openEachOther, seedCallPair, signInCallPair, writeTone } from '../lib/call-pair.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { recordMonitor, startPulse } from '../lib/pulse.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser } from './sign-in-steps.mjs';

// The ring's first chord holds 440 Hz (left channel); the callers' tones and the effects played
// around an accept ("connect" sweeps up from 523 Hz) stay clear of it.
const RING_HZ = 440;
const TONES = { ann: 200, bob: 1500 };

describe('call interface', () => {
  let tones;
  let server;
  let node;
  let pulse;
  let monitor;
  const clients = {};
  const pages = {};
  const who = { ann: freshUser('ann'), bob: freshUser('bob') };
  const ids = {};

  const toasts = (name) => pages[name].locator('.app-toast__title').allTextContents();
  const level = (name, from) => pages[name].evaluate(([id]) => window.__tuvimoCalls.level(id, 'call'), [ids[from]]);
  async function hears(name, from) {
    let last;
    await eventually(
      async () => {
        last = await level(name, from);
        return last && Math.abs(last.hz - TONES[from]) < 25 && last.dbfs > -45;
      },
      { timeout: 25000, message: `${name} hears ${from}` },
    ).catch((e) => {
      throw new Error(`${e.message}; last ${JSON.stringify(last)}`);
    });
  }
  const callButton = (name) => pages[name].locator('.chat-open__title .call-header-button');
  // No call on the screen and none in the call manager: a case starts only once the last one's
  // connection is gone on both sides.
  const noCall = (name) =>
    eventually(
      async () =>
        (await pages[name].locator('.call-panel, .call-incoming').count()) === 0 && (await pages[name].evaluate(() => window.__tuvimoCalls.state('call').callId)) === null,
      { message: `${name} shows no call and holds no call connection` },
    );
  // What each side's call manager and call events held, for a failure's message.
  const callSides = async () => {
    const sides = {};
    for (const name of ['ann', 'bob']) {
      sides[name] = await pages[name].evaluate(() => ({ call: window.__tuvimoCalls.state('call'), events: window.__tuvimoCalls.callEvents().slice(-6) }));
    }
    return JSON.stringify(sides);
  };

  before(async () => {
    tones = await mkdtemp(join(tmpdir(), 'tuvimo-call-ui-'));
    for (const [name, hz] of Object.entries(TONES)) writeTone(join(tones, `${name}.wav`), hz, 60);
    pulse = await startPulse('bob_out');
    node = await startMediaStandIn();
    [server, clients.ann, clients.bob] = await Promise.all([
      startReferenceServer(mediaNodeServerOptions({ a: node })),
      startClient({ args: mediaArgs(join(tones, 'ann.wav')) }),
      startClient({ args: mediaArgs(join(tones, 'bob.wav')), env: pulse.env, audible: true }),
    ]);
    monitor = recordMonitor(pulse, 'bob_out');
    Object.assign(ids, (await seedCallPair(server, who, { friends: true })).ids);
    Object.assign(pages, await signInCallPair(clients, server, who));
    await openEachOther(pages, ids);
  });

  after(async () => {
    monitor?.stop();
    await Promise.all([...Object.values(clients).map((c) => c?.close()), server?.stop(), node?.stop()]);
    pulse?.stop();
    if (tones) await rm(tones, { recursive: true, force: true });
  });

  it('A calls B from the chat: banner and ring, accept, two tiles each, both tones, hang-up with no toast and one call row', async () => {
    const rowsBefore = { ann: await pages.ann.locator('.call-event-notice').count(), bob: await pages.bob.locator('.call-event-notice').count() };
    await callButton('ann').click();
    const clicked = Date.now();
    const banner = pages.bob.locator('.call-incoming');
    await banner.waitFor({ timeout: 15000 });
    const bannerMs = Date.now() - clicked;
    assert.match(await banner.textContent(), new RegExp(`${who.ann.username} звонит вам`));
    assert.ok(bannerMs < 5000, `the banner took ${bannerMs} ms`);

    // B's page rings: the chord shows on B's output.
    await eventually(() => monitor.windows(RING_HZ, clicked, Date.now()).some((w) => w.power > 1e-5), { timeout: 10000, message: 'the ring is heard' }).catch(async (e) => {
      const ring = await pages.bob.evaluate(() => window.__tuvimoCalls.ring());
      const peak = Math.max(0, ...monitor.windows(RING_HZ, clicked, Date.now()).map((w) => w.power));
      throw new Error(`${e.message}: ${JSON.stringify(ring)}, peak ${peak}, inputs ${pulse.pactl('list', 'short', 'sink-inputs')}`);
    });

    // A's side: the callee's tile pulses while waiting.
    await pages.ann
      .locator(`.call-panel .call-tile[data-user-id="${ids.bob}"][data-waiting="true"]`)
      .waitFor({ timeout: 15000 })
      .catch(async (e) => {
        throw new Error(`${e.message}: ${await pages.ann.evaluate(() => document.querySelector('.call-dock')?.outerHTML.slice(0, 3000) ?? 'no dock')}`);
      });

    await banner.locator('.call-incoming__accept').click();
    const accepted = Date.now();
    for (const name of ['ann', 'bob']) {
      await eventually(async () => (await pages[name].locator('.call-panel .call-tile').count()) === 2, { timeout: 20000, message: `${name} shows two tiles` });
    }
    await eventually(async () => (await pages.ann.locator('.call-tile[data-waiting="true"]').count()) === 0, { timeout: 20000, message: "A's waiting pulse ends" });
    await hears('bob', 'ann');
    await hears('ann', 'bob');

    // The ring went quiet soon after the accept and stayed so through a whole pass of its loop.
    // Soon, not at once: the click's effect, the engine's output buffer and the recorder's arrival
    // stamps each lag on a loaded machine.
    await eventually(() => Date.now() - accepted > 7200, { timeout: 10000, message: 'a ring pass' });
    const after = monitor.windows(RING_HZ, accepted, accepted + 7000);
    assert.ok(after.length > 50, `recorded ${after.length} windows after the accept`);
    const ringPeak = Math.max(...monitor.windows(RING_HZ, clicked, accepted).map((w) => w.power));
    const lastLoud = after.findLastIndex((w) => w.power >= ringPeak / 100);
    const quietFrom = lastLoud < 0 ? accepted : after[lastLoud].at;
    assert.ok(quietFrom - accepted < 1500, `ring energy ${after[lastLoud]?.power} ${Math.round(quietFrom - accepted)} ms after the accept, while ringing ${ringPeak}`);

    await pages.ann.locator('.call-panel .call-controls__btn.is-disconnect').click();
    await noCall('ann');
    await noCall('bob');
    for (const name of ['ann', 'bob']) {
      await eventually(async () => (await pages[name].locator('.call-event-notice').count()) === rowsBefore[name] + 1, { timeout: 15000, message: `${name} has one more call row` });
      assert.deepEqual(await toasts(name), [], `${name} shows no toast`);
    }
  });

  it("A shares from the call panel's button: the picker opens, B receives the share's frames, the button reads as sharing", async () => {
    await callButton('ann').click();
    await pages.bob.locator('.call-incoming .call-incoming__accept').click({ timeout: 15000 });
    for (const name of ['ann', 'bob']) {
      await eventually(async () => (await pages[name].locator('.call-panel .call-tile').count()) === 2, { timeout: 20000, message: `${name} shows two tiles` });
    }
    await pages.ann.evaluate(() => window.__tuvimoCalls.useTestPicker({ maxBitrate: 2_000_000, maxFramerate: 15, priority: 'medium' }));
    const share = pages.ann.locator('.call-panel .call-controls__btn.is-screen');
    await share.click();
    await eventually(async () => (await share.getAttribute('aria-pressed')) === 'true', { timeout: 15000, message: "A's share button reads as sharing" });
    await eventually(async () => pages.bob.evaluate((id) => window.__tuvimoCalls.state('call').users?.some((u) => u.id === id && u.streaming), ids.ann), {
      timeout: 15000,
      message: "B sees A's share",
    }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await pages.bob.evaluate(() => window.__tuvimoCalls.state('call')))}`);
    });
    await pages.bob.evaluate((id) => window.__tuvimoCalls.watchScreens([id], 'e2e', 'call'), ids.ann);
    // Frames keep coming: two reads some time apart each see new ones.
    for (let i = 0; i < 2; i++) {
      await eventually(async () => ((await pages.bob.evaluate((id) => window.__tuvimoCalls.frames(id, 1000, 'screen', 'call'), ids.ann))?.frames ?? 0) > 0, {
        timeout: 20000,
        message: `B decodes A's share (read ${i + 1})`,
      });
    }
    await pages.ann.locator('.call-panel .call-controls__btn.is-disconnect').click();
    await noCall('ann');
    await noCall('bob');
  });

  it('an unanswered call ends at its deadline with the two toasts; a declined one ends the caller\'s call', async () => {
    await server.control.setCallSettings({ ring_ms: 2500 });
    try {
      await callButton('ann').click();
      await pages.bob.locator('.call-incoming').waitFor({ timeout: 15000 });
      await eventually(async () => (await toasts('ann')).includes('Собеседник не ответил'), { timeout: 20000, message: 'A: no answer' }).catch(async (e) => {
        throw new Error(`${e.message}: toasts ${JSON.stringify(await toasts('ann'))}; ${await callSides()}`);
      });
      await eventually(async () => (await toasts('bob')).includes(`Пропущенный звонок от ${who.ann.username}`), { timeout: 20000, message: 'B: missed call' });
      await noCall('ann');
      await noCall('bob');
    } finally {
      await server.control.setCallSettings({ ring_ms: 60000 });
    }

    await callButton('ann').click();
    await pages.bob.locator('.call-incoming .call-incoming__decline').click();
    await noCall('bob');
    await noCall('ann');
  });

  it("in a narrow window, a tile in fullscreen fills the window inside the call sheet, above its controls (still in reach), and leaves by the sheet's exit button", async () => {
    const ann = pages.ann;
    const wide = ann.viewportSize();
    await ann.setViewportSize({ width: 800, height: 900 });
    // This page cannot take the real fullscreen, as in the mobile shell: a tile falls back to the in-window one.
    await ann.evaluate(() => {
      Element.prototype.requestFullscreen = () => Promise.reject(new Error('no fullscreen here'));
    });
    await ann.locator('.chat-open__title .call-header-button').click();
    await pages.bob.locator('.call-incoming .call-incoming__accept').click({ timeout: 15000 });
    // The camera goes on once both sides are in the call: pressed while still joining, the press can land before the room does.
    await eventually(async () => (await pages.bob.locator('.call-panel .call-tile').count()) === 2, { timeout: 20000, message: 'bob shows two tiles' });
    // Two tiles and none waiting: the callee's tile shows from the first ring, so only its end of waiting says B joined.
    await eventually(
      async () => (await ann.locator('.call-sheet--call .call-tile').count()) === 2 && (await ann.locator('.call-sheet--call .call-tile[data-waiting="true"]').count()) === 0,
      { timeout: 20000, message: 'ann shows two tiles, B in the call' },
    ).catch(async (e) => {
      throw new Error(`${e.message}: ${await callSides()}`);
    });
    const camera = pages.bob.locator('.call-panel .call-controls__btn.is-camera');
    await camera.click({ timeout: 20000 });
    await eventually(async () => (await camera.getAttribute('aria-pressed')) === 'true', { timeout: 15000, message: "B's camera button reads as on" });
    const sheet = ann.locator('.call-sheet--call');
    const fullscreenButton = sheet.locator('.call-tile.has-video .call-tile__fullscreen').first();
    await fullscreenButton.waitFor({ timeout: 30000 }).catch(async (e) => {
      throw new Error(`${e.message}: ${await ann.evaluate(() => document.querySelector('.call-sheet--call')?.outerHTML.slice(0, 3000) ?? 'no sheet')}; ${await callSides()}`);
    });
    await fullscreenButton.click();
    await eventually(async () => (await sheet.getAttribute('class'))?.includes('is-media-fullscreen'), { timeout: 5000, message: 'the sheet takes its fullscreen form' });

    const seen = await ann.evaluate(() => {
      const sheetEl = document.querySelector('.call-sheet--call');
      const tile = sheetEl.querySelector('.call-tile.is-window-fullscreen').getBoundingClientRect();
      const controls = sheetEl.querySelector('.voice-channel-controls').getBoundingClientRect();
      const hangUp = sheetEl.querySelector('.voice-channel-controls .is-disconnect').getBoundingClientRect();
      const exit = sheetEl.querySelector('.call-sheet__exit-fullscreen').getBoundingClientRect();
      const atPoint = (r) => document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return {
        offset: getComputedStyle(document.documentElement).getPropertyValue('--fs-controls-offset').trim(),
        sheetBottom: sheetEl.getBoundingClientRect().bottom,
        tileBottom: tile.bottom,
        tileTop: tile.top,
        controlsTop: controls.top,
        exitBottom: exit.bottom,
        hangUpReachable: !!atPoint(hangUp)?.closest('.is-disconnect'),
        exitReachable: !!atPoint(exit)?.closest('.call-sheet__exit-fullscreen'),
      };
    });
    assert.equal(seen.offset, `${Math.round(seen.sheetBottom - seen.controlsTop)}px`, JSON.stringify(seen));
    assert.ok(Number.parseFloat(seen.offset) > 0, JSON.stringify(seen));
    assert.ok(seen.tileBottom <= seen.controlsTop + 1 && seen.tileTop >= seen.exitBottom - 1, `the tile stays between the exit button and the controls: ${JSON.stringify(seen)}`);
    assert.ok(seen.hangUpReachable && seen.exitReachable, `nothing covers the hang-up and exit buttons: ${JSON.stringify(seen)}`);

    await sheet.locator('.call-sheet__exit-fullscreen').click();
    await eventually(async () => (await ann.locator('.call-tile.is-window-fullscreen').count()) === 0, { timeout: 5000, message: 'the tile leaves the fullscreen' });
    assert.equal(await ann.evaluate(() => document.documentElement.style.getPropertyValue('--fs-controls-offset')), '');
    await ann.locator('.call-sheet--call .call-controls__btn.is-disconnect').click();
    await noCall('ann');
    await noCall('bob');
    await ann.setViewportSize(wide);
  });
});
