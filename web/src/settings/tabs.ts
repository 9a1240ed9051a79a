// What other layers put into the settings dialog: whole sections, cards placed after a
// section's own cards, and the tabs of the media section. The dialog reads them when it renders.
import type { ComponentType } from 'react';
import type { AudioSettings, VideoSettings } from '../shell/core/mediaSettings';
import type { AppSettings } from '../shell/core/settings';
import type { Translations } from '../shell/i18n';

/** Sent on the window when the dialog opens and when it closes. */
export const SETTINGS_OPENED_EVENT = 'tuvimo_settings_opened';
export const SETTINGS_CLOSED_EVENT = 'tuvimo_settings_closed';

export interface SettingsTabProps {
  /** The dialog's settings record; every change is saved at once. */
  pending: AppSettings;
  onChange: (next: AppSettings) => void;
}

export interface SettingsTab {
  section: string;
  id: string;
  component: ComponentType<SettingsPartProps>;
}

/** What a registered section or card is given. */
export interface SettingsPartProps extends SettingsTabProps {
  t: Translations;
  highlightTargetId: string | null;
  /** Closes the dialog the way its close button does. */
  requestClose: () => void;
  /** Opens another section of the dialog. */
  openSection: (id: string) => void;
  /** Reads the settings, audio and video records from storage again (after they were removed). */
  reloadRecords?: () => void;
  /** The dialog's audio and video records; every change is saved at once. */
  audioSettings?: AudioSettings;
  onAudioSettingsChange?: (next: AudioSettings) => void;
  videoSettings?: VideoSettings;
  onVideoSettingsChange?: (next: VideoSettings) => void;
}

export interface SettingsSectionRegistration {
  id: string;
  component: ComponentType<SettingsPartProps>;
  /** Placed at the end of this group of the navigation (sections outside the catalogue). */
  appendTo?: 'user' | 'application' | 'system';
  icon?: string;
  label?: (language: string) => string;
  description?: (language: string) => string;
  /** Listed only while this holds. */
  visible?: (settings: AppSettings) => boolean;
  /** Where its close request leads instead of closing the dialog. */
  closeTo?: string;
}

export interface SettingsCardRegistration {
  section: string;
  id: string;
  component: ComponentType<SettingsPartProps>;
  visible?: () => boolean;
}

const tabs: SettingsTab[] = [];
const sections: SettingsSectionRegistration[] = [];
const cards: SettingsCardRegistration[] = [];
const listeners = new Set<() => void>();
let version = 0;

function upsert<T extends { id: string }>(list: T[], entry: T, same: (a: T) => boolean): void {
  const at = list.findIndex(same);
  if (at >= 0) list[at] = entry;
  else list.push(entry);
  version += 1;
  for (const listener of listeners) listener();
}

export function registerSettingsTab(tab: SettingsTab): void {
  upsert(tabs, tab, (t) => t.section === tab.section && t.id === tab.id);
}

export function registerSettingsSection(section: SettingsSectionRegistration): void {
  upsert(sections, section, (s) => s.id === section.id);
}

export function registerSettingsCard(card: SettingsCardRegistration): void {
  upsert(cards, card, (c) => c.section === card.section && c.id === card.id);
}

export function settingsTabs(): readonly SettingsTab[] {
  return tabs;
}

export function settingsSection(id: string): SettingsSectionRegistration | undefined {
  return sections.find((s) => s.id === id);
}

export function settingsSections(): readonly SettingsSectionRegistration[] {
  return sections;
}

export function settingsCards(section: string): SettingsCardRegistration[] {
  return cards.filter((c) => c.section === section && (!c.visible || c.visible()));
}

export function subscribeSettingsRegistry(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function settingsRegistryVersion(): number {
  return version;
}
