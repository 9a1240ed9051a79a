// The bundled colour emoji face covers what its package covers: its range is the union of the
// package's pieces, so a package update that adds characters cannot leave them without a face.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const ranges = (css: string) =>
  new Set([...css.matchAll(/unicode-range:\s*([^;]+);/g)].flatMap(([, list]) => list.split(',').map((r) => r.trim().toLowerCase())));

describe('the emoji face', () => {
  it('is the package whole face over the union of its pieces', () => {
    const ours = readFileSync(join(__dirname, 'emoji.css'), 'utf8');
    const pkg = readFileSync(join(__dirname, '../../node_modules/@fontsource/noto-color-emoji/400.css'), 'utf8');
    expect(ranges(pkg).size).toBeGreaterThan(0);
    expect([...ranges(ours)].sort()).toEqual([...ranges(pkg)].sort());
    expect(ours).toContain("url('@fontsource/noto-color-emoji/files/noto-color-emoji-emoji-400-normal.woff2')");
  });
});
