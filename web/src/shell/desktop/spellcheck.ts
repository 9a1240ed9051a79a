// Spell checking through the shell's dictionaries: which dictionaries, checks of the message
// box's text, the word under the caret and its suggestions, the user's own words. Outside the
// desktop shell the message box keeps the browser's own spell checking.
import { invokeCommand } from '../bridge/invoke';
import { hasDesktopShellFeatures } from '../bridge/platform';
import {
  CYRILLIC_SPELL_LANGUAGES,
  LATIN_SPELL_LANGUAGES,
  loadDesktopPrefs,
} from '../core/desktopPrefs';
import { getCurrentLanguage } from '../i18n';

export const SPELL_LANGUAGE_NAMES: Record<string, string> = {
  'ru-RU': 'Русский',
  'uk-UA': 'Українська',
  'en-US': 'English (US)',
  'en-GB': 'English (UK)',
  'de-DE': 'Deutsch',
  'es-ES': 'Español',
  'fr-FR': 'Français',
};
export const ALL_SPELL_LANGUAGES: readonly string[] = [...CYRILLIC_SPELL_LANGUAGES, ...LATIN_SPELL_LANGUAGES];

export const LATIN_SPELL_TAG_BY_LANGUAGE: Record<string, string> = { en: 'en-US', de: 'de-DE', es: 'es-ES', fr: 'fr-FR' };
export const SPELL_HIGHLIGHT_NAME = 'tuvimo-spelling';
export const SPELL_SUGGEST_TIMEOUT_MS = 1500;
export const SPELL_DELAY_INPUT_MS = 250;
export const SPELL_DELAY_CARET_MS = 400;
const MIN_WORD = 2;
const MAX_WORD = 64;

export interface SpellRange {
  start: number;
  length: number;
}
export interface SpellWord {
  word: string;
  start: number;
  end: number;
}
export interface SpellSuggestionState extends SpellWord {
  language: string;
  suggestions: string[];
}

export function isSpellcheckEnabled(): boolean {
  return loadDesktopPrefs().spellcheck;
}

/** The shell's dictionaries are used: inside the desktop shell with spell checking on. */
export function isNativeSpellcheckActive(): boolean {
  return hasDesktopShellFeatures() && isSpellcheckEnabled();
}

function preferSpellLanguage(choice: string, defaults: string[]): string[] {
  return choice === 'auto' ? defaults : [choice, ...defaults.filter((tag) => tag !== choice)];
}

export function spellLanguageGroups(): { cyrillic: string[]; latin: string[] } {
  const language = getCurrentLanguage();
  const prefs = loadDesktopPrefs();
  const cyrillic = language === 'uk' ? ['uk-UA', 'ru-RU'] : ['ru-RU', 'uk-UA'];
  const own = LATIN_SPELL_TAG_BY_LANGUAGE[language];
  const latin = own && own !== 'en-US' ? [own, 'en-US'] : ['en-US', 'en-GB'];
  return {
    cyrillic: preferSpellLanguage(prefs.spellCyrillic, cyrillic),
    latin: preferSpellLanguage(prefs.spellLatin, latin),
  };
}

export function spellLanguagesForWord(word: string): string[] {
  const { cyrillic, latin } = spellLanguageGroups();
  if (/\p{Script=Cyrillic}/u.test(word)) {
    if (/[іїєґІЇЄҐ]/u.test(word) && loadDesktopPrefs().spellCyrillic === 'auto') {
      return ['uk-UA', ...cyrillic.filter((tag) => tag !== 'uk-UA')];
    }
    return cyrillic;
  }
  if (/\p{Script=Latin}/u.test(word)) return latin;
  return [];
}

function isRangeList(value: unknown): value is SpellRange[] {
  return (
    Array.isArray(value) &&
    value.every((r) => r && typeof r === 'object' && Number.isInteger(r.start) && Number.isInteger(r.length))
  );
}

/** The misspelt ranges of a text; [] without native checking and on any failure. */
export async function checkSpelling(text: string): Promise<SpellRange[]> {
  if (text.trim() === '' || !isNativeSpellcheckActive()) return [];
  try {
    const reply = await invokeCommand<unknown>('spell_check_text', { text, ...spellLanguageGroups() });
    return isRangeList(reply) ? reply : [];
  } catch {
    return [];
  }
}

const WORD_CHAR = /[\p{L}\p{M}'’-]/u;
const EDGE_JOINERS = /^['’-]+|['’-]+$/gu;

export function findSpellWord(text: string, selectionStart: number, selectionEnd: number): SpellWord | null {
  if (selectionStart !== selectionEnd) {
    const start = Math.min(selectionStart, selectionEnd);
    const end = Math.max(selectionStart, selectionEnd);
    const word = text.slice(start, end);
    if (word.length < MIN_WORD || word.length > MAX_WORD) return null;
    return /^[\p{L}\p{M}'’-]+$/u.test(word) ? { word, start, end } : null;
  }
  let start = selectionStart;
  let end = selectionStart;
  while (start > 0 && WORD_CHAR.test(text[start - 1]!)) start -= 1;
  while (end < text.length && WORD_CHAR.test(text[end]!)) end += 1;
  const raw = text.slice(start, end);
  const word = raw.replace(EDGE_JOINERS, '');
  if (word.length < MIN_WORD || word.length > MAX_WORD) return null;
  const lead = raw.length - raw.replace(/^['’-]+/u, '').length;
  return { word, start: start + lead, end: start + lead + word.length };
}

export async function requestSpellSuggestions(at: SpellWord): Promise<SpellSuggestionState | null> {
  const languages = spellLanguagesForWord(at.word);
  if (languages.length === 0 || !isNativeSpellcheckActive()) return null;
  try {
    const reply = await Promise.race([
      invokeCommand<unknown>('spell_suggest', { word: at.word, languages }),
      new Promise<null>((resolve) => setTimeout(() => resolve(null), SPELL_SUGGEST_TIMEOUT_MS)),
    ]);
    if (!reply || typeof reply !== 'object') return null;
    const r = reply as { misspelled?: unknown; suggestions?: unknown; language?: unknown };
    if (r.misspelled !== true || typeof r.language !== 'string' || r.language === '') return null;
    const suggestions = Array.isArray(r.suggestions) ? r.suggestions.filter((s): s is string => typeof s === 'string') : [];
    return { ...at, language: r.language, suggestions };
  } catch {
    return null;
  }
}

export async function addWordToDictionary(word: string, language: string): Promise<void> {
  try {
    await invokeCommand('spell_add_word', { word, language });
  } catch (error) {
    console.warn('[Spellcheck] Не удалось добавить слово в словарь:', error);
  }
}

/** The tags among `tags` that have a dictionary; null outside the desktop shell or on failure. */
export async function fetchAvailableSpellLanguages(tags: readonly string[]): Promise<string[] | null> {
  if (!hasDesktopShellFeatures()) return null;
  try {
    const reply = await invokeCommand<unknown>('spell_languages', { languages: tags });
    return Array.isArray(reply) ? reply.filter((tag): tag is string => typeof tag === 'string') : null;
  } catch {
    return null;
  }
}

interface HighlightLike {
  add(range: AbstractRange): unknown;
  delete(range: AbstractRange): unknown;
}
let sharedHighlight: HighlightLike | null | undefined;

/** The document's "tuvimo-spelling" highlight; null where the browser has no custom highlights. */
export function getSpellingHighlight(): HighlightLike | null {
  if (sharedHighlight !== undefined) return sharedHighlight;
  const g = globalThis as unknown as {
    Highlight?: new () => HighlightLike;
    CSS?: { highlights?: { set(name: string, h: HighlightLike): unknown } };
  };
  if (typeof g.Highlight !== 'function' || !g.CSS?.highlights) {
    sharedHighlight = null;
    return null;
  }
  sharedHighlight = new g.Highlight();
  g.CSS.highlights.set(SPELL_HIGHLIGHT_NAME, sharedHighlight);
  return sharedHighlight;
}

const TOKEN_MARKS = ['http://', 'https://', 'www.', '<:', '@'];

/** Mentions, channels, emoji codes, links and paths are never underlined. */
export function isSpellRangeEligible(text: string, start: number, end: number): boolean {
  const before = start > 0 ? text[start - 1]! : '';
  if (before !== '' && '@#:/._'.includes(before)) return false;
  const after = text[end] ?? '';
  if (after !== '' && ':_@'.includes(after)) return false;
  const tokenStart = text.lastIndexOf(' ', start - 1) + 1;
  const space = text.indexOf(' ', end);
  const token = text.slice(tokenStart, space < 0 ? text.length : space).toLowerCase();
  return !TOKEN_MARKS.some((mark) => token.includes(mark));
}

/** What a message box lends its spell highlighter. */
export interface SpellHighlightHost {
  /** False once the box is gone. */
  alive(): boolean;
  enabled(): boolean;
  composing(): boolean;
  text(): string;
  focused(): boolean;
  /** The caret when the selection is collapsed, else null. */
  caret(): number | null;
  range(start: number, end: number): AbstractRange | null;
  /**
   * Repaints the box whole. The shell's engine repaints only the words' own boxes when a
   * highlight changes, which leaves all but the top row of a wavy underline (it hangs below the
   * text) unpainted when it appears and unerased when it goes.
   */
  repaint?(): void;
}

export interface SpellHighlighter {
  schedule(delay?: number): void;
  clear(): void;
  /** Cancels the timer and clears: the box turned it off or went away. */
  stop(): void;
}

export function createSpellHighlighter(host: SpellHighlightHost): SpellHighlighter {
  let ranges: AbstractRange[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let counter = 0;
  const clear = () => {
    const highlight = sharedHighlight ?? null;
    for (const range of ranges) highlight?.delete(range);
    if (ranges.length > 0 && highlight) host.repaint?.();
    ranges = [];
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const run = async () => {
    timer = null;
    if (!host.alive() || host.composing()) return;
    const text = host.text();
    const mine = ++counter;
    const found = await checkSpelling(text);
    if (!host.alive() || mine !== counter || host.text() !== text) return;
    clear();
    const highlight = getSpellingHighlight();
    if (!highlight) return;
    const caret = host.focused() ? host.caret() : null;
    for (const { start, length } of found) {
      const end = start + length;
      if (caret !== null && caret >= start && caret <= end) continue;
      if (!isSpellRangeEligible(text, start, end)) continue;
      const range = host.range(start, end);
      if (!range) continue;
      highlight.add(range);
      ranges.push(range);
    }
    if (ranges.length > 0) host.repaint?.();
  };
  return {
    schedule(delay = SPELL_DELAY_INPUT_MS) {
      cancel();
      if (!host.enabled()) {
        clear();
        return;
      }
      timer = setTimeout(() => void run(), delay);
    },
    clear,
    stop() {
      cancel();
      counter += 1;
      clear();
    },
  };
}

/** For tests: forget the shared highlight. */
export function resetSpellingHighlightForTests(): void {
  sharedHighlight = undefined;
}
