// The dialog's section catalogue (three groups, in the sidebar's order) and the `settingsCopy`
// texts it and the search draw on.
import { isAndroidShell } from '../../shell/bridge/platform';
import { getCurrentLanguage, getTranslations } from '../../shell/i18n';
import { isRecord } from '../../shell/core/isRecord';

export type SettingsGroupId = 'user' | 'application' | 'system';

export interface SettingsSectionItem {
  id: string;
  label: string;
  icon: string;
  description: string;
}

export interface SettingsSectionGroup {
  id: SettingsGroupId;
  label: string;
  items: SettingsSectionItem[];
}

export interface SettingsCopy {
  common: Record<
    'searchPlaceholder' | 'clearSearch' | 'noResults' | 'noResultsHint' | 'soon' | 'refresh' | 'clearAll' | 'checkUpdates' | 'downloadAndInstall' | 'installing' | 'sectionReset',
    string
  >;
  sidebar: Record<string, string>;
  bots: Record<string, unknown>;
}

const BUILT_IN_COPY: SettingsCopy = {
  common: {
    searchPlaceholder: 'Search settings...',
    clearSearch: 'Clear',
    noResults: 'Nothing found.',
    noResultsHint: 'Try: microphone, theme, cache, email.',
    soon: 'Soon',
    refresh: 'Refresh',
    clearAll: 'Clear all',
    checkUpdates: 'Check for updates',
    downloadAndInstall: 'Download and install',
    installing: 'Installing...',
    sectionReset: 'Reset section',
  },
  sidebar: {
    user: 'User',
    application: 'Application',
    system: 'System',
    profile: 'Profile',
    privacy: 'Privacy',
    accountSecurity: 'Account and security',
    media: 'Media',
    appearance: 'Appearance',
    languageLocalization: 'Language and localization',
    storage: 'Storage',
    about: 'About',
    experimental: 'Experimental features',
    profileDesc: 'Name, avatar, banner and bio',
    privacyDesc: 'DMs, calls, search and blocks',
    accountSecurityDesc: 'Email, session and protection',
    mediaDesc: 'Activity, audio, video and streaming',
    appearanceDesc: 'Theme, chat background and UI',
    languageDesc: 'Languages, time format and region',
    storageDesc: 'Memory, cache and local data',
    aboutDesc: 'Version, platform and updates',
    experimentalDesc: 'Upcoming features and flags',
    bots: 'Bots',
    botsDesc: 'Create bots and issue tokens',
  },
  bots: {},
};

/** The `settingsCopy` of a language's dictionary, or the built-in English copy without one. */
export function getSettingsCopy(language: string = getCurrentLanguage()): SettingsCopy {
  const copy = (getTranslations(language) as Record<string, unknown>).settingsCopy;
  if (!isRecord(copy)) return BUILT_IN_COPY;
  return {
    common: { ...BUILT_IN_COPY.common, ...(isRecord(copy.common) ? copy.common : {}) } as SettingsCopy['common'],
    sidebar: { ...BUILT_IN_COPY.sidebar, ...(isRecord(copy.sidebar) ? (copy.sidebar as Record<string, string>) : {}) },
    bots: isRecord(copy.bots) ? copy.bots : {},
  };
}

function text(dictionary: Record<string, unknown>, path: string, fallback: string): string {
  let node: unknown = dictionary;
  for (const part of path.split('.')) node = isRecord(node) ? node[part] : undefined;
  return typeof node === 'string' && node ? node : fallback;
}

/** The three groups of the catalogue; `desktop` and `spellcheck` are left out in the Android app. */
export function getSettingsSections(language: string = getCurrentLanguage()): SettingsSectionGroup[] {
  const s = getSettingsCopy(language).sidebar;
  const t = getTranslations(language) as Record<string, unknown>;
  const android = isAndroidShell();
  const item = (id: string, icon: string, label: string, description: string): SettingsSectionItem => ({ id, icon, label, description });
  const application: SettingsSectionItem[] = [
    item('media', 'audio', s.media!, s.mediaDesc!),
    item('appearance', 'palette', s.appearance!, s.appearanceDesc!),
    item('language-localization', 'language', s.languageLocalization!, s.languageDesc!),
    item('storage', 'database', s.storage!, s.storageDesc!),
  ];
  if (!android) {
    application.push(
      item('desktop', 'screen', text(t, 'desktop.sectionTitle', 'Desktop app'), text(t, 'desktop.sectionDesc', 'Hotkeys, push-to-talk, window and reports')),
      item('spellcheck', 'edit', text(t, 'desktop.spellSectionTitle', 'Spell checking'), text(t, 'desktop.spellSectionDesc', 'Mistake underlining and replacement suggestions')),
    );
  }
  return [
    {
      id: 'user',
      label: s.user!,
      items: [
        item('profile', 'profile', s.profile!, s.profileDesc!),
        item('privacy', 'lock', s.privacy!, s.privacyDesc!),
        item('account-security', 'security', s.accountSecurity!, s.accountSecurityDesc!),
        item('bots', 'bot', s.bots!, s.botsDesc!),
      ],
    },
    { id: 'application', label: s.application!, items: application },
    {
      id: 'system',
      label: s.system!,
      items: [item('about', 'info', s.about!, s.aboutDesc!), item('experimental', 'activity', s.experimental!, s.experimentalDesc!)],
    },
  ];
}

export const RESETTABLE_SECTIONS: readonly string[] = ['profile', 'privacy', 'account-security', 'media', 'appearance', 'language-localization'];
