// The page export of the video editor in Chromium: a 2-second 1280×720 clip with a tone, made in
// the page, trimmed to 0.5–1.5 s, cropped 1:1, turned 90° and lowered to 480p, comes out as a file that plays at
// the computed size for about a second, with sound unless muted; cancelling stops it quietly.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';

describe('video export in the page', () => {
  let client;
  let page;

  before(async () => {
    client = await startClient({ args: ['--autoplay-policy=no-user-gesture-required'] });
    page = await client.newPage();
    await page.addInitScript(() => (window.__tuvimoE2E = true));
    await page.goto(client.baseUrl);
    await page.waitForFunction(() => !!window.__tuvimoMediaEdit);
    // The source clip: moving colour bars and a 440 Hz tone, recorded for two seconds.
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 1280;
      canvas.height = 720;
      const g = canvas.getContext('2d');
      const audio = new AudioContext();
      await audio.resume();
      const tone = audio.createOscillator();
      tone.frequency.value = 440;
      const out = audio.createMediaStreamDestination();
      tone.connect(out);
      tone.start();
      const stream = canvas.captureStream(30);
      stream.addTrack(out.stream.getAudioTracks()[0]);
      const recorder = new MediaRecorder(stream, { mimeType: 'video/webm;codecs=vp8,opus' });
      const chunks = [];
      let encoding;
      const started = new Promise((ok) => (encoding = ok));
      recorder.ondataavailable = (e) => {
        if (!e.data.size) return;
        chunks.push(e.data);
        encoding();
      };
      const began = performance.now();
      const paint = () => {
        const t = performance.now() - began;
        g.fillStyle = `hsl(${(t / 5) % 360} 80% 50%)`;
        g.fillRect(0, 0, 1280, 720);
        g.fillStyle = '#fff';
        g.fillRect((t / 2) % 1280, 300, 80, 120);
        if (recorder.state === 'recording') setTimeout(paint, 33);
      };
      recorder.start(100);
      paint();
      // A loaded machine takes a while to start the encoder; the clip counts from its first data.
      await started;
      await new Promise((r) => setTimeout(r, 2100));
      await new Promise((r) => {
        recorder.onstop = r;
        recorder.stop();
      });
      tone.stop();
      window.__clip = new File(chunks, 'sample clip.webm', { type: 'video/webm' });
    });
  });

  after(async () => {
    await client?.close();
  });

  /** Exports the clip with the test's edit; answers what the resulting file shows. */
  const exportClip = (muted) =>
    page.evaluate(async (muted) => {
      const crop = { x: (1 - 720 / 1280) / 2, y: 0, width: 720 / 1280, height: 1 };
      const began = performance.now();
      let firstFrame = 0;
      const file = await window.__tuvimoMediaEdit.exportEditedVideo(window.__clip, { start: 0.5, end: 1.5, crop, rotation: 90, muted, flipX: false, flipY: false, outputHeight: 480 }, undefined, () => {
        firstFrame ||= performance.now();
      });
      const playedMs = performance.now() - firstFrame;
      const video = document.createElement('video');
      video.muted = true;
      video.src = URL.createObjectURL(file);
      await new Promise((ok, fail) => {
        video.onloadedmetadata = ok;
        video.onerror = () => fail(new Error('the result does not play'));
      });
      // Recorded files carry no duration until the end is found.
      if (!Number.isFinite(video.duration)) {
        await new Promise((ok) => {
          video.ondurationchange = () => Number.isFinite(video.duration) && ok();
          video.currentTime = 1e6;
        });
      }
      let peak = 0;
      try {
        const decoded = await new AudioContext().decodeAudioData(await file.arrayBuffer());
        for (let c = 0; c < decoded.numberOfChannels; c += 1) for (const s of decoded.getChannelData(c)) peak = Math.max(peak, Math.abs(s));
      } catch {
        peak = 0;
      }
      return { exportMs: performance.now() - began, playedMs, name: file.name, size: file.size, type: file.type, width: video.videoWidth, height: video.videoHeight, duration: video.duration, peak };
    }, muted);

  // The page export records in real time: on a machine too loaded to play the clip at speed the
  // result is longer, so its length is checked only when the playback itself kept pace.
  const checkLength = (t, result) => {
    if (result.playedMs > 1300) t.diagnostic(`the clip played for ${Math.round(result.playedMs)} ms; its length (${result.duration} s) is not checked`);
    else assert.ok(Math.abs(result.duration - 1) <= 0.2, `lasts ${result.duration} s (${result.size} bytes, played for ${Math.round(result.playedMs)} ms)`);
  };

  it('exports the trimmed, cropped and turned clip with its sound', async (t) => {
    const result = await exportClip(false);
    assert.match(result.name, /^sample clip-edited-\d+\.webm$/);
    assert.match(result.type, /^video\/webm/);
    assert.deepEqual([result.width, result.height], [480, 480]);
    checkLength(t, result);
    assert.ok(result.peak > 0.05, `sound peak ${result.peak}`);
  });

  it('muted, the result decodes no sound', async (t) => {
    const result = await exportClip(true);
    checkLength(t, result);
    assert.ok(result.peak < 0.001, `sound peak ${result.peak}`);
  });

  it('cancelling stops the export with a cancellation', async () => {
    const outcome = await page.evaluate(async () => {
      const abort = new AbortController();
      const edit = { start: 0, end: 2, crop: { x: 0, y: 0, width: 1, height: 1 }, rotation: 0, muted: true, flipX: false, flipY: false, outputHeight: 0 };
      let progressed = false;
      let abortedAt = 0;
      const run = window.__tuvimoMediaEdit.exportEditedVideo(window.__clip, edit, abort.signal, (p) => {
        if (p > 0 && !progressed) {
          progressed = true;
          abortedAt = performance.now();
          abort.abort();
        }
      });
      try {
        await run;
        return { name: 'finished' };
      } catch (e) {
        return { name: e.name, message: e.message, ms: performance.now() - abortedAt };
      }
    });
    assert.equal(outcome.name, 'AbortError', outcome.message);
    assert.ok(outcome.ms < 1500, `stopped after ${outcome.ms} ms`);
  });
});
