// Timed checks on a shared machine: a starved moment of a loaded machine rarely comes three times,
// while a path slower than the limit (a poll, a reload, a missed event) is slow every time.

/**
 * Up to three measurements, stopping at the first under `limitMs`; `reset` runs between two
 * (it puts back what the measured step changed). Answers every time taken, in ms.
 */
export async function triesUntilUnder(limitMs, measure, reset) {
  const tries = [];
  for (;;) {
    tries.push(await measure());
    if (tries.at(-1) < limitMs || tries.length === 3) return tries;
    await reset();
  }
}
