// Plugs the settings tabs built so far into the dialog's registry.
import { ActivityTab } from './activity/ActivityTab';
import { registerSettingsTab } from './tabs';

registerSettingsTab({ section: 'media', id: 'activity', component: ActivityTab });
