#!/usr/bin/env node
// Checks the eight interface dictionaries against English. The translation cache drops any
// loaded dictionary that lacks a key of its fallback or carries "??", and a key a language lacks
// shows in English, so a drift between the files would silently show English (or throw away a
// downloaded language); this check stops that at build time. It also catches text in the wrong
// language and blocks copied from English.
//
// Usage: node scripts/check-dictionaries.mjs [--all] [--dir DIR]
// Checks DIR (default src/locales): ru.json and en.json always, each further language whose
// <code>.json is there. A further language not there yet is listed as not present; --all makes
// it a problem.

import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const BUILT_IN_LANGUAGES = ['ru', 'en'];
export const REMOTE_LANGUAGES = ['uk', 'de', 'fr', 'es', 'zh', 'ja'];

/** The only leaves that are lists instead of texts. */
export const LIST_LEAVES = new Set(['settings.settingsSearchEntries']);

/**
 * Lists of texts each language makes as long as it likes: a join greeting is picked from its
 * language's list by the message id, so the lists are not entry-for-entry translations.
 */
export const TEXT_LIST_LEAVES = new Set(['messages.joinPhrases']);

/** A language may keep this many texts of more than three characters equal to English. */
export const MAX_TEXTS_EQUAL_TO_ENGLISH = 120;

/** Rows every further dictionary carries word for word. */
export const TELLING_ROWS = {
  'settings.languageBuiltIn': { uk: 'Вбудовано', de: 'Integriert', fr: 'Intégré', es: 'Integrado', zh: '内置', ja: '組み込み' },
  'settings.languageDownloaded': { uk: 'Завантажено', de: 'Heruntergeladen', fr: 'Téléchargé', es: 'Descargado', zh: '已下载', ja: 'ダウンロード済み' },
  'settings.downloadLanguage': { uk: 'Завантажити', de: 'Herunterladen', fr: 'Télécharger', es: 'Descargar', zh: '下载', ja: 'ダウンロード' },
  'common.loading': { uk: 'Завантаження...', de: 'Lädt...', fr: 'Chargement...', es: 'Cargando...', zh: '加载中...', ja: '読み込み中...' },
  'app.uploaderTooLarge': {
    uk: 'Розмір файлу перевищує {value}MB',
    de: 'Dateigröße überschreitet {value}MB',
    fr: 'La taille du fichier dépasse {value} Mo',
    es: 'El tamaño del archivo supera {value}MB',
    zh: '文件大小超过 {value}MB',
    ja: 'ファイルサイズが {value}MB を超えています',
  },
};

/** The German theme entry, the example of a translated search entry. */
export const GERMAN_THEME_ENTRY = {
  id: 'appearance-theme',
  keywords: ['theme', 'dark', 'light', 'system', 'Theme', 'dunkel', 'hell'],
  breadcrumb: 'Anwendung -> Darstellung -> Design',
};

const SEARCH_ENTRY_FIELDS = ['id', 'sectionId', 'title', 'description', 'keywords', 'breadcrumb', 'cardId', 'mediaTab'];
const SEARCH_ENTRY_REQUIRED = ['id', 'sectionId', 'title', 'keywords', 'breadcrumb'];
/** Fields that must be the same in every language, entry by entry. */
const SEARCH_ENTRY_FIXED = ['sectionId', 'cardId', 'mediaTab'];
/** Fields a language translates. */
const SEARCH_ENTRY_TEXTS = ['title', 'description', 'breadcrumb'];
const MEDIA_TABS = new Set(['activity', 'audio', 'video', 'streaming']);
const BREADCRUMB_SEPARATOR = ' -> ';

// "{name}" placeholders, plus the positional "%s" a few expression-pack texts use.
const PLACEHOLDER = /\{[A-Za-z0-9_]+\}|%s/g;
const CYRILLIC = /[\u0400-\u04FF]/u;
const RUSSIAN_ONLY_LETTERS = /[ыэъёЫЭЪЁ]/u;
const KANA = /[\u3040-\u30FF]/u;
const KANA_OR_KANJI = /[\u3040-\u30FF\u31F0-\u31FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF66-\uFF9F]/u;

function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function kindOf(value) {
  if (Array.isArray(value)) return 'a list';
  if (isRecord(value)) return 'a group';
  if (typeof value === 'string') return 'a text';
  return value === null ? 'null' : `a ${typeof value}`;
}

/** Leaf paths of a dictionary tree in document order, mapped to their values. */
function collectLeaves(tree, prefix, out, problems, lang) {
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (isRecord(value)) {
      if (Object.keys(value).length === 0) problems.push(`${lang}: ${path} is an empty group`);
      collectLeaves(value, path, out, problems, lang);
    } else {
      out.set(path, value);
    }
  }
  return out;
}

/** Problems of one text, or an empty list. */
function textProblems(text) {
  const found = [];
  if (text.trim() === '') found.push('is empty');
  if (text.includes('??')) found.push('contains "??"');
  if (text.includes('\uFFFD')) found.push('contains the replacement character U+FFFD');
  return found;
}

/** Text in another language's script: Russian letters in Ukrainian, kana in Chinese, Cyrillic elsewhere. */
function scriptProblems(lang, text) {
  if (lang === 'uk') {
    const letter = text.match(RUSSIAN_ONLY_LETTERS);
    return letter ? [`contains "${letter[0]}", which Ukrainian does not write`] : [];
  }
  if (lang === 'ru') return [];
  const found = [];
  const cyrillic = text.match(CYRILLIC);
  if (cyrillic) found.push(`contains the Cyrillic "${cyrillic[0]}"`);
  if (lang === 'zh') {
    const kana = text.match(KANA);
    if (kana) found.push(`contains the kana "${kana[0]}", which Chinese does not write`);
  }
  return found;
}

function placeholders(text) {
  return (text.match(PLACEHOLDER) ?? []).sort();
}

function sameList(a, b) {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

const quoted = (value) => (typeof value === 'string' ? `"${value}"` : String(value));

/** The record-level rules of one language's search entries. */
function checkSearchEntryRecords(lang, path, list, problems) {
  list.forEach((entry, i) => {
    const at = `${lang}: ${path}[${i}]`;
    if (!isRecord(entry)) {
      problems.push(`${at} is not a record`);
      return;
    }
    for (const field of Object.keys(entry)) {
      if (!SEARCH_ENTRY_FIELDS.includes(field)) problems.push(`${at} has an unknown field "${field}"`);
    }
    for (const field of SEARCH_ENTRY_REQUIRED) {
      if (!(field in entry)) problems.push(`${at} lacks "${field}"`);
    }
    const texts = [];
    for (const field of SEARCH_ENTRY_FIELDS) {
      if (!(field in entry) || field === 'keywords') continue;
      const value = entry[field];
      if (typeof value !== 'string') {
        problems.push(`${at}.${field} is not a text`);
        continue;
      }
      texts.push([`${at}.${field}`, value]);
    }
    if ('mediaTab' in entry && typeof entry.mediaTab === 'string' && !MEDIA_TABS.has(entry.mediaTab)) {
      problems.push(`${at}.mediaTab "${entry.mediaTab}" is not a media tab`);
    }
    if ('keywords' in entry) {
      if (!Array.isArray(entry.keywords)) {
        problems.push(`${at}.keywords is not a list`);
      } else {
        entry.keywords.forEach((word, j) => {
          if (typeof word !== 'string') problems.push(`${at}.keywords[${j}] is not a text`);
          else texts.push([`${at}.keywords[${j}]`, word]);
        });
      }
    }
    for (const [where, text] of texts) {
      for (const p of [...textProblems(text), ...scriptProblems(lang, text)]) problems.push(`${where} ${p}`);
    }
  });
}

const entryId = (entry) => (isRecord(entry) && typeof entry.id === 'string' ? entry.id : '?');
const wordsOf = (entry) => (isRecord(entry) && Array.isArray(entry.keywords) ? entry.keywords : []);
const crumbs = (entry) => (isRecord(entry) && typeof entry.breadcrumb === 'string' ? entry.breadcrumb.split(BREADCRUMB_SEPARATOR).length : 0);

/** One language's search entries against English's: the same entries in order, translated. */
function compareSearchEntries(lang, path, list, enList, problems) {
  if (list.length !== enList.length) {
    problems.push(`${lang}: ${path} has ${list.length} entries where en has ${enList.length}`);
  }
  const remote = REMOTE_LANGUAGES.includes(lang);
  list.forEach((entry, i) => {
    const enEntry = enList[i];
    if (enEntry === undefined || !isRecord(entry)) return;
    const at = `${lang}: ${path}[${i}]`;
    const id = entryId(entry);
    if (id !== entryId(enEntry)) {
      problems.push(`${at} is "${id}" where en has "${entryId(enEntry)}"`);
      return;
    }
    for (const field of SEARCH_ENTRY_FIXED) {
      if (entry[field] !== enEntry[field]) {
        problems.push(`${at} (${id}) has ${field} ${quoted(entry[field])} where en has ${quoted(enEntry[field])}`);
      }
    }
    if (crumbs(entry) !== crumbs(enEntry)) {
      problems.push(`${at} (${id}) has a breadcrumb of ${crumbs(entry)} parts joined by "${BREADCRUMB_SEPARATOR}" where en has ${crumbs(enEntry)}`);
    }
    if (!remote) return;
    const words = wordsOf(entry);
    const enWords = wordsOf(enEntry);
    const dropped = enWords.filter((word) => !words.includes(word));
    for (const word of dropped) problems.push(`${at} (${id}) drops the English keyword "${word}"`);
    if (!dropped.length && !sameList(words.slice(0, enWords.length), enWords)) {
      problems.push(`${at} (${id}) does not list the English keywords first`);
    }
    if (lang === 'ja') {
      for (const field of SEARCH_ENTRY_TEXTS) {
        const text = entry[field];
        if (typeof text === 'string' && text !== enEntry[field] && !KANA_OR_KANJI.test(text)) {
          problems.push(`${at}.${field} differs from English but carries no kana or kanji`);
        }
      }
    }
  });
}

/** The German theme entry as the example gives it. */
function checkGermanExample(list, problems) {
  const entry = list.find((e) => entryId(e) === GERMAN_THEME_ENTRY.id);
  if (!entry) return;
  const at = `de: settings.settingsSearchEntries (${GERMAN_THEME_ENTRY.id})`;
  if (!sameList(wordsOf(entry), GERMAN_THEME_ENTRY.keywords)) {
    problems.push(`${at} has the keywords [${wordsOf(entry).join(', ')}], not [${GERMAN_THEME_ENTRY.keywords.join(', ')}]`);
  }
  if (entry.breadcrumb !== GERMAN_THEME_ENTRY.breadcrumb) {
    problems.push(`${at} has the breadcrumb ${quoted(entry.breadcrumb)}, not "${GERMAN_THEME_ENTRY.breadcrumb}"`);
  }
}

/** A list of texts of any length, each with the placeholders of English's first. */
function checkTextList(lang, path, value, enValue, problems) {
  if (!Array.isArray(value) || value.length === 0 || value.some((item) => typeof item !== 'string')) {
    problems.push(`${lang}: ${path} must be a list of texts`);
    return;
  }
  const wanted = Array.isArray(enValue) && typeof enValue[0] === 'string' ? placeholders(enValue[0]) : [];
  value.forEach((item, i) => {
    for (const p of [...textProblems(item), ...scriptProblems(lang, item)]) problems.push(`${lang}: ${path}[${i}] ${p}`);
    const found = placeholders(item);
    if (!sameList(found, wanted)) problems.push(`placeholders differ at ${path}[${i}]: ${lang} [${found.join(', ')}] / en [${wanted.join(', ')}]`);
  });
}

/** One language against English; `enLeaves` is English's leaf map. */
function checkLanguage(lang, dict, enLeaves, problems) {
  const leaves = collectLeaves(dict, '', new Map(), problems, lang);
  const remote = REMOTE_LANGUAGES.includes(lang);

  for (const [path, enValue] of enLeaves) {
    if (leaves.has(path)) continue;
    // A group where English has a text (or the other way round) is one problem, not many.
    const prefix = `${path}.`;
    if ([...leaves.keys()].some((p) => p.startsWith(prefix))) problems.push(`${lang}: ${path} is a group where en has ${kindOf(enValue)}`);
    else problems.push(`${lang}: missing key ${path} (present in en)`);
  }
  for (const path of leaves.keys()) {
    if (enLeaves.has(path)) continue;
    const groupInEnglish = [...enLeaves.keys()].some((p) => p.startsWith(`${path}.`));
    if (groupInEnglish) problems.push(`${lang}: ${path} is ${kindOf(leaves.get(path))} where en has a group`);
    else if (![...enLeaves.keys()].some((p) => path.startsWith(`${p}.`))) problems.push(`${lang}: extra key ${path} (not in en)`);
  }

  const order = [...leaves.keys()].filter((path) => enLeaves.has(path));
  const enOrder = [...enLeaves.keys()].filter((path) => leaves.has(path));
  const firstDiff = order.findIndex((path, i) => path !== enOrder[i]);
  if (firstDiff >= 0) problems.push(`key order differs: ${lang} has ${order[firstDiff]} where en has ${enOrder[firstDiff]}`);

  let equalToEnglish = 0;
  for (const [path, value] of leaves) {
    const enValue = enLeaves.get(path);
    if (TEXT_LIST_LEAVES.has(path)) {
      checkTextList(lang, path, value, enValue, problems);
      continue;
    }
    if (LIST_LEAVES.has(path)) {
      if (!Array.isArray(value)) {
        problems.push(`${lang}: ${path} must be a list`);
        continue;
      }
      checkSearchEntryRecords(lang, path, value, problems);
      if (lang !== 'en' && Array.isArray(enValue)) compareSearchEntries(lang, path, value, enValue, problems);
      if (lang === 'de') checkGermanExample(value, problems);
      continue;
    }
    if (typeof value !== 'string') {
      if (enValue !== undefined) problems.push(`${lang}: ${path} is ${kindOf(value)}, not a text`);
      continue;
    }
    for (const p of [...textProblems(value), ...scriptProblems(lang, value)]) problems.push(`${lang}: ${path} ${p}`);
    if (value === path) problems.push(`${lang}: ${path} shows its raw key`);
    if (lang === 'en' || typeof enValue !== 'string') continue;
    const a = placeholders(value);
    const b = placeholders(enValue);
    if (!sameList(a, b)) problems.push(`placeholders differ at ${path}: ${lang} [${a.join(', ')}] / en [${b.join(', ')}]`);
    if (!remote) continue;
    if (value === enValue && [...value].length > 3) equalToEnglish += 1;
    if (lang === 'ja' && value !== enValue && !KANA_OR_KANJI.test(value)) {
      problems.push(`ja: ${path} differs from English but carries no kana or kanji`);
    }
  }

  if (remote) {
    for (const [path, row] of Object.entries(TELLING_ROWS)) {
      const value = leaves.get(path);
      if (typeof value === 'string' && value !== row[lang]) problems.push(`${lang}: ${path} is "${value}", not "${row[lang]}"`);
    }
    if (equalToEnglish > MAX_TEXTS_EQUAL_TO_ENGLISH) {
      problems.push(`${lang}: ${equalToEnglish} texts of more than three characters equal English (at most ${MAX_TEXTS_EQUAL_TO_ENGLISH})`);
    }
  }
}

/**
 * Checks the dictionaries at hand against English; answers the list of problems (empty when
 * they agree). English itself is checked for broken texts and search entries.
 * @param {Record<string, unknown>} dictionaries by language code; `en` is required
 * @returns {string[]}
 */
export function checkDictionaries(dictionaries) {
  const problems = [];
  for (const [lang, dict] of Object.entries(dictionaries)) {
    if (!isRecord(dict)) problems.push(`${lang}: the dictionary is not a JSON object`);
  }
  if (problems.length) return problems;
  if (!dictionaries.en) return ['en: the English dictionary is required'];

  const enLeaves = collectLeaves(dictionaries.en, '', new Map(), problems, 'en');
  checkLanguage('en', dictionaries.en, enLeaves, problems);
  for (const [lang, dict] of Object.entries(dictionaries)) {
    if (lang !== 'en') checkLanguage(lang, dict, enLeaves, problems);
  }
  return problems;
}

function readDictionary(file) {
  try {
    return { value: JSON.parse(readFileSync(file, 'utf8')) };
  } catch (error) {
    return { error: `${file}: ${error instanceof Error ? error.message : String(error)}` };
  }
}

/** A further language ships as <code>.ts exporting its tree under its code; the loader takes nothing else. */
function moduleProblem(dir, code) {
  const file = join(dir, `${code}.ts`);
  if (!existsSync(file)) return `${code}: ${code}.json has no module ${code}.ts`;
  const source = readFileSync(file, 'utf8');
  if (!new RegExp(`export\\s+const\\s+${code}\\b`).test(source)) return `${code}: ${code}.ts does not export the dictionary as "${code}"`;
  return null;
}

function countLeaves(tree) {
  return Object.values(tree).reduce((n, value) => n + (isRecord(value) ? countLeaves(value) : 1), 0);
}

function listOf(codes) {
  return codes.length < 2 ? codes.join('') : `${codes.slice(0, -1).join(', ')} and ${codes[codes.length - 1]}`;
}

function main(argv) {
  const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  let dir = resolve(webDir, 'src/locales');
  let requireAll = false;
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--all') requireAll = true;
    else if (argv[i] === '--dir' && argv[i + 1]) dir = resolve(argv[(i += 1)]);
    else {
      console.error(`Unknown argument: ${argv[i]}\nUsage: check-dictionaries.mjs [--all] [--dir DIR]`);
      return 2;
    }
  }

  const problems = [];
  const dictionaries = {};
  const absent = [];
  for (const code of [...BUILT_IN_LANGUAGES, ...REMOTE_LANGUAGES]) {
    const file = join(dir, `${code}.json`);
    const remote = REMOTE_LANGUAGES.includes(code);
    if (remote && !existsSync(file)) {
      if (existsSync(join(dir, `${code}.ts`))) problems.push(`${code}: ${code}.ts is present but ${code}.json is not`);
      else if (requireAll) problems.push(`${code}: ${code}.json is not present`);
      else absent.push(code);
      continue;
    }
    const read = readDictionary(file);
    if (read.error) {
      problems.push(read.error);
      continue;
    }
    dictionaries[code] = read.value;
    if (remote) {
      const problem = moduleProblem(dir, code);
      if (problem) problems.push(problem);
    }
  }
  if (dictionaries.en) problems.push(...checkDictionaries(dictionaries));

  if (problems.length) {
    console.error(`Dictionary check failed (${problems.length} problem${problems.length === 1 ? '' : 's'}):`);
    for (const problem of problems) console.error(`  - ${problem}`);
    return 1;
  }
  console.log(`Dictionaries OK: ${countLeaves(dictionaries.en)} keys in ${listOf(Object.keys(dictionaries))}.`);
  if (absent.length) console.log(`Not present yet (not checked): ${absent.join(', ')}.`);
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  process.exitCode = main(process.argv.slice(2));
}
