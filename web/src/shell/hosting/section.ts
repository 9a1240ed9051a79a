// The settings section the host setup panel belongs to: the settings dialog lists it in its
// "system" group while developer mode is on.

import type { AppSettings } from '../core/settings';

export const HOST_SETUP_ROUTE = '/settings/hosts';

export const HOST_SETUP_SECTION = {
  id: 'hosts',
  group: 'system',
  icon: 'database',
  label: ['Добавление хоста', 'Host setup'] as [string, string],
  description: ['Установка и управление хостами', 'Install and manage hosts'] as [string, string],
  visible: (settings: Pick<AppSettings, 'developerMode'>) => settings.developerMode === true,
} as const;
