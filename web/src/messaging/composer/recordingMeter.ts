// The voice recorder's level meter and its bars: seven values from the analyser's frequency
// bins up to 8 kHz, and the height each bar is drawn at.
export const METER_BARS = 7;
export const METER_FFT = 128;
export const IDLE_BARS = [0.3, 0.4, 0.35, 0.45, 0.4, 0.35, 0.4];

/** The seven bar values of one analyser reading (bins of 0..255). */
export function meterBars(bins: ArrayLike<number>, sampleRate: number): number[] {
  const used = Math.min(bins.length, Math.ceil((8000 * METER_FFT) / sampleRate));
  const per = Math.max(1, Math.floor(used / METER_BARS));
  const out: number[] = [];
  for (let bar = 0; bar < METER_BARS; bar += 1) {
    const from = Math.min(bar * per, Math.max(0, used - 1));
    const to = Math.max(from + 1, Math.min(used, from + per));
    let sum = 0;
    for (let i = from; i < to; i += 1) sum += bins[i] ?? 0;
    const v = sum / (to - from) / 255;
    out.push(Math.min(1, (Math.max(0, v - 0.02) / 0.98) ** 0.6 * 1.15));
  }
  return out;
}

/** A bar's height in a 24-pixel row. */
export function barHeight(value: number): number {
  const v = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return v === 0 ? 0 : Math.round(24 * Math.min(1, v ** 0.55 * 1.35));
}

/** Minutes, ":" and two-digit seconds (0:07, 12:30). */
export function recordingTime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** The length a stopped voice recording reports. */
export const voiceDuration = (elapsedMs: number) => Math.max(1, Math.round(elapsedMs / 1000));
