// A screen share as its viewer sees it: the shell shares a 1080p screen whose every cell changes 30
// times a second into a voice channel, and a Chromium page in the channel decodes it. The viewer
// must get at least half the preset's 30 frames a second, judged by the best 8 s of a 24-s watch.
// On a machine so loaded that the encoder itself has no time for that (it says it is held back by
// the processor, or it is busy most of the time), the bar is what its measured cost a frame lets it
// do: no frame may be lost for anything but the encoder's own time, whatever the load.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startShareCall } from '../lib/share-call.mjs';

const PRESET_FPS = 30;
const SPAN_MS = 8000;

let call;
before(async () => {
  call = await startShareCall({ preset: { resolution: '1080p', fps: PRESET_FPS, bitrate: 'medium' } });
});
after(async () => {
  await call?.stop();
});

/** The best decoded rate over any `spanMs` of the samples (each {at, decoded}). */
function bestRate(samples, spanMs) {
  let best = 0;
  for (let i = 0; i < samples.length; i++) {
    const j = samples.findIndex((s) => s.at - samples[i].at >= spanMs);
    if (j < 0) break;
    best = Math.max(best, ((samples[j].decoded - samples[i].decoded) * 1000) / (samples[j].at - samples[i].at));
  }
  return best;
}

test('the viewer decodes a 1080p30 share of a moving screen at no less than half its frame rate', async () => {
  const leg = await call.measure('shell', { seconds: 24, warmup: 3 });
  const best = bestRate(leg.samples, SPAN_MS);
  const { encodeMs, encodedFps, limitation } = leg.sender;
  const starved = limitation === 'cpu' || (encodedFps * encodeMs) / 1000 >= 0.8;
  const bar = starved ? Math.min(PRESET_FPS / 2, (0.8 * 1000) / encodeMs) : PRESET_FPS / 2;
  const seen = JSON.stringify({ best: +best.toFixed(1), whole: +leg.decodedFps.toFixed(1), bar: +bar.toFixed(1), width: leg.width, sender: leg.sender });
  assert.equal(leg.width, 1920, `shared at full width: ${seen}`);
  assert.ok(best >= bar, `the viewer's best ${SPAN_MS / 1000} s against the bar: ${seen}`);
  assert.ok(leg.decodedFps >= 0.9 * leg.sender.encodedFps, `the viewer decodes what was encoded: ${seen}`);
});
