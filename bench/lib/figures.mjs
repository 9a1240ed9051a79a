// A figure over several rounds (min / median / max) and the kept goals a benchmark checks at the
// end of its own run: a kept figure whose every round is past its goal (by more than the figure's
// own noise, where it has one) has regressed, and the run ends with a non-zero exit saying which.

/** min / median / max of the finite values of `list` (NaN each when there is none). */
export function spread(list) {
  const s = list.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!s.length) return { min: NaN, median: NaN, max: NaN, count: 0 };
  const mid = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  return { min: s[0], median: mid, max: s.at(-1), count: s.length };
}

const number = (v) => (Number.isFinite(v) ? v.toFixed(Math.abs(v) >= 100 ? 0 : Math.abs(v) >= 10 ? 1 : 2) : '—');

/** "min / median / max" of a spread. */
export function formatSpread({ min, median, max }) {
  return `${number(min)} / ${number(median)} / ${number(max)}`;
}

/**
 * Checks the kept figures: each `{ label, goal, best, median, unit, noise }`, lower is better.
 * `best` is the best round's value (for a ratio, the best round against the reference's median); a
 * figure fails when even that round is past the goal by more than `noise` (0 unless given: a frame
 * interval, for one, wobbles by a tenth of a millisecond around the display's 16.67 ms). Prints
 * each check; on any failure sets the exit code.
 */
export function checkKept(kept, out = console) {
  if (!kept.length) return true;
  out.log('\nKept figures (a figure fails when even its best round misses the goal):');
  const failed = [];
  for (const k of kept) {
    const missing = !Number.isFinite(k.best);
    const ok = !missing && k.best <= k.goal + (k.noise ?? 0);
    if (!ok) failed.push(k);
    const state = missing ? 'NOT MEASURED' : ok ? 'kept' : 'REGRESSED';
    out.log(`  ${state.padEnd(13)}${k.label}: best ${number(k.best)}${k.unit ?? ''}, median ${number(k.median)}${k.unit ?? ''}, goal ≤ ${k.goal}${k.unit ?? ''}${k.noise ? ` (noise ${k.noise}${k.unit ?? ''})` : ''}`);
  }
  if (failed.length) {
    out.error(`\nFAILED: ${failed.length} kept figure(s) regressed past their goal: ${failed.map((k) => k.label).join('; ')}`);
    process.exitCode = 1;
  }
  return !failed.length;
}
