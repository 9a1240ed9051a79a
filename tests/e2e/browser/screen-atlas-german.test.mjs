// The reduced atlas's German part: every screen at 1200×800 in German in the dark theme, where no
// visible text or accessibility label may hold Cyrillic or stay the English text that German
// translates (the other parts are in the files beside this one).
import { describe, it } from 'node:test';
import { checkAtlas } from '../atlas/check.mjs';

describe('screen atlas (reduced matrix): German, dark, 1200×800', () => {
  it('every screen opens, and shows no finding but the known ones', () => checkAtlas([{ lang: 'de', theme: 'dark', width: 1200, height: 800 }], 'findings-de-dark'));
});
