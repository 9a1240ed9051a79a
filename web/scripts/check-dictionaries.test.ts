// @vitest-environment node
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
function checkPair(ru: unknown, en: unknown) {
  fixtureCount += 1;
  const ruFile = join(workDir, `ru-${fixtureCount}.json`);
  const enFile = join(workDir, `en-${fixtureCount}.json`);
  writeFileSync(ruFile, typeof ru === 'string' ? ru : JSON.stringify(ru));
  writeFileSync(enFile, typeof en === 'string' ? en : JSON.stringify(en));
  return runCheck([ruFile, enFile]);
}

const entry = (title: string) => ({
  id: 'profile-username',
  sectionId: 'profile',
  title,
  description: title,
  keywords: ['username', title.toLowerCase()],
  breadcrumb: `${title} -> ${title}`,
  cardId: 'profile-main',
});

function baseRu(): Tree {
  return {
    common: { cancel: 'Отмена', close: 'Закрыть' },
    errors: { minLength: 'Минимум {min} символов' },
    emoji: { packs: { previewMore: 'и ещё %s' } },
    settings: { settingsSearchEntries: [entry('Логин')] },
  };
}

function baseEn(): Tree {
  return {
    common: { cancel: 'Cancel', close: 'Close' },
    errors: { minLength: 'Minimum {min} characters' },
    emoji: { packs: { previewMore: 'and %s more' } },
    settings: { settingsSearchEntries: [entry('Username')] },
  };
}

function withChange(tree: Tree, change: (t: any) => void): Tree {
  const copy = structuredClone(tree);
  change(copy);
  return copy;
}

describe('check-dictionaries', () => {
  it('accepts a matching pair', () => {
    const result = checkPair(baseRu(), baseEn());
    expect(result.output).toContain('Dictionaries OK: 5 keys in ru and en.');
    expect(result.code).toBe(0);
  });

  it.each([
    {
      name: 'a key missing in English',
      ru: baseRu(),
      en: withChange(baseEn(), (t) => delete t.common.close),
      expected: ['en: missing key common.close (present in ru)'],
    },
    {
      name: 'a whole group missing in Russian',
      ru: withChange(baseRu(), (t) => delete t.emoji),
      en: baseEn(),
      expected: ['ru: missing key emoji.packs.previewMore (present in en)'],
    },
    {
      name: 'a renamed placeholder',
      ru: baseRu(),
      en: withChange(baseEn(), (t) => (t.errors.minLength = 'Minimum {count} characters')),
      expected: ['placeholders differ at errors.minLength: ru [{min}] / en [{count}]'],
    },
    {
      name: 'a dropped positional placeholder',
      ru: baseRu(),
      en: withChange(baseEn(), (t) => (t.emoji.packs.previewMore = 'and more')),
      expected: ['placeholders differ at emoji.packs.previewMore: ru [%s] / en []'],
    },
    {
      name: 'a "??" text',
      ru: withChange(baseRu(), (t) => (t.common.cancel = '??')),
      en: baseEn(),
      expected: ['ru: common.cancel contains "??"'],
    },
    {
      name: 'an empty text',
      ru: baseRu(),
      en: withChange(baseEn(), (t) => (t.common.close = '  ')),
      expected: ['en: common.close is empty'],
    },
    {
      name: 'a damaged text',
      ru: withChange(baseRu(), (t) => (t.common.close = 'Закр\uFFFDть')),
      en: baseEn(),
      expected: ['ru: common.close contains the replacement character U+FFFD'],
    },
    {
      name: 'leaves that are not texts',
      ru: withChange(baseRu(), (t) => (t.common.cancel = 5)),
      en: withChange(baseEn(), (t) => (t.common.close = ['Close'])),
      expected: ['ru: common.cancel is a number, not a text', 'en: common.close is a list, not a text'],
    },
    {
      name: 'a text where the list belongs',
      ru: withChange(baseRu(), (t) => (t.settings.settingsSearchEntries = 'none')),
      en: baseEn(),
      expected: ['ru: settings.settingsSearchEntries must be a list'],
    },
    {
      name: 'broken search entries',
      ru: withChange(baseRu(), (t) => {
        t.settings.settingsSearchEntries[0].keywords = ['ok', '', 3];
        t.settings.settingsSearchEntries[0].mediaTab = 'radio';
        delete t.settings.settingsSearchEntries[0].breadcrumb;
      }),
      en: withChange(baseEn(), (t) => (t.settings.settingsSearchEntries[0].id = 'profile-login')),
      expected: [
        'ru: settings.settingsSearchEntries[0] lacks "breadcrumb"',
        'ru: settings.settingsSearchEntries[0].keywords[1] is empty',
        'ru: settings.settingsSearchEntries[0].keywords[2] is not a text',
        'ru: settings.settingsSearchEntries[0].mediaTab "radio" is not a media tab',
        'settings.settingsSearchEntries: the entry ids differ between ru and en',
      ],
    },
    {
      name: 'keys in another order',
      ru: baseRu(),
      en: withChange(baseEn(), (t) => (t.common = { close: 'Close', cancel: 'Cancel' })),
      expected: ['key order differs: ru has common.cancel where en has common.close'],
    },
    {
      name: 'a file that is not JSON',
      ru: '{"common": ',
      en: baseEn(),
      expected: ['ru-'],
    },
  ])('rejects $name', ({ ru, en, expected }) => {
    const result = checkPair(ru, en);
    expect(result.code).toBe(1);
    expect(result.output).toContain('Dictionary check failed');
    for (const line of expected) expect(result.output).toContain(line);
  });
});

describe('the built-in dictionaries', () => {
  const load = (lang: string) => JSON.parse(readFileSync(join(localesDir, `${lang}.json`), 'utf8')) as Tree;

  it('pass the check', () => {
    const result = runCheck([]);
    expect(result.output).toContain('Dictionaries OK: 1898 keys in ru and en.');
    expect(result.code).toBe(0);
  });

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
      expect(Object.keys(dict)).toEqual(Object.keys(namespaces));
      const counts = Object.fromEntries(Object.entries(dict).map(([ns, tree]) => [ns, count(tree)]));
      expect(counts).toEqual(namespaces);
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
