// Plugs the settings dialog into the client: its host beside the routes, the host setup as its
// `hosts` section, and the tabs built so far.
import { createElement } from 'react';
import { MicrophonePermissionCard } from '../calls/MicrophonePermissionCard';
import { HOST_SETUP_SECTION } from '../shell/hosting/section';
import { registerAppOverlay } from '../shell/routing/registry';
import { registerSignedInFeatures } from '../shell/signedIn/features';
import { ActivityTab } from './activity/ActivityTab';
import { AppearanceSection } from './appearance/AppearanceSection';
import { CHAT_BACKDROP_PARTS } from './backgrounds/backdropParts';
import { registerChatBackdrop } from '../messaging/chatBackdrop';
import { initDesktopEvents } from './desktop/desktopEvents';
import { DesktopWindowCard } from './desktop/DesktopWindowCard';
import { HotkeysCard } from './desktop/HotkeysCard';
import { DmBackupCard } from './dmEncryption/DmBackupCard';
import { DmEncryptionCard, DmHandoffCard } from './dmEncryption/DmEncryptionCards';
import { NotificationRouter } from './desktop/NotificationRouter';
import { notifyForIncomingMessage, notifyForPublicPost } from './desktop/notifications';
import { showNotification } from './desktop/notificationDelivery';
import { isNotificationForOpenConversation } from './desktop/notificationView';
import { registerMessagingSeams } from '../messaging/seams';
import { HostsSection } from './hosts/HostsSection';
import { LanguageSettingsSection } from './language/LanguageSection';
import { AudioInputCard, AudioOutputCard, AudioProcessingCard, StreamingCard, VideoCameraCard, VideoPlaybackCard } from './media/MediaCards';
import './language/testHook';
import { SettingsHost } from './SettingsHost';
import { SpellcheckSettingsSection } from './spellcheck/SpellcheckSettingsSection';
import { PreferencesSyncStarter } from './sync/PreferencesSyncStarter';
import { cachedUser, markGuildRailChanged, preferencesSyncStarted, syncPreferences } from './sync/preferencesSync';
import { registerGuildRailSync } from '../communities/guildStore';
import { BotAccountsPage } from '../communities/admin/BotAccountsPage';
import { SettingsCard } from './frame/controls';
import { registerGuildSettingsMatcher } from '../communities/admin/guildSearch';
import { searchSettings } from './search/search';
import { StorageSettingsSection } from './storage/StorageSection';
import { registerSettingsCard, registerSettingsSection, registerSettingsTab } from './tabs';

registerSettingsTab({ section: 'media', id: 'activity', component: ActivityTab });
registerSettingsTab({ section: 'media', id: 'media-audio-permission', component: MicrophonePermissionCard });
registerSettingsTab({ section: 'media', id: 'media-audio-input', component: AudioInputCard });
registerSettingsTab({ section: 'media', id: 'media-audio-processing', component: AudioProcessingCard });
registerSettingsTab({ section: 'media', id: 'media-audio-output', component: AudioOutputCard });
registerSettingsTab({ section: 'media', id: 'media-video-camera', component: VideoCameraCard });
registerSettingsTab({ section: 'media', id: 'media-video-playback', component: VideoPlaybackCard });
registerSettingsTab({ section: 'media', id: 'media-streaming', component: StreamingCard });

registerSettingsSection({
  id: HOST_SETUP_SECTION.id,
  appendTo: HOST_SETUP_SECTION.group,
  icon: HOST_SETUP_SECTION.icon,
  label: HOST_SETUP_SECTION.label,
  description: HOST_SETUP_SECTION.description,
  visible: HOST_SETUP_SECTION.visible,
  closeTo: 'experimental',
  component: HostsSection,
});

registerSettingsSection({ id: 'spellcheck', component: SpellcheckSettingsSection });
// The server settings' search box ranks with this dialog's matcher.
registerGuildSettingsMatcher((entries, query) => {
  const byId = new Map(entries.map((e) => [e.id, e]));
  return searchSettings(entries.map((e) => ({ ...e, sectionId: e.tab })), query).flatMap((hit) => byId.get(hit.id) ?? []);
});
registerSettingsSection({ id: 'bots', component: ({ highlightTargetId }) => createElement(BotAccountsPage, { highlightTargetId, Card: SettingsCard }) });
registerSettingsSection({ id: 'storage', component: StorageSettingsSection });
registerSettingsSection({ id: 'language-localization', component: LanguageSettingsSection });
registerSettingsSection({ id: 'appearance', component: AppearanceSection });
registerSettingsCard({ section: 'desktop', id: 'desktop-hotkeys', component: HotkeysCard });

// The chat's background layer, the conversation settings and the background chooser.
registerChatBackdrop(CHAT_BACKDROP_PARTS);
registerSettingsCard({ section: 'desktop', id: 'desktop-window', component: DesktopWindowCard });
registerSettingsCard({ section: 'account-security', id: 'account-dm-encryption', component: DmEncryptionCard });
registerSettingsCard({ section: 'account-security', id: 'account-dm-handoff', component: DmHandoffCard });
registerSettingsCard({ section: 'account-security', id: 'account-dm-backup', component: DmBackupCard });

registerAppOverlay((props) => createElement(SettingsHost, props));

// The signed-in shell starts the desktop events (toast activations, the jump list's open-chat).
registerSignedInFeatures({ startDesktopIntegration: initDesktopEvents, overlays: [NotificationRouter, PreferencesSyncStarter] });

// The rail's order changes and the server's `preferences:update` drive the preferences sync.
registerGuildRailSync(() => markGuildRailChanged(cachedUser()));

// Live messages raise system notifications through the notification module.
registerMessagingSeams({
  notifyNewMessage: (message) => void notifyForIncomingMessage(message),
  showNotification: (request) => void showNotification(request),
  notifyPublicPost: (post) => void notifyForPublicPost(post),
  isNotificationForOpenConversation,
  pullSyncedPreferences: () => {
    if (preferencesSyncStarted()) void syncPreferences();
  },
});
