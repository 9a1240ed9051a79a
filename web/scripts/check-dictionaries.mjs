#!/usr/bin/env node
// Checks that the built-in Russian and English dictionaries have the same shape.
// The translation cache drops any loaded dictionary that lacks a key of its
// fallback or carries "??", so a drift between the two files would silently
// throw away every downloaded language; this check stops that at build time.
//
// Usage: node scripts/check-dictionaries.mjs [ru.json en.json]
// Without arguments it checks src/locales/ru.json and src/locales/en.json.

import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

/** The only leaves that are lists instead of texts. */
export const LIST_LEAVES = new Set(['settings.settingsSearchEntries']);

const SEARCH_ENTRY_FIELDS = ['id', 'sectionId', 'title', 'description', 'keywords', 'breadcrumb', 'cardId', 'mediaTab'];
const SEARCH_ENTRY_REQUIRED = ['id', 'sectionId', 'title', 'keywords', 'breadcrumb'];
const MEDIA_TABS = new Set(['activity', 'audio', 'video', 'streaming']);

// "{name}" placeholders, plus the positional "%s" a few expression-pack texts use.
const PLACEHOLDER = /\{[A-Za-z0-9_]+\}|%s/g;

function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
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

function placeholders(text) {
  return (text.match(PLACEHOLDER) ?? []).sort();
}

function sameList(a, b) {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

function checkSearchEntries(lang, path, list, problems) {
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
    for (const field of SEARCH_ENTRY_FIELDS) {
      if (!(field in entry) || field === 'keywords') continue;
      const value = entry[field];
      if (typeof value !== 'string') {
        problems.push(`${at}.${field} is not a text`);
        continue;
      }
      for (const p of textProblems(value)) problems.push(`${at}.${field} ${p}`);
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
          else for (const p of textProblems(word)) problems.push(`${at}.keywords[${j}] ${p}`);
        });
      }
    }
  });
}

function listIds(list) {
  return list.map((entry) => (isRecord(entry) && typeof entry.id === 'string' ? entry.id : '?'));
}

/**
 * Compares the two dictionaries; answers the list of problems (empty when they match).
 * @param {unknown} ru the Russian dictionary
 * @param {unknown} en the English dictionary
 * @returns {string[]}
 */
export function checkDictionaries(ru, en) {
  const problems = [];
  if (!isRecord(ru)) problems.push('ru: the dictionary is not a JSON object');
  if (!isRecord(en)) problems.push('en: the dictionary is not a JSON object');
  if (problems.length) return problems;

  const leaves = {
    ru: collectLeaves(ru, '', new Map(), problems, 'ru'),
    en: collectLeaves(en, '', new Map(), problems, 'en'),
  };

  for (const [lang, other] of [['ru', 'en'], ['en', 'ru']]) {
    for (const path of leaves[lang].keys()) {
      if (!leaves[other].has(path)) problems.push(`${other}: missing key ${path} (present in ${lang})`);
    }
  }

  for (const lang of ['ru', 'en']) {
    for (const [path, value] of leaves[lang]) {
      if (LIST_LEAVES.has(path)) {
        if (!Array.isArray(value)) problems.push(`${lang}: ${path} must be a list`);
        else checkSearchEntries(lang, path, value, problems);
      } else if (typeof value !== 'string') {
        const kind = Array.isArray(value) ? 'a list' : value === null ? 'null' : `a ${typeof value}`;
        problems.push(`${lang}: ${path} is ${kind}, not a text`);
      } else {
        for (const p of textProblems(value)) problems.push(`${lang}: ${path} ${p}`);
      }
    }
  }

  for (const [path, ruValue] of leaves.ru) {
    const enValue = leaves.en.get(path);
    if (typeof ruValue === 'string' && typeof enValue === 'string') {
      const a = placeholders(ruValue);
      const b = placeholders(enValue);
      if (!sameList(a, b)) {
        problems.push(`placeholders differ at ${path}: ru [${a.join(', ')}] / en [${b.join(', ')}]`);
      }
    } else if (LIST_LEAVES.has(path) && Array.isArray(ruValue) && Array.isArray(enValue)) {
      const a = listIds(ruValue);
      const b = listIds(enValue);
      if (!sameList(a, b)) problems.push(`${path}: the entry ids differ between ru and en`);
    }
  }

  const ruOrder = [...leaves.ru.keys()].filter((path) => leaves.en.has(path));
  const enOrder = [...leaves.en.keys()].filter((path) => leaves.ru.has(path));
  const firstDiff = ruOrder.findIndex((path, i) => path !== enOrder[i]);
  if (firstDiff >= 0) {
    problems.push(`key order differs: ru has ${ruOrder[firstDiff]} where en has ${enOrder[firstDiff]}`);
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

function countLeaves(tree) {
  return Object.values(tree).reduce((n, value) => n + (isRecord(value) ? countLeaves(value) : 1), 0);
}

function main(argv) {
  const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  const [ruFile, enFile] =
    argv.length >= 2
      ? [resolve(argv[0]), resolve(argv[1])]
      : [resolve(webDir, 'src/locales/ru.json'), resolve(webDir, 'src/locales/en.json')];

  const ru = readDictionary(ruFile);
  const en = readDictionary(enFile);
  const problems = [ru.error, en.error].filter(Boolean);
  if (!problems.length) problems.push(...checkDictionaries(ru.value, en.value));

  if (problems.length) {
    console.error(`Dictionary check failed (${problems.length} problem${problems.length === 1 ? '' : 's'}):`);
    for (const problem of problems) console.error(`  - ${problem}`);
    return 1;
  }
  console.log(`Dictionaries OK: ${countLeaves(ru.value)} keys in ru and en.`);
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  process.exitCode = main(process.argv.slice(2));
}
