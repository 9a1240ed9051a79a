// What the dictionaries say is said to users: no builder's notes (storage keys, "existing" data
// contracts or application blocks) and no other platform's name for what this one does.
import { describe, expect, it } from 'vitest';

const dictionaries = import.meta.glob<{ default: unknown }>('../../locales/*.json', { eager: true });

function leaves(tree: unknown, path = ''): Array<[string, string]> {
  if (typeof tree === 'string') return [[path, tree]];
  if (Array.isArray(tree)) return tree.flatMap((v, i) => leaves(v, `${path}[${i}]`));
  if (tree && typeof tree === 'object') return Object.entries(tree).flatMap(([k, v]) => leaves(v, path ? `${path}.${k}` : k));
  return [];
}

// Each found in a shipped text once; none is anything a user can act on.
const NOTES_TO_BUILDERS: Array<[string, RegExp]> = [
  ['a storage key in backticks', /`[a-z]+(?:\.[a-zA-Z]+)+`/],
  ['an "existing" contract, API, key or block', /\bexisting (?:data contracts|API|storage key|application block)|existing notification settings/i],
  ['the application structure', /application (?:structure|структур)/i],
  ['Windows for what this platform does', /Windows(?:[- ]media session|[- ]Mediensitzung| startup|-Start| の起動|\b.*медиасеанс|.*при старте)/],
  ['SMTC', /\bSMTC\b/],
];

describe('every dictionary', () => {
  for (const [file, module] of Object.entries(dictionaries)) {
    // Keywords of the settings search are what users may type, not what they read.
    const texts = leaves(module.default).filter(([path]) => !path.includes('.keywords['));
    it(`${file.replace('../../locales/', '')} holds no builder's notes`, () => {
      const found = NOTES_TO_BUILDERS.flatMap(([what, pattern]) => texts.filter(([, text]) => pattern.test(text)).map(([path, text]) => `${path}: ${what}: ${text}`));
      expect(found).toEqual([]);
    });
  }
});
