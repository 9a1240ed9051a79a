// @vitest-environment node
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

const script = fileURLToPath(new URL('./check-dictionaries.mjs', import.meta.url));
const localesDir = fileURLToPath(new URL('../src/locales/', import.meta.url));
const workDir = mkdtempSync(join(tmpdir(), 'dictionary-check-'));
afterAll(() => rmSync(workDir, { recursive: true, force: true }));

type Tree = Record<string, unknown>;

function runCheck(args: string[]) {
  const result = spawnSync(process.execPath, [script, ...args], { encoding: 'utf8' });
  return { code: result.status, output: `${result.stdout}${result.stderr}` };
}

let fixtureCount = 0;
/** Writes the dictionaries (and each further language's module) into a fresh folder and checks it. */
function checkDir(dictionaries: Record<string, unknown>, ...flags: string[]) {
  fixtureCount += 1;
  const dir = join(workDir, `set-${fixtureCount}`);
  mkdirSync(dir);
  for (const [code, dict] of Object.entries(dictionaries)) {
    writeFileSync(join(dir, `${code}.json`), typeof dict === 'string' ? dict : JSON.stringify(dict));
    if (!['ru', 'en'].includes(code)) writeFileSync(join(dir, `${code}.ts`), `import dictionary from './${code}.json';\nexport const ${code} = dictionary;\n`);
  }
  return { dir, ...runCheck(['--dir', dir, ...flags]) };
}

const LANGS = ['ru', 'en', 'uk', 'de', 'fr', 'es', 'zh', 'ja'] as const;
type Lang = (typeof LANGS)[number];

// A small dictionary per language: the same tree, its own words, the telling rows where they apply.
// In order: cancel, close, minLength, previewMore, languageBuiltIn, loading, three titles, three breadcrumbs.
const WORDS: Record<Lang, string[]> = {
  en: ['Cancel', 'Close', 'Minimum {min} characters', 'and %s more', 'Built-in', 'Loading...', 'Username', 'Microphone', 'Theme', 'User -> Profile', 'Application -> Media -> Audio', 'Application -> Appearance -> Theme'],
  ru: ['Отмена', 'Закрыть', 'Минимум {min} символов', 'и ещё %s', 'Встроен', 'Загрузка...', 'Логин', 'Микрофон', 'Тема', 'Пользователь -> Профиль', 'Приложение -> Медиа -> Звук', 'Приложение -> Оформление -> Тема'],
  uk: ['Скасувати', 'Закрити', 'Мінімум {min} символів', 'і ще %s', 'Вбудовано', 'Завантаження...', 'Логін', 'Мікрофон', 'Тема', 'Користувач -> Профіль', 'Застосунок -> Медіа -> Звук', 'Застосунок -> Вигляд -> Тема'],
  de: ['Abbrechen', 'Schließen', 'Mindestens {min} Zeichen', 'und %s weitere', 'Integriert', 'Lädt...', 'Benutzername', 'Mikrofon', 'Design', 'Benutzer -> Profil', 'Anwendung -> Medien -> Audio', 'Anwendung -> Darstellung -> Design'],
  fr: ['Annuler', 'Fermer', 'Au moins {min} caractères', 'et %s de plus', 'Intégré', 'Chargement...', "Nom d'utilisateur", 'Microphone', 'Thème', 'Utilisateur -> Profil', 'Application -> Médias -> Audio', 'Application -> Apparence -> Thème'],
  es: ['Cancelar', 'Cerrar', 'Mínimo {min} caracteres', 'y %s más', 'Integrado', 'Cargando...', 'Nombre de usuario', 'Micrófono', 'Tema', 'Usuario -> Perfil', 'Aplicación -> Multimedia -> Audio', 'Aplicación -> Apariencia -> Tema'],
  zh: ['取消', '关闭', '至少 {min} 个字符', '还有 %s 个', '内置', '加载中...', '用户名', '麦克风', '主题', '用户 -> 个人资料', '应用 -> 媒体 -> 音频', '应用 -> 外观 -> 主题'],
  ja: ['キャンセル', '閉じる', '{min} 文字以上', '他 %s 件', '組み込み', '読み込み中...', 'ユーザー名', 'マイク', 'テーマ', 'ユーザー -> プロフィール', 'アプリ -> メディア -> オーディオ', 'アプリ -> 外観 -> テーマ'],
};
const EN_KEYWORDS = [['username', 'login'], ['microphone'], ['theme', 'dark', 'light', 'system']];
const OWN_KEYWORDS: Record<Lang, string[][]> = {
  en: [[], [], []],
  ru: [['логин'], ['микрофон'], ['тёмная']],
  uk: [['логін'], ['мікрофон'], ['темна']],
  de: [['benutzername'], ['mikrofon'], ['Theme', 'dunkel', 'hell']],
  fr: [['identifiant'], ['micro'], ['sombre']],
  es: [['usuario'], ['micro'], ['oscuro']],
  zh: [['用户名'], ['麦克风'], ['深色']],
  ja: [['ユーザー名'], ['マイク'], ['ダーク']],
};

function base(lang: Lang): Tree {
  const w = WORDS[lang];
  const kw = (i: number) => [...EN_KEYWORDS[i], ...OWN_KEYWORDS[lang][i]];
  return {
    common: { cancel: w[0], close: w[1], loading: w[5] },
    errors: { minLength: w[2] },
    emoji: { packs: { previewMore: w[3] } },
    settings: {
      languageBuiltIn: w[4],
      settingsSearchEntries: [
        { id: 'profile-username', sectionId: 'profile', title: w[6], description: w[6], keywords: kw(0), breadcrumb: w[9], cardId: 'profile-main' },
        { id: 'media-audio-microphone', sectionId: 'media', title: w[7], keywords: kw(1), breadcrumb: w[10], cardId: 'media-audio', mediaTab: 'audio' },
        { id: 'appearance-theme', sectionId: 'appearance', title: w[8], keywords: kw(2), breadcrumb: w[11], cardId: 'appearance-theme' },
      ],
    },
  };
}

const all = (): Record<string, unknown> => Object.fromEntries(LANGS.map((lang) => [lang, base(lang)]));

function withChange(tree: Tree, change: (t: any) => void): Tree {
  const copy = structuredClone(tree);
  change(copy);
  return copy;
}

/** All eight with one language changed. */
const changed = (lang: Lang, change: (t: any) => void) => ({ ...all(), [lang]: withChange(base(lang), change) });

/** A group of 125 texts in English, Russian and Spanish, `copied` of the Spanish ones left in English. */
function bulk(copied: number) {
  const group = (text: (i: number) => string) => Object.fromEntries(Array.from({ length: 125 }, (_, i) => [`k${i}`, text(i)]));
  return {
    ru: { ...base('ru'), bulk: group((i) => `Текст ${i}`) },
    en: { ...base('en'), bulk: group((i) => `English text ${i}`) },
    es: { ...base('es'), bulk: group((i) => (i < copied ? `English text ${i}` : `Texto ${i}`)) },
  };
}

describe('check-dictionaries', () => {
  it('accepts eight matching dictionaries', () => {
    const result = checkDir(all());
    expect(result.output).toContain('Dictionaries OK: 7 keys in ru, en, uk, de, fr, es, zh and ja.');
    expect(result.output).not.toContain('Not present');
    expect(result.code).toBe(0);
  });

  it('lists further languages not present yet, and fails on them only when all are required', () => {
    const { ru, en, de } = all();
    const result = checkDir({ ru, en, de });
    expect(result.output).toContain('Dictionaries OK: 7 keys in ru, en and de.');
    expect(result.output).toContain('Not present yet (not checked): uk, fr, es, zh, ja.');
    expect(result.code).toBe(0);
    const strict = runCheck(['--dir', result.dir, '--all']);
    expect(strict.code).toBe(1);
    for (const code of ['uk', 'fr', 'es', 'zh', 'ja']) expect(strict.output).toContain(`  - ${code}: ${code}.json is not present`);
  });

  it('requires each further language to come as its module exporting it under its code', () => {
    const { ru, en, de, fr, uk } = all();
    const { dir } = checkDir({ ru, en, de, fr, uk });
    rmSync(join(dir, 'de.ts'));
    rmSync(join(dir, 'fr.json'));
    writeFileSync(join(dir, 'uk.ts'), "import dictionary from './uk.json';\nexport default dictionary;\n");
    const result = runCheck(['--dir', dir]);
    expect(result.code).toBe(1);
    expect(result.output).toContain('  - de: de.json has no module de.ts');
    expect(result.output).toContain('  - fr: fr.ts is present but fr.json is not');
    expect(result.output).toContain('  - uk: uk.ts does not export the dictionary as "uk"');
  });

  it.each([
    {
      name: 'a key missing in fr',
      set: changed('fr', (t) => delete t.common.close),
      expected: ['fr: missing key common.close (present in en)'],
    },
    {
      name: 'an extra key in es',
      set: changed('es', (t) => (t.common.extra = 'Extra')),
      expected: ['es: extra key common.extra (not in en)'],
    },
    {
      name: 'a whole group missing in Russian',
      set: changed('ru', (t) => delete t.emoji),
      expected: ['ru: missing key emoji.packs.previewMore (present in en)'],
    },
    {
      name: 'a group where English has a text, and a text where it has a group',
      set: { ...changed('de', (t) => (t.common.cancel = { label: 'Abbrechen' })), uk: withChange(base('uk'), (t) => (t.emoji.packs = 'Пакунки')) },
      expected: ['de: common.cancel is a group where en has a text', 'uk: emoji.packs is a text where en has a group'],
    },
    {
      name: 'a placeholder lost in ja',
      set: changed('ja', (t) => (t.errors.minLength = '文字以上')),
      expected: ['placeholders differ at errors.minLength: ja [] / en [{min}]'],
    },
    {
      name: 'a renamed placeholder and a dropped positional one',
      set: { ...changed('en', (t) => (t.errors.minLength = 'Minimum {count} characters')), de: withChange(base('de'), (t) => (t.emoji.packs.previewMore = 'und weitere')) },
      expected: ['placeholders differ at errors.minLength: ru [{min}] / en [{count}]', 'placeholders differ at emoji.packs.previewMore: de [] / en [%s]'],
    },
    {
      name: '"??" in de',
      set: changed('de', (t) => (t.common.cancel = '??')),
      expected: ['de: common.cancel contains "??"'],
    },
    {
      name: 'an empty text',
      set: changed('en', (t) => (t.common.close = '  ')),
      expected: ['en: common.close is empty'],
    },
    {
      name: 'a damaged text',
      set: changed('ru', (t) => (t.common.close = 'Закр\uFFFDть')),
      expected: ['ru: common.close contains the replacement character U+FFFD'],
    },
    {
      name: 'a raw key',
      set: changed('fr', (t) => (t.common.close = 'common.close')),
      expected: ['fr: common.close shows its raw key'],
    },
    {
      name: 'leaves that are not texts',
      set: { ...changed('ru', (t) => (t.common.cancel = 5)), es: withChange(base('es'), (t) => (t.common.close = ['Cerrar'])) },
      expected: ['ru: common.cancel is a number, not a text', 'es: common.close is a list, not a text'],
    },
    {
      name: 'a text where the list belongs',
      set: changed('ru', (t) => (t.settings.settingsSearchEntries = 'none')),
      expected: ['ru: settings.settingsSearchEntries must be a list'],
    },
    {
      name: '"ы" in uk',
      set: changed('uk', (t) => (t.common.close = 'Закрыти')),
      expected: ['uk: common.close contains "ы", which Ukrainian does not write'],
    },
    {
      name: 'kana in zh',
      set: changed('zh', (t) => (t.settings.settingsSearchEntries[2].title = 'テーマ')),
      expected: ['zh: settings.settingsSearchEntries[2].title contains the kana "テ", which Chinese does not write'],
    },
    {
      name: 'Cyrillic in fr and in English',
      set: { ...changed('fr', (t) => (t.common.cancel = 'Отмена')), en: withChange(base('en'), (t) => t.settings.settingsSearchEntries[0].keywords.push('логин')) },
      expected: ['fr: common.cancel contains the Cyrillic "О"', 'en: settings.settingsSearchEntries[0].keywords[2] contains the Cyrillic "л"'],
    },
    {
      name: 'a Japanese text that differs from English without kana or kanji',
      set: changed('ja', (t) => {
        t.common.close = 'Close it';
        t.settings.settingsSearchEntries[1].title = 'Mic';
      }),
      expected: [
        'ja: common.close differs from English but carries no kana or kanji',
        'ja: settings.settingsSearchEntries[1].title differs from English but carries no kana or kanji',
      ],
    },
    {
      name: 'two search entries swapped',
      set: changed('fr', (t) => t.settings.settingsSearchEntries.reverse()),
      expected: [
        'fr: settings.settingsSearchEntries[0] is "appearance-theme" where en has "profile-username"',
        'fr: settings.settingsSearchEntries[2] is "profile-username" where en has "appearance-theme"',
      ],
    },
    {
      name: 'a missing search entry',
      set: changed('es', (t) => t.settings.settingsSearchEntries.pop()),
      expected: ['es: settings.settingsSearchEntries has 2 entries where en has 3'],
    },
    {
      name: 'an English keyword dropped, and English keywords not first',
      set: {
        ...changed('es', (t) => t.settings.settingsSearchEntries[2].keywords.splice(1, 1)),
        zh: withChange(base('zh'), (t) => t.settings.settingsSearchEntries[0].keywords.reverse()),
      },
      expected: [
        'es: settings.settingsSearchEntries[2] (appearance-theme) drops the English keyword "dark"',
        'zh: settings.settingsSearchEntries[0] (profile-username) does not list the English keywords first',
      ],
    },
    {
      name: 'a changed section, card or media tab',
      set: changed('uk', (t) => {
        t.settings.settingsSearchEntries[0].sectionId = 'privacy';
        t.settings.settingsSearchEntries[1].mediaTab = 'video';
        delete t.settings.settingsSearchEntries[2].cardId;
      }),
      expected: [
        'uk: settings.settingsSearchEntries[0] (profile-username) has sectionId "privacy" where en has "profile"',
        'uk: settings.settingsSearchEntries[1] (media-audio-microphone) has mediaTab "video" where en has "audio"',
        'uk: settings.settingsSearchEntries[2] (appearance-theme) has cardId undefined where en has "appearance-theme"',
      ],
    },
    {
      name: 'a breadcrumb joined by another separator',
      set: changed('es', (t) => (t.settings.settingsSearchEntries[1].breadcrumb = 'Aplicación → Multimedia → Audio')),
      expected: ['es: settings.settingsSearchEntries[1] (media-audio-microphone) has a breadcrumb of 1 parts joined by " -> " where en has 3'],
    },
    {
      name: 'broken search entry records',
      set: changed('ru', (t) => {
        t.settings.settingsSearchEntries[0].keywords = ['ok', '', 3];
        t.settings.settingsSearchEntries[0].mediaTab = 'radio';
        t.settings.settingsSearchEntries[0].icon = 'x';
        delete t.settings.settingsSearchEntries[0].breadcrumb;
      }),
      expected: [
        'ru: settings.settingsSearchEntries[0] has an unknown field "icon"',
        'ru: settings.settingsSearchEntries[0] lacks "breadcrumb"',
        'ru: settings.settingsSearchEntries[0].keywords[1] is empty',
        'ru: settings.settingsSearchEntries[0].keywords[2] is not a text',
        'ru: settings.settingsSearchEntries[0].mediaTab "radio" is not a media tab',
      ],
    },
    {
      name: 'a telling row reworded',
      set: { ...changed('de', (t) => (t.settings.languageBuiltIn = 'Eingebaut')), ja: withChange(base('ja'), (t) => (t.common.loading = '読み込み中…')) },
      expected: ['de: settings.languageBuiltIn is "Eingebaut", not "Integriert"', 'ja: common.loading is "読み込み中…", not "読み込み中..."'],
    },
    {
      name: 'the German theme entry other than the example',
      set: changed('de', (t) => {
        t.settings.settingsSearchEntries[2].keywords.pop();
        t.settings.settingsSearchEntries[2].breadcrumb = 'Anwendung -> Aussehen -> Design';
      }),
      expected: [
        'de: settings.settingsSearchEntries (appearance-theme) has the keywords [theme, dark, light, system, Theme, dunkel], not [theme, dark, light, system, Theme, dunkel, hell]',
        'de: settings.settingsSearchEntries (appearance-theme) has the breadcrumb "Anwendung -> Aussehen -> Design", not "Anwendung -> Darstellung -> Design"',
      ],
    },
    {
      name: '121 copied English texts',
      set: bulk(121),
      expected: ['es: 121 texts of more than three characters equal English (at most 120)'],
    },
    {
      name: 'keys in another order',
      set: changed('ru', (t) => (t.common = { close: 'Закрыть', cancel: 'Отмена', loading: 'Загрузка...' })),
      expected: ['key order differs: ru has common.close where en has common.cancel'],
    },
    {
      name: 'a file that is not JSON',
      set: { ...all(), ru: '{"common": ' },
      expected: ['ru.json: '],
    },
  ])('rejects $name', ({ set, expected }) => {
    const result = checkDir(set);
    expect(result.code).toBe(1);
    expect(result.output).toContain('Dictionary check failed');
    for (const line of expected) expect(result.output).toContain(line);
  });

  it('lets each language make its greeting list as long as it likes', () => {
    const greetings: Record<string, unknown> = { ...all(), ru: { ...base('ru'), messages: { joinPhrases: ['{name} с нами', 'Привет, {name}', 'Встречайте {name}'] } } };
    for (const lang of LANGS.filter((l) => l !== 'ru')) greetings[lang] = { ...base(lang), messages: { joinPhrases: [`${WORDS[lang][1]} {name}`] } };
    const result = checkDir(greetings);
    expect(result.output).toContain('Dictionaries OK');
    expect(result.code).toBe(0);
    const broken = { ...greetings, de: { ...base('de'), messages: { joinPhrases: ['Hallo {name}', 'Willkommen', 'Привет {name}'] } }, fr: { ...base('fr'), messages: { joinPhrases: 'Bonjour {name}' } } };
    const rejected = checkDir(broken);
    expect(rejected.code).toBe(1);
    for (const line of ['placeholders differ at messages.joinPhrases[1]: de [] / en [{name}]', 'de: messages.joinPhrases[2] contains the Cyrillic "П"', 'fr: messages.joinPhrases must be a list of texts']) {
      expect(rejected.output).toContain(line);
    }
  });

  it('allows 120 texts equal to English', () => {
    const result = checkDir(bulk(120));
    expect(result.output).toContain('Dictionaries OK: 132 keys in ru, en and es.');
    expect(result.code).toBe(0);
  });
});

describe('the built-in dictionaries', () => {
  const load = (lang: string) => JSON.parse(readFileSync(join(localesDir, `${lang}.json`), 'utf8')) as Tree;

  it('pass the check, with every further dictionary that is present', () => {
    const result = runCheck([]);
    expect(result.output).toMatch(/Dictionaries OK: \d+ keys in ru(, | and )en/);
    expect(result.code).toBe(0);
  });

  // The documented namespaces, in their order, each with at least its documented keys: the
  // client's own texts (menus, counts, errors it shows) add keys and namespaces beside them.
  it('have the documented tree', () => {
    const namespaces: Record<string, number> = {
      media: 18, common: 12, nav: 11, guilds: 91, channels: 46, messages: 13, voice: 58, screenShare: 49,
      call: 8, settings: 315, profile: 28, status: 18, lastSeen: 10, errors: 25, reports: 41, bugReport: 48,
      microphone: 14, app: 543, welcome: 20, onboarding: 24, auth: 62, folders: 38, emoji: 102,
      settingsCopy: 69, hostAdd: 100, desktop: 61, tray: 16, guildBots: 42, hosts: 16,
    };
    const count = (tree: unknown): number =>
      tree && typeof tree === 'object' && !Array.isArray(tree)
        ? Object.values(tree).reduce<number>((n, v) => n + count(v), 0)
        : 1;
    for (const lang of ['ru', 'en']) {
      const dict = load(lang);
      expect(Object.keys(dict).filter((ns) => ns in namespaces)).toEqual(Object.keys(namespaces));
      const short = Object.entries(namespaces).filter(([ns, least]) => count(dict[ns]) < least).map(([ns, least]) => `${ns}: ${count(dict[ns])} < ${least}`);
      expect(short).toEqual([]);
    }
  });

  it('list the 34 search entries in the documented order', () => {
    const ids = [
      'profile-username', 'profile-display-name', 'profile-avatar', 'profile-banner', 'profile-about',
      'privacy-dm', 'privacy-calls', 'privacy-last-seen', 'privacy-search', 'privacy-blocked',
      'account-email', 'account-password', 'account-sessions', 'account-logout',
      'media-activity-enable', 'media-activity-music', 'media-audio-microphone', 'media-audio-noise',
      'media-audio-output', 'media-video-camera', 'media-video-autoplay', 'media-streaming-hardware',
      'appearance-theme', 'appearance-chat-background', 'appearance-transparency', 'appearance-notifications',
      'language-interface', 'language-format', 'storage-usage', 'storage-cache',
      'about-version', 'about-startup', 'about-updates', 'experimental-flags',
    ];
    for (const lang of ['ru', 'en']) {
      const entries = (load(lang).settings as Tree).settingsSearchEntries as { id: string; mediaTab?: string }[];
      expect(entries.map((e) => e.id)).toEqual(ids);
      expect(entries.filter((e) => e.mediaTab).map((e) => e.id)).toEqual(ids.filter((id) => id.startsWith('media-')));
    }
  });
});
