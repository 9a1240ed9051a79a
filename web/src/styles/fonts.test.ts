// @vitest-environment node
// The bundled colour emoji face: its range is exactly what the shipped face draws, so a newer face
// with more emoji cannot leave them without it, and it is the face scripts/install brings.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { drawnCodePoints, mappedCodePoints, unicodeRange } from '../../scripts/font-cmap.mjs';
import { cjkFaces } from '../../scripts/make-cjk-faces.mjs';

describe('the emoji face', () => {
  it('covers what the bundled face draws, from the bundled file', () => {
    const css = readFileSync(join(__dirname, 'emoji.css'), 'utf8');
    const face = new Uint8Array(readFileSync(join(__dirname, '../../fonts/NotoColorEmoji.ttf')));
    const points = drawnCodePoints(mappedCodePoints(face));
    expect(points.length).toBeGreaterThan(1000);
    expect(/unicode-range:\s*([^;]+);/.exec(css)?.[1]).toBe(unicodeRange(points));
    expect(css).toContain("src: url('../../fonts/NotoColorEmoji.ttf') format('truetype');");
  });

  it('leaves the emoji out of the Chinese and Japanese faces, whose sheet is what its script makes', () => {
    const sheet = readFileSync(join(__dirname, 'cjk-faces.css'), 'utf8');
    expect(sheet).toBe(cjkFaces());
    const face = new Uint8Array(readFileSync(join(__dirname, '../../fonts/NotoColorEmoji.ttf')));
    const emoji = new Set(drawnCodePoints(mappedCodePoints(face)).filter((c) => c > 0x7f));
    const inCjk = [...sheet.matchAll(/unicode-range:\s*([^;]+);/g)].flatMap(([, list]) =>
      list.split(',').flatMap((part) => {
        const [from, to] = part.trim().slice(2).split('-').map((h) => parseInt(h, 16));
        return Array.from({ length: (to ?? from!) - from! + 1 }, (_, i) => from! + i);
      }),
    );
    expect(inCjk.length).toBeGreaterThan(20000);
    expect(inCjk.filter((c) => emoji.has(c))).toEqual([]);
  });
});
