// The reduced atlas's narrow part: every screen at 800×600 in English in the dark theme, where the
// lists live in the drawer (the invariants and the wide parts are in the files beside this one).
import { describe, it } from 'node:test';
import { checkAtlas } from '../atlas/check.mjs';

describe('screen atlas (reduced matrix): English, dark, 800×600', () => {
  it('every screen opens, and shows no finding but the known ones', () => checkAtlas([{ lang: 'en', theme: 'dark', width: 800, height: 600 }], 'findings-en-narrow'));
});
