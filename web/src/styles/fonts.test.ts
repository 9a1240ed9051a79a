// @vitest-environment node
// The bundled colour emoji face: its range is exactly what the shipped face draws, so a newer face
// with more emoji cannot leave them without it, and it is the face scripts/install brings.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { drawnCodePoints, mappedCodePoints, unicodeRange } from '../../scripts/font-cmap.mjs';

describe('the emoji face', () => {
  it('covers what the bundled face draws, from the bundled file', () => {
    const css = readFileSync(join(__dirname, 'emoji.css'), 'utf8');
    const face = new Uint8Array(readFileSync(join(__dirname, '../../fonts/NotoColorEmoji.ttf')));
    const points = drawnCodePoints(mappedCodePoints(face));
    expect(points.length).toBeGreaterThan(1000);
    expect(/unicode-range:\s*([^;]+);/.exec(css)?.[1]).toBe(unicodeRange(points));
    expect(css).toContain("src: url('../../fonts/NotoColorEmoji.ttf') format('truetype');");
  });
});
