// The bundled colour emoji face follows its package: the same pieces, each with its own range, so
// a package update that moves a character to another piece cannot leave it without a face.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const faces = (css: string, file: RegExp) =>
  [...css.matchAll(/@font-face\s*\{([^}]*)\}/g)].map(([, body]) => ({
    file: file.exec(body)?.[1],
    range: /unicode-range:\s*([^;]+);/.exec(body)?.[1].replace(/\s+/g, '').toLowerCase(),
  }));

describe('the emoji face', () => {
  it('has every piece of the package, with the package range', () => {
    const ours = readFileSync(join(__dirname, 'emoji.css'), 'utf8');
    const pkg = readFileSync(join(__dirname, '../../node_modules/@fontsource/noto-color-emoji/400.css'), 'utf8');
    const wanted = faces(pkg, /url\(\.\/files\/([^)]+\.woff2)\)/);
    expect(wanted.length).toBeGreaterThan(0);
    expect(faces(ours, /url\('@fontsource\/noto-color-emoji\/files\/([^']+\.woff2)'\)/)).toEqual(wanted);
  });
});
