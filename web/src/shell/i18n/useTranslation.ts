// The translation lookup: the current language's dictionary with English under every missing key
// (Russian for Russian), further languages loaded on first use and cached in local storage.
import { useEffect, useSyncExternalStore } from 'react';
import { SETTINGS_CHANGED_EVENT, SETTINGS_KEY, loadSettings } from '../core/settings';
import { localGet, localRemove, localSet } from '../core/storage';
import { defaultSources, type Dictionary, type DictionarySources, type Translations } from './dictionaries';
import {
  DEFAULT_LANGUAGE,
  REMOTE_LANGUAGES,
  isKnownLanguage,
  isRemoteLanguage,
  type BuiltInLanguage,
  type RemoteLanguage,
} from './languages';
import { isRecord } from '../core/isRecord';

export type { Dictionary, Translations };
export { isRemoteLanguage };

export const LANGUAGE_CHANGE_EVENT = 'languageChange';
export const I18N_CACHE_PREFIX = 'tuvimo_i18n_cache_';
const CACHE_FORMAT = 2;

let sources: DictionarySources = defaultSources;
const builtIn: Partial<Record<BuiltInLanguage, Translations>> = { ru: sources.ru, en: sources.en };
const builtInLoading = new Map<BuiltInLanguage, Promise<void>>();
const loaded = new Map<RemoteLanguage, Translations>();
const loading = new Map<RemoteLanguage, Promise<Translations>>();
// Languages whose module failed: English stands in for them, but they do not count as downloaded
// and an explicit load tries the module again.
const standIns = new Set<RemoteLanguage>();
const moduleOverrides = new Map<RemoteLanguage, () => Promise<unknown>>();
let mergeMemo = new WeakMap<object, WeakMap<object, Translations>>();
let cachesRestored = false;

// Before its own dictionary has arrived a language shows the other built-in one, so nothing reads
// a missing tree; the start of every window waits for the one it needs (`loadDictionaries`).
const EMPTY: Translations = {};
function builtInOrOther(code: BuiltInLanguage): Translations {
  return builtIn[code] ?? builtIn[code === 'ru' ? 'en' : 'ru'] ?? EMPTY;
}

function fallbackFor(language: string): Translations {
  return builtInOrOther(language === 'ru' ? 'ru' : 'en');
}

function loadBuiltIn(code: BuiltInLanguage): Promise<void> {
  if (builtIn[code]) return Promise.resolve();
  let pending = builtInLoading.get(code);
  if (!pending) {
    const load = sources.loadBuiltIn;
    pending = (load ? load(code) : Promise.reject(new Error(`No dictionary for ${code}`))).then((t) => {
      builtIn[code] = t;
      if (code === 'en') restoreCaches();
    });
    pending.finally(() => builtInLoading.delete(code)).catch(() => {});
    builtInLoading.set(code, pending);
  }
  return pending;
}

/** Fetches the dictionaries a language needs (its own, or English under a further language). */
export function loadDictionaries(language: string = getCurrentLanguage()): Promise<void> {
  return loadBuiltIn(language === 'ru' || !isKnownLanguage(language) ? 'ru' : 'en');
}

/** Lays a dictionary over its fallback: missing or null entries show the fallback's. */
export function mergeTranslations(dict: unknown, fallback: unknown): unknown {
  if (Array.isArray(fallback) || Array.isArray(dict)) {
    if (Array.isArray(dict) && dict.length > 0) return dict;
    if (Array.isArray(fallback) && fallback.length > 0) return fallback;
    return dict ?? fallback;
  }
  if (isRecord(dict)) {
    if (!isRecord(fallback)) return dict;
    const out: Record<string, unknown> = { ...fallback };
    for (const [key, value] of Object.entries(dict)) {
      if (value !== null && value !== undefined) out[key] = mergeTranslations(value, fallback[key]);
    }
    return out;
  }
  return dict === null || dict === undefined ? fallback : dict;
}

function memoMerge(dict: Translations, fallback: Translations): Translations {
  let byFallback = mergeMemo.get(dict);
  if (!byFallback) mergeMemo.set(dict, (byFallback = new WeakMap()));
  let merged = byFallback.get(fallback);
  if (!merged) byFallback.set(fallback, (merged = mergeTranslations(dict, fallback) as Translations));
  return merged;
}

function hasShapeOf(t: unknown, fallback: unknown): boolean {
  if (Array.isArray(fallback)) return Array.isArray(t);
  if (isRecord(fallback)) return isRecord(t) && Object.keys(fallback).every((key) => hasShapeOf(t[key], fallback[key]));
  return t !== null && t !== undefined;
}

function hasDamagedText(value: unknown): boolean {
  if (typeof value === 'string') return value.includes('??') || value.includes('\uFFFD');
  if (Array.isArray(value)) return value.some(hasDamagedText);
  if (isRecord(value)) return Object.values(value).some(hasDamagedText);
  return false;
}

/** Whether a cache entry's text may serve a language. */
export function isValidCacheEntry(raw: string, fallback: Translations): Translations | null {
  try {
    const entry: unknown = JSON.parse(raw);
    if (!isRecord(entry) || entry.format !== CACHE_FORMAT) return null;
    if (!hasShapeOf(entry.t, fallback) || hasDamagedText(entry.t)) return null;
    return entry.t as Translations;
  } catch {
    return null;
  }
}

// The cached further languages are checked against English, so they are read once it is here.
function restoreCaches(): void {
  if (cachesRestored || !builtIn.en) return;
  cachesRestored = true;
  for (const code of REMOTE_LANGUAGES) {
    try {
      const raw = localGet(I18N_CACHE_PREFIX + code);
      if (raw === null) continue;
      const t = isValidCacheEntry(raw, fallbackFor(code));
      if (t) loaded.set(code, t);
      else localRemove(I18N_CACHE_PREFIX + code);
    } catch {
      // A broken entry is simply not used.
    }
  }
}

restoreCaches();

/**
 * Reads the cached further languages now. They are checked against English, which a Russian
 * window has not fetched; the language list needs them to tell which languages are downloaded.
 */
export function restoreCachedDictionaries(): Promise<void> {
  return loadBuiltIn('en').then(restoreCaches);
}

/** Replaces the dictionary sources and forgets everything loaded (tests). */
export function configureDictionarySources(next: DictionarySources): void {
  sources = next;
  builtIn.ru = next.ru;
  builtIn.en = next.en;
  builtInLoading.clear();
  loaded.clear();
  loading.clear();
  standIns.clear();
  mergeMemo = new WeakMap();
  snapshot = null;
  cachesRestored = false;
  restoreCaches();
}

export function getCurrentLanguage(): string {
  const language = loadSettings().language;
  return typeof language === 'string' && language ? language : DEFAULT_LANGUAGE;
}

export function getCachedTranslation(language: string): Translations | null {
  return isRemoteLanguage(language) && !standIns.has(language) ? (loaded.get(language) ?? null) : null;
}

/** The current dictionary. Each has the built-in shape: further languages are laid over English. */
export function getTranslations(language: string = getCurrentLanguage()): Dictionary {
  return lookupTranslations(language) as Dictionary;
}

function lookupTranslations(language: string): Translations {
  if (isRemoteLanguage(language)) {
    const dict = loaded.get(language);
    return dict && builtIn.en ? memoMerge(dict, builtIn.en) : builtInOrOther('en');
  }
  if (language === 'en') return builtInOrOther('en');
  return builtInOrOther('ru');
}

export function loadRemoteTranslations(language: string): Promise<Translations> {
  if (!isRemoteLanguage(language)) return Promise.reject(new Error(`Not a remote language: ${language}`));
  const inMemory = loaded.get(language);
  if (inMemory && !standIns.has(language)) return Promise.resolve(inMemory);
  const pending = loading.get(language);
  if (pending) return pending;

  const load = (async () => {
    let merged: Translations;
    let persist = true;
    await loadBuiltIn('en').catch(() => {});
    // English's arrival reads the cache, which may hold this language already.
    const restored = loaded.get(language);
    if (restored && !standIns.has(language)) return restored;
    try {
      const override = moduleOverrides.get(language);
      const exported = await (override ? override() : sources.loadRemote(language));
      if (!isRecord(exported)) throw new Error(`Dictionary module for ${language} exports no dictionary`);
      if (!builtIn.en) throw new Error('English is not available');
      merged = mergeTranslations(exported, builtIn.en) as Translations;
    } catch {
      const fallback = builtIn.en;
      if (!fallback) throw new Error(`Translations for ${language} not available`);
      // English stands in for this session only, so the next start tries the module again.
      merged = mergeTranslations(fallback, fallback) as Translations;
      persist = false;
    }
    loaded.set(language, merged);
    if (persist) standIns.delete(language);
    else standIns.add(language);
    if (persist) localSet(I18N_CACHE_PREFIX + language, JSON.stringify({ format: CACHE_FORMAT, t: merged }));
    return merged;
  })();
  loading.set(language, load);
  return load.finally(() => {
    loading.delete(language);
  }).then((merged) => {
    window.dispatchEvent(new Event(LANGUAGE_CHANGE_EVENT));
    return merged;
  });
}

/** Test control: a further language's module comes from here instead (null: the built one). */
export function overrideRemoteModule(language: RemoteLanguage, load: (() => Promise<unknown>) | null): void {
  if (load) moduleOverrides.set(language, load);
  else moduleOverrides.delete(language);
}

/** Fills "{name}" placeholders, the first occurrence of each, in the order of the map. */
export function formatTranslation(text: unknown, values: Record<string, unknown> = {}): string {
  if (typeof text !== 'string') return '';
  let out = text;
  for (const [name, value] of Object.entries(values)) out = out.replace(`{${name}}`, () => String(value));
  return out;
}

/** The language for the very first paint: read from the stored settings without repairing them. */
export function readBootLanguage(): string {
  if (typeof window === 'undefined') return DEFAULT_LANGUAGE;
  const raw = localGet(SETTINGS_KEY);
  if (!raw) return DEFAULT_LANGUAGE;
  try {
    const parsed: unknown = JSON.parse(raw);
    const language = isRecord(parsed) ? parsed.language : undefined;
    return isKnownLanguage(language) ? language : DEFAULT_LANGUAGE;
  } catch {
    return DEFAULT_LANGUAGE;
  }
}

export function applyDocumentLanguage(language: string = readBootLanguage()): void {
  if (typeof document !== 'undefined') document.documentElement.lang = language;
}

export function notifyLanguageChange(): void {
  applyDocumentLanguage();
  window.dispatchEvent(new Event(LANGUAGE_CHANGE_EVENT));
}

export interface TranslationSnapshot {
  t: Dictionary;
  language: string;
  format: typeof formatTranslation;
}

let snapshot: TranslationSnapshot | null = null;
const subscribers = new Set<() => void>();
const WATCHED_EVENTS = [LANGUAGE_CHANGE_EVENT, SETTINGS_CHANGED_EVENT, 'storage', 'focus'];

function currentSnapshot(): TranslationSnapshot {
  // Only while someone subscribes do the events keep the snapshot current: the first render after
  // the last one left reads the language again, which may have changed meanwhile.
  if (!snapshot || subscribers.size === 0) {
    const language = getCurrentLanguage();
    const t = getTranslations(language);
    if (snapshot?.language !== language || snapshot.t !== t) snapshot = { t, language, format: formatTranslation };
  }
  return snapshot;
}

function refresh(): void {
  const language = getCurrentLanguage();
  const needed: BuiltInLanguage = language === 'ru' || !isKnownLanguage(language) ? 'ru' : 'en';
  if (!builtIn[needed]) loadDictionaries(language).then(refresh, () => {});
  const t = getTranslations(language);
  const now = currentSnapshot();
  if (now.language === language && now.t === t) return;
  snapshot = { t, language, format: formatTranslation };
  applyDocumentLanguage(language);
  for (const notify of subscribers) notify();
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  if (subscribers.size === 1) {
    for (const name of WATCHED_EVENTS) window.addEventListener(name, refresh);
    refresh();
  }
  return () => {
    subscribers.delete(notify);
    if (subscribers.size === 0) for (const name of WATCHED_EVENTS) window.removeEventListener(name, refresh);
  };
}

export function useTranslation(): TranslationSnapshot {
  const current = useSyncExternalStore(subscribe, currentSnapshot, currentSnapshot);
  const { language } = current;
  useEffect(() => {
    if (!isRemoteLanguage(language) || loaded.has(language)) return;
    loadRemoteTranslations(language).then(refresh, () => {});
  }, [language]);
  return current;
}

/** The texts outside React: the current dictionary. */
export function translate(): Dictionary {
  return getTranslations();
}
