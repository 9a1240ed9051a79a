// What B actually hears, end to end: B's page plays into a private PulseAudio sink recorded from its
// monitor while A's fake microphone plays a tone. B calling hears the ringback until A answers; a 0 %
// volume for A in B's user menu silences A in the call panel; the output B picks is where A's element
// plays, in the call panel and in the voice channel.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs, startClient } from '../lib/browser.mjs';
import { openEachOther, seedCallPair, signInCallPair, writeTone } from '../lib/call-pair.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { recordMonitor, startPulse } from '../lib/pulse.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser } from './sign-in-steps.mjs';

const ANN_HZ = 350;
const RINGBACK_HZ = 425;

describe("the call's sound at the listener", () => {
  let tones;
  let server;
  let node;
  let pulse;
  const monitors = {};
  const clients = {};
  const pages = {};
  const who = { ann: freshUser('ann'), bob: freshUser('bob') };
  const ids = {};
  let guild;
  let voice;

  /** A tone's power on an output over the last `ms`, as 50-ms windows. */
  const powers = (sink, ms, hz = ANN_HZ) => monitors[sink].windows(hz, Date.now() - ms, Date.now()).map((w) => w.power);
  const shown = (p) => p.slice(-8).map((x) => x.toExponential(1));
  /** Ann's tone plays on the output: most windows of the last second carry it. */
  const carries = (sink) =>
    eventually(
      () => {
        const p = powers(sink, 1000);
        return p.length > 10 && p.filter((x) => x > 1e-5).length > p.length * 0.8;
      },
      { timeout: 20000, message: `ann's tone on ${sink}` },
    ).catch((e) => {
      throw new Error(`${e.message}: last powers ${shown(powers(sink, 1000))}`);
    });
  /**
   * Nothing of the tone on the output through the last `ms`. A window or two above the floor is a
   * click of a starved output, whose energy spreads over every frequency; a tone, even a ringback
   * burst of a second, fills window after window.
   */
  const silent = (sink, why, hz = ANN_HZ, ms = 1500) =>
    eventually(
      () => {
        const p = powers(sink, ms, hz);
        return p.length > ms / 100 && !p.some((_, i) => p.slice(i, i + 3).filter((x) => x >= 1e-7).length === 3);
      },
      { timeout: 15000, message: `${sink} silent: ${why}` },
    ).catch((e) => {
      // Which windows carried the tone, by age, and whether the recording kept up.
      const windows = monitors[sink].windows(hz, Date.now() - ms, Date.now());
      const loud = windows.filter((w) => w.power >= 1e-7).map((w) => `${Math.round(Date.now() - w.at)} ms ago ${w.power.toExponential(1)}`);
      throw new Error(`${e.message}: last powers ${shown(windows.map((w) => w.power))}; ${windows.length} windows, loud ${loud.slice(-6).join(', ') || 'none'}; recording ${JSON.stringify(monitors[sink].state())}`);
    });

  before(async () => {
    tones = await mkdtemp(join(tmpdir(), 'tuvimo-call-playback-'));
    for (const [name, hz] of [['ann', ANN_HZ], ['bob', 900]]) writeTone(join(tones, `${name}.wav`), hz, 120);
    pulse = await startPulse('speakers');
    monitors.speakers = recordMonitor(pulse, 'speakers');
    node = await startMediaStandIn();
    [server, clients.ann, clients.bob] = await Promise.all([
      startReferenceServer(mediaNodeServerOptions({ a: node })),
      startClient({ args: fakeMediaArgs(join(tones, 'ann.wav')) }),
      startClient({ args: fakeMediaArgs(join(tones, 'bob.wav')), env: pulse.env, audible: true }),
    ]);
    const pair = await seedCallPair(server, who, { friends: true, guild: 'Sound' });
    Object.assign(ids, pair.ids);
    ({ guild, voice } = pair);
    Object.assign(pages, await signInCallPair(clients, server, who));
    await openEachOther(pages, ids);
  });

  after(async () => {
    for (const m of Object.values(monitors)) m.stop();
    await Promise.all([...Object.values(clients).map((c) => c?.close()), server?.stop(), node?.stop()]);
    pulse?.stop();
    if (tones) await rm(tones, { recursive: true, force: true });
  });

  /** Bob's element playing ann's microphone: where it plays and whether it runs. */
  const annElement = () =>
    pages.bob.evaluate((id) => {
      const el = document.querySelector(`audio[data-user-id="${id}"][data-kind="microphone"]`);
      return el ? { sinkId: el.sinkId, paused: el.paused, live: !!el.srcObject } : null;
    }, ids.ann);
  let chosen;

  it('bob calls: he hears the ringback until ann answers; then 0 % in the user menu silences her while her sound still arrives, 100 % brings her back, and a picked output takes her element', async () => {
    await pages.bob.locator('.chat-open__title .call-header-button').click();
    await eventually(async () => (await pages.bob.locator('.call-panel .call-panel__status').textContent()).includes('Вызов…'), { timeout: 15000, message: 'bob reads "Вызов…"' });
    // The ringback's 1-s bursts come every 5 s: one shows within a pass of the pattern.
    await eventually(() => powers('speakers', 5000, RINGBACK_HZ).some((x) => x > 1e-6), { timeout: 15000, message: 'bob hears the ringback' });
    await pages.ann.locator('.call-incoming .call-incoming__accept').click({ timeout: 15000 });
    await eventually(async () => (await pages.bob.locator('.call-panel .call-tile').count()) === 2, { timeout: 20000, message: 'bob shows two tiles' });
    await carries('speakers');
    await silent('speakers', 'the ringback stops once answered', RINGBACK_HZ, 6000);

    await pages.bob.evaluate((id) => window.__tuvimoCalls.setVolume(id, 0, 'call'), ids.ann);
    await silent('speakers', "ann's volume is 0 %");
    const level = await pages.bob.evaluate((id) => window.__tuvimoCalls.level(id, 'call'), ids.ann);
    assert.ok(level && Math.abs(level.hz - ANN_HZ) < 25 && level.dbfs > -45, `ann still arrives: ${JSON.stringify(level)}`);
    await pages.bob.evaluate((id) => window.__tuvimoCalls.setVolume(id, 1, 'call'), ids.ann);
    await carries('speakers');

    // The engine's fake outputs all reach the default sink: the element's own output is what shows the choice.
    chosen = await pages.bob.evaluate(() => window.__tuvimoCalls.chooseOutput('Fake Audio Output 1'));
    assert.ok(chosen, 'a second output is listed');
    await eventually(async () => (await annElement())?.sinkId === chosen, { timeout: 10000, message: "ann's element plays on the picked output" });
    assert.deepEqual(await annElement(), { sinkId: chosen, paused: false, live: true });

    await pages.bob.locator('.call-panel .call-controls__btn.is-disconnect').click();
    await eventually(async () => (await pages.bob.locator('.call-panel').count()) === 0, { timeout: 15000, message: 'bob shows no call' });
  });

  it('in the voice channel ann plays on the output picked before', async () => {
    for (const name of ['ann', 'bob']) {
      await pages[name].locator(`.guild-rail__guild[aria-label="${guild.name}"]`).click({ timeout: 15000 });
      await pages[name].locator(`.channel-list__row[data-channel-id="${voice.id}"]`).click({ timeout: 20000 });
      await pages[name].locator('.voice-channel').waitFor({ timeout: 15000 });
    }
    await eventually(async () => (await annElement())?.sinkId === chosen && !(await annElement()).paused, { timeout: 20000, message: "ann's element plays on the picked output" }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await annElement())}`);
    });
    // Back on the default output, which is the sound server's sink, the voice channel is heard there.
    const back = await pages.bob.evaluate(() => window.__tuvimoCalls.chooseOutput('Fake Default Audio Output'));
    await eventually(async () => (await annElement())?.sinkId === back, { timeout: 10000, message: "ann's element follows the default output" });
    await carries('speakers');
    for (const name of ['ann', 'bob']) await pages[name].evaluate(() => window.__tuvimoCalls.leaveVoice());
  });
});
