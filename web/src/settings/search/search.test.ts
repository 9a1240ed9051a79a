import { describe, expect, it } from 'vitest';
import { getTranslations, mergeTranslations } from '../../shell/i18n';
import { buildSettingsSearchIndex, normalizeSearchText, searchScore, searchSettings, selectionOf } from './search';

const en = getTranslations('en');
const ru = getTranslations('ru');
const enIndex = buildSettingsSearchIndex(en, 'en');
const ruIndex = buildSettingsSearchIndex(ru, 'ru');
const find = (index: typeof enIndex, q: string) => searchSettings(index, q).map((e) => [e.id, searchScore(e, q)]);

describe('settings search index', () => {
  it('holds the dictionary entries, one per card and one per section, in that order', () => {
    expect(enIndex).toHaveLength(80);
    expect(ruIndex).toHaveLength(80);
    expect(enIndex.slice(0, 34).every((e) => !e.id.startsWith('index-'))).toBe(true);
    expect(enIndex[34]!.id).toBe('index-privacy-dm');
    expect(enIndex.slice(68).map((e) => e.id)).toContain('section-spellcheck');
    expect(enIndex.some((e) => e.id === 'section-hosts')).toBe(false);
    const noise = enIndex.find((e) => e.id === 'index-media-activity-detected')!;
    expect([noise.mediaTab, noise.sectionId, noise.cardId]).toEqual(['activity', 'media', 'media-activity-detected']);
    expect(enIndex.find((e) => e.id === 'index-experimental-flags')!.keywords).toContain('developer mode');
  });

  it('a dictionary without entries still finds its cards and sections, with nothing in Russian', () => {
    const bare = { settings: { settingsSearchEntries: [] }, settingsCopy: (en as Record<string, unknown>).settingsCopy };
    const index = buildSettingsSearchIndex(bare, 'en');
    expect(index[0]!.id).toBe('index-privacy-dm');
    expect(index.filter((e) => /[\u0400-\u04ff]/.test(`${e.title} ${e.description ?? ''} ${e.breadcrumb}`))).toEqual([]);
    // A further dictionary arrives merged over English: an empty list there keeps English's.
    const merged = mergeTranslations({ settings: { settingsSearchEntries: [], title: 'Einstellungen' } }, en) as object;
    const own = buildSettingsSearchIndex(merged, 'en');
    expect(own[0]!.title).toBe('Username');
  });
});

describe('searchSettings', () => {
  it.each([
    ['sessions', [['account-sessions', 100], ['index-account-sessions', 100]]],
    ['theme', [['appearance-theme', 100], ['index-appearance-theme', 100], ['section-appearance', 0]]],
  ])('"%s" on the English dictionary', (q, expected) => {
    expect(find(enIndex, q)).toEqual(expected);
  });

  it('"user" ranks the title prefix, then titles holding it, then breadcrumb hits: 19 in all', () => {
    const hits = find(enIndex, 'user');
    expect(hits).toHaveLength(19);
    expect(hits[0]).toEqual(['profile-username', 60]);
    expect(hits.slice(1, 3)).toEqual([
      ['privacy-blocked', 10],
      ['index-privacy-blocked', 10],
    ]);
    expect(hits.slice(3).every(([, score]) => score === 0)).toBe(true);
    expect(hits.slice(-4).map(([id]) => id)).toEqual(['section-profile', 'section-privacy', 'section-account-security', 'section-bots']);
  });

  it('"Микрофон" on the Russian dictionary: three keyword hits at 0 in index order', () => {
    expect(find(ruIndex, 'Микрофон')).toEqual([
      ['media-audio-microphone', 0],
      ['index-media-audio-input', 0],
      ['index-media-audio-processing', 0],
    ]);
  });

  it('reads ё as е and й as и, and drops accents and punctuation', () => {
    expect(normalizeSearchText('  Ёлка, ЙОД!  Café ')).toBe('елка иод cafe');
    expect(searchSettings(ruIndex, 'тёма')).toEqual(searchSettings(ruIndex, 'тема'));
    expect(searchSettings(ruIndex, 'Тёмная').map((e) => e.id)).toContain('appearance-theme');
    expect(searchSettings(ruIndex, 'настроика').length).toBe(searchSettings(ruIndex, 'настройка').length);
  });

  it('the quick paths for plain Latin and Cyrillic text give what the full normaliser gives', () => {
    const full = (text: string) =>
      text.toLocaleLowerCase().normalize('NFKD').replace(/\p{M}/gu, '').replace(/ё/g, 'е').replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
    const cases = [
      'Microphone',
      '  two   words  ',
      'a-b_c.d/e',
      '\t tab\nnew line ',
      'Микрофон',
      'йогурт ЙОД',
      'ёлка Ёж',
      'два  пробела ',
      'тема, звук!',
      'Café',
      'Ελληνικά',
      'mixed Латиница и кириллица 42',
      '',
      '   ',
      '\u00a0nbsp\u00a0',
    ];
    for (const text of cases) expect([text, normalizeSearchText(text)]).toEqual([text, full(text)]);
  });

  it('an entry changed after a search is matched by its new texts', () => {
    const entries = [
      { id: 'a', sectionId: 'profile', title: 'Alpha', keywords: ['one'], breadcrumb: 'P' },
      { id: 'b', sectionId: 'profile', title: 'Beta', keywords: ['two'], breadcrumb: 'P' },
    ];
    expect(searchSettings(entries, 'zeta').map((e) => e.id)).toEqual([]);
    entries[1]!.keywords = ['zeta'];
    entries[0]!.title = 'Zeta';
    expect(searchSettings(entries, 'zeta').map((e) => [e.id, searchScore(e, 'zeta')])).toEqual([
      ['a', 100],
      ['b', 0],
    ]);
  });

  it('a punctuation-only query lists everything in index order; no query breaks it', () => {
    expect(searchSettings(enIndex, '!!!')).toEqual(enIndex);
    for (const q of ['(', '[a-z', '\\', '.*', '\u0000', 'x'.repeat(5000), '🙂', '   ']) expect(() => searchSettings(enIndex, q)).not.toThrow();
  });

  it('a choice opens its card, or a section entry without a mark', () => {
    const noise = enIndex.find((e) => e.id === 'media-audio-noise')!;
    expect(selectionOf(noise)).toEqual({ sectionId: 'media', mediaTab: 'audio', targetId: 'media-audio-processing' });
    expect(selectionOf(enIndex.find((e) => e.id === 'section-privacy')!)).toEqual({ sectionId: 'privacy', mediaTab: undefined, targetId: 'section-privacy' });
  });
});
