// The default chat background's tile: small icons scattered over 720 × 720 by a seeded
// xorshift generator, so each chat keeps its own arrangement. It is used as a mask over the
// theme's pattern gradient.
import { ICONS } from '../../shell/kit/icons';

const TILE = 720;
const ATTEMPTS = 120;
const TRIES = 75;
const GAP = 4;

const OWN_STROKE = 'fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"';
const own = (d: string) => `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" ${OWN_STROKE}><path d="${d}"/></svg>`)}`;

// Five drawings of our own: star, heart, note, moon, cloud.
const OWN_ICONS = [
  own('M12 2l3.1 6.3 6.9 1-5 4.9 1.2 6.8-6.2-3.2-6.2 3.2 1.2-6.8-5-4.9 6.9-1z'),
  own('M20.8 4.6a5.5 5.5 0 0 0-7.8 0L12 5.7l-1-1.1a5.5 5.5 0 0 0-7.8 7.8l1 1.1L12 21l7.8-7.5 1-1.1a5.5 5.5 0 0 0 0-7.8z'),
  own('M9 18V5l12-2v13M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM18 19a3 3 0 1 0 0-6 3 3 0 0 0 0 6z'),
  own('M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z'),
  own('M18 10h-1.3A8 8 0 1 0 9 20h9a5 5 0 0 0 0-10z'),
];

/** The 62 pattern icons in their fixed order: the first 57 of the icon set, then our five. */
export const PATTERN_ICONS: readonly string[] = [...Object.values(ICONS).slice(0, 57), ...OWN_ICONS];

/** The generator of the tile: each draw one xorshift32 step, as a share of 2^32 − 1. */
export function patternRandom(seed: number): () => number {
  let t = (Math.trunc(seed || 0) * 9973 + 17) >>> 0;
  if (t === 0) t = 1;
  return () => {
    t ^= t << 13;
    t ^= t >>> 17;
    t ^= t << 5;
    return (t >>> 0) / 4294967295;
  };
}

const one = (n: number) => n.toFixed(1);

export function patternSvg(seed: number): string {
  const draw = patternRandom(seed);
  const placed: { x: number; y: number; size: number }[] = [];
  const groups: string[] = [];
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    const icon = PATTERN_ICONS[Math.min(PATTERN_ICONS.length - 1, Math.floor(draw() * PATTERN_ICONS.length))]!;
    for (let attemptTry = 0; attemptTry < TRIES; attemptTry++) {
      const size = 22 + draw() * 21;
      const x = draw() * (TILE - size);
      const y = draw() * (TILE - size);
      const meets = placed.some((p) => x - GAP < p.x + p.size && x + size + GAP > p.x && y - GAP < p.y + p.size && y + size + GAP > p.y);
      if (meets) continue;
      const rotation = Math.floor(draw() * 360);
      placed.push({ x, y, size });
      groups.push(
        `<g transform="translate(${one(x)} ${one(y)}) rotate(${rotation} ${one(size / 2)} ${one(size / 2)})"><image href="${icon}" width="${one(size)}" height="${one(size)}" opacity="0.45"/></g>`,
      );
      break;
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${TILE}" height="${TILE}" viewBox="0 0 ${TILE} ${TILE}"><rect width="${TILE}" height="${TILE}" fill="transparent"/>${groups.join('')}</svg>`;
}

const tiles = new Map<number, string>();

/** The tile's data address for a seed (kept per page: the same seed always gives the same tile). */
export function patternAddress(seed: unknown): string {
  const n = Number(seed) || 0;
  let address = tiles.get(n);
  if (!address) {
    address = `data:image/svg+xml,${encodeURIComponent(patternSvg(n))}`;
    if (tiles.size >= 32) tiles.delete(tiles.keys().next().value as number);
    tiles.set(n, address);
  }
  return address;
}

/** The CSS image value of the tile. */
export function chatBackgroundPattern(seed: unknown): string {
  return `url(${JSON.stringify(patternAddress(seed))})`;
}
