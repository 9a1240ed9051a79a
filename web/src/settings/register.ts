// Plugs the settings tabs built so far into the dialog's registry.
import { MicrophonePermissionCard } from '../calls/MicrophonePermissionCard';
import { ActivityTab } from './activity/ActivityTab';
import { registerSettingsTab } from './tabs';

registerSettingsTab({ section: 'media', id: 'activity', component: ActivityTab });
registerSettingsTab({ section: 'media', id: 'media-audio-permission', component: MicrophonePermissionCard });
