import { describe, expect, it } from 'vitest';
import { frameRms, levelDb, REMOTE_VAD_OPTIONS, VoiceActivityDetector } from './voiceActivity';

const rmsOf = (db: number) => (db <= -100 ? 0 : 10 ** (db / 20));

/** Feeds a level from `from` to `to` ms in 16 ms frames; answers the first time speaking changed (or null) and the last state. */
function feed(d: VoiceActivityDetector, db: number, from: number, to: number, step = 16) {
  const start = d.isSpeaking;
  let changedAt: number | null = null;
  for (let t = from; t < to; t += step) {
    const now = d.update(rmsOf(db), t);
    if (changedAt === null && now !== start) changedAt = t;
  }
  return { changedAt, speaking: d.isSpeaking };
}

describe('levels', () => {
  it('measures float and byte frames, and bounds decibels', () => {
    expect(frameRms(new Float32Array([0.5, -0.5, 0.5, -0.5]))).toBeCloseTo(0.5);
    expect(frameRms(new Uint8Array([192, 64]))).toBeCloseTo(0.5);
    expect(frameRms(new Float32Array(0))).toBe(0);
    expect(levelDb(0)).toBe(-100);
    expect(levelDb(-1)).toBe(-100);
    expect(levelDb(1e-9)).toBe(-100);
    expect(levelDb(2)).toBe(0);
    expect(levelDb(0.1)).toBeCloseTo(-20);
  });
});

describe('VoiceActivityDetector', () => {
  it('reports nothing while it learns the floor in the first 600 ms, whatever the level', () => {
    const d = new VoiceActivityDetector();
    expect(feed(d, -10, 0, 580).changedAt).toBeNull();
    // Afterwards the same shout opens within the attack time.
    const after = feed(d, -10, 600, 1000);
    expect(after.changedAt).not.toBeNull();
    expect(after.changedAt!).toBeLessThan(600 + 60 + 3 * 16);
  });

  it('takes a steady tone for noise once it held 2.5 s, and ends speech after the release', () => {
    const d = new VoiceActivityDetector();
    feed(d, -100, 0, 1000);
    const started = feed(d, -35, 1000, 1500);
    expect(started.speaking).toBe(true);
    const onset = started.changedAt!;
    const ended = feed(d, -35, 1500, 6000);
    expect(ended.changedAt).not.toBeNull();
    const held = ended.changedAt! - onset;
    // The steady time counts once the onset's movement has settled (well under a second).
    expect(held).toBeGreaterThanOrEqual(2500 + 320);
    expect(held).toBeLessThan(2500 + 320 + 1000);
    // The floor now sits just under the tone, which stays quiet.
    expect(d.noiseFloorDb).toBeGreaterThan(-40);
    expect(feed(d, -35, 6000, 9000).speaking).toBe(false);
  });

  it('never opens on a level between the thresholds, and releases on it after 320 ms', () => {
    const d = new VoiceActivityDetector();
    feed(d, -100, 0, 1000);
    expect(d.openThresholdDb).toBe(-50);
    expect(d.closeThresholdDb).toBe(-56);
    expect(feed(d, -53, 1000, 4000).changedAt).toBeNull();

    expect(feed(d, -30, 4000, 4500).speaking).toBe(true);
    const dropped = feed(d, -53, 4500, 6000);
    expect(dropped.changedAt! - 4500).toBeGreaterThanOrEqual(320 - 16);
    expect(dropped.changedAt! - 4500).toBeLessThan(320 + 100);
  });

  it('caps a long gap at 100 ms, so a paused page neither finishes calibration nor releases at once', () => {
    const d = new VoiceActivityDetector();
    d.update(rmsOf(-10), 0);
    expect(d.update(rmsOf(-10), 10_000)).toBe(false);
    expect(feed(d, -10, 10_016, 10_400).speaking).toBe(false);

    const s = new VoiceActivityDetector();
    feed(s, -100, 0, 1000);
    expect(feed(s, -20, 1000, 1300).speaking).toBe(true);
    expect(s.update(0, 5000)).toBe(true);
    // A time stamp that is no number counts as 16 ms.
    expect(s.update(0, Number.NaN)).toBe(true);
  });

  it('opens higher for received audio, and reset starts over', () => {
    const d = new VoiceActivityDetector(REMOTE_VAD_OPTIONS);
    feed(d, -100, 0, 1000);
    expect(d.openThresholdDb).toBe(-46);
    expect(feed(d, -48, 1000, 2000).changedAt).toBeNull();
    expect(feed(d, -30, 2000, 2300).speaking).toBe(true);
    d.reset();
    expect(d.isSpeaking).toBe(false);
    expect(d.noiseFloorDb).toBe(-53);
    expect(feed(d, -30, 0, 500).changedAt).toBeNull();
  });
});
