// The settings section the host setup panel belongs to: the settings dialog lists it in its
// "system" group while developer mode is on.

import type { AppSettings } from '../core/settings';
import { getTranslations } from '../i18n';

export const HOST_SETUP_ROUTE = '/settings/hosts';

export const HOST_SETUP_SECTION = {
  id: 'hosts',
  group: 'system',
  icon: 'database',
  label: (language: string) => getTranslations(language).hostAdd.sectionLabel,
  description: (language: string) => getTranslations(language).hostAdd.sectionDescription,
  visible: (settings: Pick<AppSettings, 'developerMode'>) => settings.developerMode === true,
} as const;
