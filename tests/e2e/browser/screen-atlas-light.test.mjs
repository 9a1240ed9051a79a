// The reduced atlas's light part: every screen at 1200×800 in Russian in the light theme (the
// invariants and the dark part are in screen-atlas.test.mjs).
import { describe, it } from 'node:test';
import { checkAtlas } from '../atlas/check.mjs';

describe('screen atlas (reduced matrix): Russian, light, 1200×800', () => {
  it('every screen opens, and shows no finding but the known ones', () => checkAtlas([{ lang: 'ru', theme: 'light', width: 1200, height: 800 }], 'findings-ru-light'));
});
