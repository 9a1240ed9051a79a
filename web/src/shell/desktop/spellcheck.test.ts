// The spell client: dictionary groups, the word for suggestions, ranges never underlined, the
// preference record, the calls to the shell and the message box's highlighter.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DESKTOP_PREFS_KEY, loadDesktopPrefs } from '../core/desktopPrefs';
import { SETTINGS_KEY } from '../core/settings';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import {
  checkSpelling,
  createSpellHighlighter,
  findSpellWord,
  isSpellRangeEligible,
  requestSpellSuggestions,
  resetSpellingHighlightForTests,
  spellLanguageGroups,
  spellLanguagesForWord,
  type SpellHighlightHost,
} from './spellcheck';

let shell: FakeShell | null = null;

function setup(language: string, prefs: Record<string, unknown> = {}) {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language }));
  localStorage.setItem(DESKTOP_PREFS_KEY, JSON.stringify(prefs));
}

afterEach(() => {
  localStorage.clear();
  shell?.remove();
  shell = null;
  vi.useRealTimers();
});

describe('dictionary groups', () => {
  it.each([
    ['ru', 'auto', 'auto', ['ru-RU', 'uk-UA'], ['en-US', 'en-GB']],
    ['ja', 'auto', 'auto', ['ru-RU', 'uk-UA'], ['en-US', 'en-GB']],
    ['zh', 'auto', 'auto', ['ru-RU', 'uk-UA'], ['en-US', 'en-GB']],
    ['uk', 'auto', 'auto', ['uk-UA', 'ru-RU'], ['en-US', 'en-GB']],
    ['en', 'auto', 'auto', ['ru-RU', 'uk-UA'], ['en-US', 'en-GB']],
    ['de', 'auto', 'auto', ['ru-RU', 'uk-UA'], ['de-DE', 'en-US']],
    ['es', 'auto', 'auto', ['ru-RU', 'uk-UA'], ['es-ES', 'en-US']],
    ['fr', 'auto', 'auto', ['ru-RU', 'uk-UA'], ['fr-FR', 'en-US']],
    ['de', 'auto', 'fr-FR', ['ru-RU', 'uk-UA'], ['fr-FR', 'de-DE', 'en-US']],
    ['en', 'auto', 'en-GB', ['ru-RU', 'uk-UA'], ['en-GB', 'en-US']],
    ['ru', 'uk-UA', 'auto', ['uk-UA', 'ru-RU'], ['en-US', 'en-GB']],
    ['uk', 'ru-RU', 'es-ES', ['ru-RU', 'uk-UA'], ['es-ES', 'en-US', 'en-GB']],
  ])('%s with %s / %s', (language, spellCyrillic, spellLatin, cyrillic, latin) => {
    setup(language, { spellCyrillic, spellLatin });
    expect(spellLanguageGroups()).toEqual({ cyrillic, latin });
  });

  it.each([
    ['ru', 'auto', 'їжак', ['uk-UA', 'ru-RU']],
    ['ru', 'ru-RU', 'їжак', ['ru-RU', 'uk-UA']],
    ['ru', 'auto', 'ёжик', ['ru-RU', 'uk-UA']],
    ['de', 'auto', 'Straße', ['de-DE', 'en-US']],
    ['ru', 'auto', '12345', []],
  ])('a word in %s with %s: %s', (language, spellCyrillic, word, tags) => {
    setup(language, { spellCyrillic });
    expect(spellLanguagesForWord(word)).toEqual(tags);
  });
});

describe('the word for suggestions', () => {
  it.each([
    ['teh cat', 1, 1, { word: 'teh', start: 0, end: 3 }],
    ['teh cat', 3, 3, { word: 'teh', start: 0, end: 3 }],
    ["say 'don't'", 6, 6, { word: "don't", start: 5, end: 10 }],
    ['a -кто-то- b', 5, 5, { word: 'кто-то', start: 3, end: 9 }],
    ['a b', 1, 1, null],
    ['teh cat', 0, 7, null],
    ['teh cat', 4, 7, { word: 'cat', start: 4, end: 7 }],
    ['tehh', 0, 1, null],
    ['x'.repeat(65), 3, 3, null],
    ['x'.repeat(64), 3, 3, { word: 'x'.repeat(64), start: 0, end: 64 }],
  ])('%j at %i..%i', (text, start, end, expected) => {
    expect(findSpellWord(text, start, end)).toEqual(expected);
  });
});

describe('ranges never underlined', () => {
  it.each([
    ['teh cat', 0, 3, true],
    ['@teh', 1, 4, false],
    ['#teh', 1, 4, false],
    [':teh', 1, 4, false],
    ['/teh', 1, 4, false],
    ['a.teh', 2, 5, false],
    ['_teh', 1, 4, false],
    ['teh: x', 0, 3, false],
    ['teh_x', 0, 3, false],
    ['teh@x', 0, 3, false],
    ['see https://teh.x now', 12, 15, false],
    ['HTTP://TEH.X', 7, 10, false],
    ['www.teh', 4, 7, false],
    ['<:teh:1>', 2, 5, false],
    ['mail teh.user@host', 5, 8, false],
    ['a teh, b', 2, 5, true],
  ])('%j %i..%i eligible: %s', (text, start, end, eligible) => {
    expect(isSpellRangeEligible(text, start, end)).toBe(eligible);
  });
});

describe('the desktop preference record', () => {
  it.each([
    [{ idleTimeoutMinutes: '15' }, { idleTimeoutMinutes: 15 }],
    [{ idleTimeoutMinutes: 20 }, { idleTimeoutMinutes: 10 }],
    [{ idleTimeoutMinutes: 0 }, { idleTimeoutMinutes: 0 }],
    [{ idleTimeoutMinutes: ' ' }, { idleTimeoutMinutes: 10 }],
    [{ crashReports: 'false' }, { crashReports: true }],
    [{ crashReports: false, spellcheck: 0 }, { crashReports: false, spellcheck: true }],
    [{ spellCyrillic: 'be-BY', spellLatin: 'fr-FR' }, { spellCyrillic: 'auto', spellLatin: 'fr-FR' }],
  ])('%j reads as %j', (stored, expected) => {
    localStorage.setItem(DESKTOP_PREFS_KEY, JSON.stringify(stored));
    expect(loadDesktopPrefs()).toMatchObject(expected);
  });

  it.each(['{', '[1]', 'null', '"x"'])('%s reads as the defaults', (stored) => {
    localStorage.setItem(DESKTOP_PREFS_KEY, stored);
    expect(loadDesktopPrefs()).toEqual({ spellcheck: true, idleTimeoutMinutes: 10, crashReports: true, spellCyrillic: 'auto', spellLatin: 'auto' });
  });
});

describe('calls to the shell', () => {
  beforeEach(() => setup('ru'));

  it('asks nothing in a browser, for blank text, or with spell checking off', async () => {
    expect(await checkSpelling('teh')).toEqual([]);
    shell = installFakeShell();
    shell.handle('spell_check_text', () => [{ start: 0, length: 3 }]);
    expect(await checkSpelling(' \n ')).toEqual([]);
    localStorage.setItem(DESKTOP_PREFS_KEY, JSON.stringify({ spellcheck: false }));
    expect(await checkSpelling('teh')).toEqual([]);
    expect(shell.calls.filter((c) => c.cmd === 'spell_check_text')).toEqual([]);
  });

  it('sends the untrimmed text with both groups and reads a failure as no errors', async () => {
    shell = installFakeShell();
    shell.handle('spell_check_text', () => [{ start: 1, length: 3 }]);
    expect(await checkSpelling(' teh')).toEqual([{ start: 1, length: 3 }]);
    expect(shell.calls.at(-1)).toEqual({
      cmd: 'spell_check_text',
      args: { text: ' teh', cyrillic: ['ru-RU', 'uk-UA'], latin: ['en-US', 'en-GB'] },
    });
    shell.handle('spell_check_text', () => {
      throw new Error('down');
    });
    expect(await checkSpelling('teh')).toEqual([]);
  });

  it('gives up on suggestions after 1500 ms and drops answers that are not misspellings', async () => {
    shell = installFakeShell();
    shell.handle('spell_suggest', () => ({ misspelled: true, suggestions: ['the'], language: 'en-US' }));
    expect(await requestSpellSuggestions({ word: 'teh', start: 0, end: 3 })).toEqual({
      word: 'teh', start: 0, end: 3, language: 'en-US', suggestions: ['the'],
    });
    shell.handle('spell_suggest', () => ({ misspelled: false, suggestions: [], language: 'en-US' }));
    expect(await requestSpellSuggestions({ word: 'the', start: 0, end: 3 })).toBeNull();
    shell.handle('spell_suggest', () => ({ misspelled: true, suggestions: ['x'], language: '' }));
    expect(await requestSpellSuggestions({ word: 'teh', start: 0, end: 3 })).toBeNull();

    vi.useFakeTimers();
    shell.handle('spell_suggest', () => new Promise(() => {}));
    const late = requestSpellSuggestions({ word: 'teh', start: 0, end: 3 });
    await vi.advanceTimersByTimeAsync(1500);
    expect(await late).toBeNull();
  });
});

describe('the message box highlighter', () => {
  // A page typed in has loaded the shell's command interface; loading it takes real time, which the
  // fake clock below cannot hasten.
  beforeAll(() => import('../native/core'));
  const added: AbstractRange[] = [];
  beforeEach(() => {
    setup('ru');
    added.length = 0;
    resetSpellingHighlightForTests();
    class FakeHighlight {
      add(range: AbstractRange) {
        added.push(range);
      }
      delete(range: AbstractRange) {
        added.splice(added.indexOf(range), 1);
      }
    }
    vi.stubGlobal('Highlight', FakeHighlight);
    vi.stubGlobal('CSS', { highlights: new Map() });
  });
  afterEach(() => vi.unstubAllGlobals());

  function host(overrides: Partial<SpellHighlightHost>): SpellHighlightHost {
    return {
      alive: () => true,
      enabled: () => true,
      composing: () => false,
      text: () => 'teh cat @teh',
      focused: () => true,
      caret: () => null,
      range: (start, end) => ({ start, end }) as unknown as AbstractRange,
      ...overrides,
    };
  }

  it('skips the word at the caret and ineligible ranges, and clears when told', async () => {
    vi.useFakeTimers();
    shell = installFakeShell();
    shell.handle('spell_check_text', () => [{ start: 0, length: 3 }, { start: 4, length: 3 }, { start: 9, length: 3 }]);
    // The box is repainted whole whenever underlines appear or go, and only then.
    const repaint = vi.fn();
    const highlighter = createSpellHighlighter(host({ caret: () => 7, repaint }));
    highlighter.schedule(400);
    await vi.advanceTimersByTimeAsync(399);
    expect(added).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(added).toEqual([{ start: 0, end: 3 }]);
    expect(repaint).toHaveBeenCalledTimes(1);
    highlighter.stop();
    expect(added).toEqual([]);
    expect(repaint).toHaveBeenCalledTimes(2);
    highlighter.stop();
    shell.handle('spell_check_text', () => []);
    highlighter.schedule(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(repaint).toHaveBeenCalledTimes(2);
  });

  it('drops an answer for text that changed meanwhile', async () => {
    shell = installFakeShell();
    let text = 'teh';
    let answer: (value: unknown) => void = () => {};
    shell.handle('spell_check_text', () => new Promise((resolve) => (answer = resolve)));
    const highlighter = createSpellHighlighter(host({ text: () => text }));
    vi.useFakeTimers();
    highlighter.schedule(0);
    await vi.advanceTimersByTimeAsync(0);
    text = 'tehh';
    answer([{ start: 0, length: 3 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(added).toEqual([]);
  });
});
