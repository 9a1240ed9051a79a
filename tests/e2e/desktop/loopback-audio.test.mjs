// Loopback audio in the real shell against a private PulseAudio daemon (its own runtime folder, a
// null sink; never the user's): everything but the shell's own sound, with its diagnostics, and the
// sound of one shared window's process tree. What arrives as loopback-pcm is measured in the page,
// and so is the audio track the share picker hands the call when a window is shared.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { startDisplay, makeHome, launchShell, until, invoker } from '../lib/desktop.mjs';
import { startPulse } from '../lib/pulse.mjs';

const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const missing = ['pulseaudio', 'paplay', 'pactl', 'sox', 'xterm'].filter((t) => !have(t));

let pulse;
let pulseEnv;
let display;
let home;
let shell;
let page;
const children = [];

const pactl = (...args) => pulse.pactl(...args);
const tone = (hz) => pulse.sound(`tone${hz}`, 'synth', 60, 'sine', hz, 'vol', 0.25);

const invoke = (cmd, args) => invoker(page)(cmd, args);

/**
 * A page-side function: the amplitude of one tone in 44.1 kHz samples (Goertzel), the median over
 * 100 ms blocks. A gap the busy machine leaves in the capture then spoils one block (too quiet, and
 * splattered over every frequency), not the figure; a source that is or is not captured is so in
 * every block.
 */
const AMPLITUDE = `(samples, hz) => {
  const c = 2 * Math.cos(2 * Math.PI * hz / 44100);
  const block = 4410;
  const found = [];
  for (let at = 0; at + block <= samples.length; at += block) {
    let s1 = 0, s2 = 0;
    for (let i = at; i < at + block; i++) { const s0 = samples[i] + c * s1 - s2; s2 = s1; s1 = s0; }
    found.push(2 * Math.sqrt(Math.max(s1 * s1 + s2 * s2 - c * s1 * s2, 0)) / block);
  }
  found.sort((a, b) => a - b);
  return found[found.length >> 1] ?? 0;
}`;

/** Amplitudes of the tones in the next second of left-channel samples heard by the page. */
const heardAmplitudes = (tones) =>
  page.eval(`(async () => {
    window.__pcm.left = [];
    const deadline = Date.now() + 15000;
    while (window.__pcm.left.length < 44100 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    const left = window.__pcm.left.slice(0, 44100);
    if (left.length < 44100) return null;
    return ${JSON.stringify(tones)}.map((hz) => (${AMPLITUDE})(left, hz));
  })()`);

const db = (ratio) => 20 * Math.log10(Math.max(ratio, 1e-12));

before(async () => {
  if (missing.length) return;
  pulse = await startPulse('loopback_e2e');
  pulseEnv = pulse.env;
  display = await startDisplay();
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { PULSE_SERVER: pulseEnv.PULSE_SERVER } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    window.__pcm = { left: [], diag: [] };
    const pcm = internals.transformCallback((e) => { for (let i = 0; i < e.payload.length; i += 2) window.__pcm.left.push(e.payload[i]); });
    await internals.invoke('plugin:event|listen', { event: 'loopback-pcm', target: { kind: 'Any' }, handler: pcm });
    const diag = internals.transformCallback((e) => window.__pcm.diag.push(e.payload));
    await internals.invoke('plugin:event|listen', { event: 'loopback-diag', target: { kind: 'Any' }, handler: diag });
  })()`);
});

after(async () => {
  await page?.eval('window.__tuvimoCaptureE2E?.stopShare?.()').catch(() => {});
  if (page) await invoke('stop_loopback_exclude_capture').catch(() => {});
  for (const child of children) child.kill('SIGKILL');
  await shell?.stop();
  home?.remove();
  display?.stop();
  pulse?.stop();
});

test('everything but the shell: another player is heard, the page playing 1 kHz is not', { skip: missing.length ? `${missing.join(', ')} not installed` : false }, async () => {
  assert.deepEqual(await invoke('is_loopback_exclude_available'), { ok: true, value: true });
  // The page plays 1 kHz (a user gesture lets its audio start).
  const { result } = await page.client.Runtime.evaluate({
    expression: `(async () => {
      const context = new AudioContext({ sampleRate: 44100 });
      const oscillator = context.createOscillator();
      oscillator.frequency.value = 1000;
      const gain = context.createGain();
      gain.gain.value = 0.25;
      oscillator.connect(gain).connect(context.destination);
      oscillator.start();
      await context.resume();
      window.__tone = context;
      return context.state;
    })()`,
    awaitPromise: true, returnByValue: true, userGesture: true,
  });
  assert.equal(result.value, 'running');
  children.push(spawn('paplay', [tone(440)], { env: pulseEnv, stdio: 'ignore' }));
  await until(() => (pactl('list', 'short', 'sink-inputs').trim().split('\n').filter(Boolean).length >= 2), 'both players');
  assert.match(pactl('list', 'sink-inputs'), new RegExp(`tuvimo\\.shell = "${shell.child.pid}"`));

  assert.deepEqual(await invoke('start_loopback_exclude_capture'), { ok: true, value: null });
  const [at440, at1000] = await heardAmplitudes([440, 1000]);
  assert.ok(Math.abs(db(at440 / 0.25)) <= 3, `440 Hz at ${db(at440 / 0.25).toFixed(1)} dB`);
  assert.ok(db(at440 / at1000) >= 40, `1 kHz only ${db(at440 / at1000).toFixed(1)} dB down`);

  const diag = await page.eval('window.__pcm.diag');
  assert.equal(diag.length, 1);
  assert.match(diag[0], new RegExp(`^Tuvimo PID=${shell.child.pid}, EXCLUDE PID=\\d+, OurWV2=(Some\\(\\d+\\)|None)$`));
  await until(() => shell.stdout.includes('[Loopback] Capture started with EXCLUDE PID='), 'the started line');
  assert.match(shell.stdout, new RegExp(`\\[Loopback\\] Tuvimo PID: ${shell.child.pid}\\n\\[Loopback\\] Our WV2 browser PID: (Some\\(\\d+\\)|None)\\n\\[Loopback\\] All WV2 processes:\\n`));
  assert.deepEqual(await invoke('stop_loopback_exclude_capture'), { ok: true, value: null });
  await page.eval('window.__tone.close()');
});

test('one window: the sound of the xterm whose child plays 440 Hz', { skip: missing.length ? `${missing.join(', ')} not installed` : false }, async () => {
  for (const child of children.splice(0)) child.kill('SIGKILL');
  children.push(spawn('paplay', [tone(880)], { env: pulseEnv, stdio: 'ignore' }));
  const file = tone(440);
  children.push(spawn('xterm', ['-T', 'Loopback Probe', '-e', 'sh', '-c', `paplay ${file}`],
    { env: { ...pulseEnv, DISPLAY: display.display }, stdio: 'ignore' }));
  const source = await until(async () => {
    const list = (await invoke('list_screen_capture_sources')).value;
    return list?.windows.find((w) => w.title === 'Loopback Probe');
  }, 'the xterm in the source list');
  const label = `window:${source.id.slice(2)}:Loopback Probe`;
  assert.deepEqual(await invoke('start_loopback_include_capture', { windowLabel: label }), { ok: true, value: null });
  const [at440, at880] = await heardAmplitudes([440, 880]);
  assert.ok(Math.abs(db(at440 / 0.25)) <= 3, `440 Hz at ${db(at440 / 0.25).toFixed(1)} dB`);
  assert.ok(db(at440 / at880) >= 40, `880 Hz only ${db(at440 / at880).toFixed(1)} dB down`);
  assert.deepEqual(await invoke('start_loopback_include_capture', { windowLabel: 'probe' }), { ok: false, error: 'Capture already active' });
  await invoke('stop_loopback_exclude_capture');
  assert.deepEqual(await invoke('start_loopback_include_capture', { windowLabel: '' }), { ok: false, error: 'Window not found: ""' });
});

test('the share picker: sharing the xterm hands the call an audio track carrying its 440 Hz', { skip: missing.length ? `${missing.join(', ')} not installed` : false }, async () => {
  for (const child of children.splice(0)) child.kill('SIGKILL');
  children.push(spawn('paplay', [tone(880)], { env: pulseEnv, stdio: 'ignore' }));
  children.push(spawn('xterm', ['-T', 'Loopback Share', '-e', 'sh', '-c', `paplay ${tone(440)}`],
    { env: { ...pulseEnv, DISPLAY: display.display }, stdio: 'ignore' }));
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoCaptureE2E = true;' });
  await page.eval('location.reload(), true');
  await until(() => page.eval('typeof window.__tuvimoCaptureE2E === "object"').catch(() => false), 'the capture hook');
  const source = await until(async () => {
    const list = (await invoke('list_screen_capture_sources')).value;
    return list?.windows.find((w) => w.title === 'Loopback Share');
  }, 'the xterm in the source list');
  await page.eval('window.__tuvimoCaptureE2E.open(), true');
  const card = `document.querySelector('[data-source-id="${source.id}"]')`;
  await page.waitFor(`(() => { document.querySelectorAll('.screen-share-tabs [role=tab]')[1]?.click(); return !!${card}; })()`, 30000);
  await page.eval(`${card}.click(), true`);
  await page.waitFor('window.__tuvimoCaptureE2E.shared.length === 1', 30000);
  // A second of the shared audio track's left channel, read in the page as the publisher gets it.
  const heard = await page.eval(`(async () => {
    const { stream } = window.__tuvimoCaptureE2E.shared[0];
    const [track] = stream.getAudioTracks();
    if (!track || stream.__tuvimoNativeLoopback !== true) return { tracks: stream.getAudioTracks().length };
    const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
    const left = [];
    let rate = 0;
    const deadline = Date.now() + 15000;
    while (left.length < 44100 && Date.now() < deadline) {
      const { value, done } = await Promise.race([reader.read(), new Promise((r) => setTimeout(() => r({ done: true }), 15000))]);
      if (done) break;
      rate = value.sampleRate;
      const plane = new Float32Array(value.numberOfFrames);
      value.copyTo(plane, { planeIndex: 0, format: 'f32-planar' });
      value.close();
      for (const x of plane) left.push(x);
    }
    reader.cancel().catch(() => {});
    if (left.length < 44100) return { frames: left.length };
    const samples = left.slice(0, 44100);
    const [at440, at880] = [440, 880].map((hz) => (${AMPLITUDE})(samples, hz));
    return { rate, at440, at880 };
  })()`);
  assert.equal(heard.rate, 44100, JSON.stringify(heard));
  assert.ok(Math.abs(db(heard.at440 / 0.25)) <= 3, `440 Hz at ${db(heard.at440 / 0.25).toFixed(1)} dB`);
  assert.ok(db(heard.at440 / heard.at880) >= 40, `880 Hz only ${db(heard.at440 / heard.at880).toFixed(1)} dB down`);
  await page.eval('window.__tuvimoCaptureE2E.stopShare(), true');
  // The share's end releases the capture: a new one may start.
  await until(async () => (await invoke('start_loopback_include_capture', { windowLabel: 'Loopback Share' })).ok, 'the released capture');
  await invoke('stop_loopback_exclude_capture');
});
