// The settings dialog's tabs, registered by their modules until the dialog frame shows them.
import type { ComponentType } from 'react';
import type { AppSettings } from '../shell/core/settings';

export interface SettingsTabProps {
  /** The dialog's pending settings; changes are saved when the dialog saves. */
  pending: AppSettings;
  onChange: (next: AppSettings) => void;
}

export interface SettingsTab {
  section: string;
  id: string;
  component: ComponentType<SettingsTabProps>;
}

const tabs: SettingsTab[] = [];

export function registerSettingsTab(tab: SettingsTab): void {
  const at = tabs.findIndex((t) => t.section === tab.section && t.id === tab.id);
  if (at >= 0) tabs[at] = tab;
  else tabs.push(tab);
}

export function settingsTabs(): readonly SettingsTab[] {
  return tabs;
}
