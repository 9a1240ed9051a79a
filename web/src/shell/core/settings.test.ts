import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { resetLightweightPreference } from '../mobile/androidBridge';
import {
  SETTINGS_CHANGED_EVENT,
  SETTINGS_KEY,
  getDefaultSettings,
  getDmBackground,
  getEffectiveNotificationSettings,
  loadSettings,
  saveSettings,
  setDmBackground,
  updateSettings,
  type AppSettings,
} from './settings';

let shell: FakeShell | null = null;
const store = (record: unknown) => localStorage.setItem(SETTINGS_KEY, JSON.stringify(record));

beforeEach(() => localStorage.clear());
afterEach(() => {
  shell?.remove();
  shell = null;
  delete window.TuvimoBridge;
  resetLightweightPreference();
  vi.restoreAllMocks();
});

describe('loadSettings repairs every field', () => {
  // [stored fields, expected fields of the loaded record]
  it.each<[string, Record<string, unknown>, Partial<AppSettings>]>([
    ['theme high-contrast', { theme: 'high-contrast' }, { theme: 'dark', themeHighContrast: true }],
    ['theme darker', { theme: 'darker' }, { theme: 'black' }],
    ['colored with themeDarker', { theme: 'colored', themeDarker: true }, { theme: 'black' }],
    ['dark with themeDarker', { theme: 'dark', themeDarker: true }, { theme: 'black' }],
    ['colored', { theme: 'colored' }, { theme: 'dark' }],
    ['unknown theme', { theme: 'sepia' }, { theme: 'dark' }],
    ['theme of wrong type', { theme: 5 }, { theme: 'dark' }],
    ['auto kept', { theme: 'auto' }, { theme: 'auto' }],
    ['high contrast kept when stored', { themeHighContrast: true }, { themeHighContrast: true }],
    ['null high contrast', { themeHighContrast: null }, { themeHighContrast: false }],
    ['unknown accent', { themeAccent: 'teal' }, { themeAccent: 'default' }],
    ['preset accent kept', { themeAccent: 'rose' }, { themeAccent: 'rose' }],
    ['lower-case colour without #', { themeCustomColor: 'ab12cd' }, { themeCustomColor: '#AB12CD' }],
    ['colour of five digits', { themeCustomColor: '#ABCDE' }, { themeCustomColor: '#5B8DEF' }],
    ['colour with a letter outside a to f', { themeCustomColor: '#ABCDEG' }, { themeCustomColor: '#5B8DEF' }],
    ['colour of wrong type', { themeCustomColor: 123456 }, { themeCustomColor: '#5B8DEF' }],
    ['tint above range', { themeTint: 140 }, { themeTint: 100 }],
    ['tint rounded', { themeTint: 12.5 }, { themeTint: 13 }],
    ['tint as text', { themeTint: '50' }, { themeTint: 45 }],
    ['tint not finite', { themeTint: null }, { themeTint: 45 }],
    ['language kept unchanged', { language: 'xx' }, { language: 'xx' }],
    ['language missing', {}, { language: 'ru' }],
    ['timeFormat 12', { timeFormat: '12' }, { timeFormat: '12' }],
    ['timeFormat as a number', { timeFormat: 12 }, { timeFormat: '24' }],
    ['emoji height above', { emojiPickerHeight: 1000 }, { emojiPickerHeight: 760 }],
    ['emoji height rounds into range', { emojiPickerHeight: 219.6 }, { emojiPickerHeight: 220 }],
    ['emoji height as text', { emojiPickerHeight: '300' }, { emojiPickerHeight: 300 }],
    ['emoji height infinite', { emojiPickerHeight: 1e400 }, { emojiPickerHeight: 300 }],
    ['command height below', { commandPickerHeight: 10 }, { commandPickerHeight: 160 }],
    ['command height above', { commandPickerHeight: 701 }, { commandPickerHeight: 700 }],
    ['command offset below', { commandPickerOffsetX: -5000 }, { commandPickerOffsetX: -900 }],
    ['command offset as text', { commandPickerOffsetX: '12' }, { commandPickerOffsetX: 0 }],
    ['dim below', { chatBackgroundDim: -3 }, { chatBackgroundDim: 0 }],
    ['dim wrong type', { chatBackgroundDim: true }, { chatBackgroundDim: 100 }],
    ['compactMode truthy text', { compactMode: 'true' }, { compactMode: false }],
    ['compactMode true', { compactMode: true }, { compactMode: true }],
    ['developerMode 1', { developerMode: 1 }, { developerMode: false }],
    ['unknown density', { uiDensity: 'dense' }, { uiDensity: 'cozy' }],
    ['density kept', { uiDensity: 'spacious' }, { uiDensity: 'spacious' }],
    ['plain boolean of wrong type left as stored', { launchAtStartup: 'yes' }, { launchAtStartup: 'yes' as unknown as boolean }],
    ['null boolean takes the default', { chatBackgroundEnabled: null }, { chatBackgroundEnabled: true }],
    ['notifications laid over field by field', { notifications: { sound: false } }, { notifications: { enabled: true, sound: false, onlyWhenMinimized: false } }],
    ['notifications of wrong type', { notifications: 'off' }, { notifications: { enabled: true, sound: true, onlyWhenMinimized: false } }],
    [
      'activity lists and objects of wrong type',
      { activity: { enabled: false, shareTrackDetails: null, disabledActivityNames: 'x', customActivities: [1] } },
      { activity: { enabled: false, shareTrackDetails: true, disabledActivityNames: [], customActivities: {} } },
    ],
    ['activity of wrong type', { activity: 7 }, { activity: { enabled: true, shareTrackDetails: true, disabledActivityNames: [], customActivities: {} } }],
    ['override maps kept', { guildNotificationOverrides: { '5': { level: 'none', sound: false } } }, { guildNotificationOverrides: { '5': { level: 'none', sound: false } } }],
    ['override maps missing', {}, { guildNotificationOverrides: {}, channelNotificationOverrides: {} }],
  ])('%s', (_name, stored, expected) => {
    store(stored);
    expect(loadSettings()).toMatchObject(expected);
  });

  it('drops retired fields and carries unknown ones through load and save', () => {
    store({ autoJoinVoice: true, muteOnJoin: true, experimentalTheme: 1, themeDarker: false, futureField: { a: 1 } });
    const loaded = loadSettings() as AppSettings & Record<string, unknown>;
    for (const gone of ['autoJoinVoice', 'muteOnJoin', 'experimentalTheme', 'themeDarker']) expect(gone in loaded).toBe(false);
    expect(loaded.futureField).toEqual({ a: 1 });
    updateSettings({ language: 'en' });
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).futureField).toEqual({ a: 1 });
  });

  it.each([
    ['nothing stored', null],
    ['unparsable text', '{oops'],
    ['a list', '[1,2]'],
  ])('answers the defaults for %s', (_n, raw) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    if (raw !== null) localStorage.setItem(SETTINGS_KEY, raw);
    const loaded = loadSettings();
    expect(loaded).toEqual(getDefaultSettings());
    expect(loaded.guildNotificationOverrides).toBeUndefined();
  });
});

describe('platform-dependent defaults', () => {
  it('a browser always gets opaque panels', () => {
    expect(loadSettings().disableWindowTransparency).toBe(true);
    store({ disableWindowTransparency: false });
    expect(loadSettings().disableWindowTransparency).toBe(true);
  });

  it('the desktop shell gets animated GIFs and transparency by default, and may store either', () => {
    shell = installFakeShell();
    expect(loadSettings()).toMatchObject({ gifAutoplay: true, disableWindowTransparency: false });
    store({ disableWindowTransparency: true });
    expect(loadSettings().disableWindowTransparency).toBe(true);
  });

  it('a lightweight Android shell gets the light defaults', () => {
    shell = installFakeShell();
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14)');
    window.TuvimoBridge = { prefersLightweightEffects: () => true };
    expect(loadSettings()).toMatchObject({ gifAutoplay: false, disableWindowTransparency: true });
  });
});

describe('saving', () => {
  it('announces only an effective change and keeps notification fields on a partial update', () => {
    const changed = vi.fn();
    window.addEventListener(SETTINGS_CHANGED_EVENT, changed);
    const saved = updateSettings({ notifications: { sound: false } });
    expect(saved.notifications).toEqual({ enabled: true, sound: false, onlyWhenMinimized: false });
    expect(changed).toHaveBeenCalledTimes(1);
    saveSettings(structuredClone(saved));
    expect(changed).toHaveBeenCalledTimes(1);
    window.removeEventListener(SETTINGS_CHANGED_EVENT, changed);
  });

  it('a failing write is logged and announces nothing', () => {
    const changed = vi.fn();
    window.addEventListener(SETTINGS_CHANGED_EVENT, changed);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    updateSettings({ language: 'en' });
    expect(changed).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledWith('Failed to save settings:', expect.anything());
    window.removeEventListener(SETTINGS_CHANGED_EVENT, changed);
  });
});

describe('effective notification settings', () => {
  it.each([
    ['no overrides', {}, {}, true, { level: 'all', sound: true }],
    ['guild sound on, channel use_guild, global sound off', { g: { level: 'mentions', sound: true } }, { c: { level: 'use_guild', sound: 'use_guild' } }, false, { level: 'mentions', sound: false }],
    ['channel overrides level and sound', { g: { level: 'none', sound: true } }, { c: { level: 'all', sound: false } }, true, { level: 'all', sound: false }],
    ['channel use_guild twice under guild mentions and silent', { g: { level: 'mentions', sound: false } }, { c: { level: 'use_guild', sound: 'use_guild' } }, true, { level: 'mentions', sound: false }],
    ['channel silent under guild mentions with sound', { g: { level: 'mentions', sound: true } }, { c: { level: 'use_guild', sound: false } }, true, { level: 'mentions', sound: false }],
    ['global sound off silences a guild and channel that sound', { g: { level: 'all', sound: true } }, { c: { level: 'all', sound: true } }, false, { level: 'all', sound: false }],
    ['channel none with use_guild sound and no guild entry', {}, { c: { level: 'none', sound: 'use_guild' } }, true, { level: 'none', sound: true }],
    ['entries of the wrong shape read as none', { g: { level: 'loud', sound: 'yes' } }, { c: 'none' }, true, { level: 'all', sound: true }],
    ['a map that is not a map reads as empty', [{ level: 'none', sound: false }], 'x', true, { level: 'all', sound: true }],
    ['a channel entry with a stray sound is dropped whole', { g: { level: 'mentions', sound: true } }, { c: { level: 'none', sound: 1 } }, true, { level: 'mentions', sound: true }],
  ])('%s', (_n, guilds, channels, globalSound, expected) => {
    store({ notifications: { sound: globalSound }, guildNotificationOverrides: guilds, channelNotificationOverrides: channels });
    expect(getEffectiveNotificationSettings('g', 'c')).toEqual(expected);
  });
});

describe('chat backgrounds', () => {
  it('stores, reads back only known types, and removes', () => {
    setDmBackground(7, { type: 'custom', imageUrl: 'https://x/y.png', blur: 8 });
    expect(getDmBackground(7)).toEqual({ type: 'custom', imageUrl: 'https://x/y.png', blur: 8 });
    localStorage.setItem('tuvimo_dm_background_:anonymous:8', '{"type":"weird"}');
    expect(getDmBackground(8)).toBeNull();
    setDmBackground(7, null);
    expect(getDmBackground(7)).toBeNull();
  });
});
