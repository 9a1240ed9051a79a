// Plugs communities into the shell and messaging: the activity publisher of the signed-in frame,
// and the "guild:*" and "channel:*" socket frames, which go to the guild store
// ("guild:voice:moderation" goes to the calls layer through messaging's seams).
import { registerSocketOwner } from '../messaging/dispatcher';
import { registerGuildView } from '../messaging/guildView';
import { MemberPanel, MemberPanelToggle } from './members/MemberPanel';
import { subscribeChat } from '../messaging/openChat';
import { registerMessagingSeams } from '../messaging/seams';
import { registerSignedInFeatures } from '../shell/signedIn/features';
import { useActivityReporting } from './activity/useActivityReporting';
import { CommunityChannelList, CommunityRail } from './CommunityView';
import { readOpenChannelAccess } from './guildChannels';
import { loadGuilds, selectGuild } from './guildSelection';
import { handleChannelSocketFrame, handleGuildSocketFrame } from './guildSocket';
import { getGuildState, subscribeGuildState } from './guildStore';
import { canDeleteOthersInOpenChannel, canPinForEveryoneInOpenChannel, canSendInOpenChannel, openChannelTimeoutUntil, openGuildSlug, sendRightsFailed, startCommunities } from './start';
import { registerPresence } from './presence/register';
import { GuildAdminLayer, openAdminDialog } from './admin/AdminLayer';
import { openReport, openUserProfile } from './people/peopleStore';
import { registerPeople } from './people/register';
import { registerGroups } from './groups/register';
import { registerPublics } from './publics/register';
import { registerSearch } from './search/register';
import { registerNotifications } from './notifications/register';
// Empties the invite previews whenever the server caches are reset.
import './invites/inviteCache';
import { InviteLayer } from './invites/InviteLayer';
import { MessageInviteCards } from './invites/LinkCards';
import { registerMessageLinkCards } from '../messaging/linkCards';
import { registerImageCropper } from '../messaging/composer/profileImages';
import { ImageCropEditor } from './crop/ImageCropEditor';

registerSignedInFeatures({ useActivityReporting });
registerSocketOwner('guilds', handleGuildSocketFrame);
registerSocketOwner('channels', handleChannelSocketFrame);
registerPresence();
// The administration layer: its dialogs, menus and notices beside the chat view.
registerSignedInFeatures({ overlays: [GuildAdminLayer] });
// The invite dialog of the "/invite/…" route and the pending shared channel.
registerSignedInFeatures({ overlays: [InviteLayer] });
// Invite, page and shared-channel cards below messages.
registerMessageLinkCards(MessageInviteCards);
// The member list, user menus, profile windows and reports.
registerPeople();
// Avatars and banners are framed in the crop editor before they are uploaded.
registerImageCropper(ImageCropEditor);
// Group conversations: their dialogs, menu, panel and live updates.
registerGroups();
// Publics: their rows and view in the chat view, dialogs, menus, panel and live updates.
registerPublics();
// The global search and the search in the open conversation.
registerSearch();
// The notification inbox in the bell's popover and the per-guild and per-channel notification settings.
registerNotifications();

// The rail and the channel list in the chat view; the guild side starts once the view's state has.
const guildOnView = () => {
  const s = getGuildState();
  return s.selectedGuildId === null ? null : (s.guilds.find((g) => g.id === s.selectedGuildId) ?? null);
};
registerGuildView({
  Rail: CommunityRail,
  ChannelList: CommunityChannelList,
  Members: MemberPanel,
  MemberToggle: MemberPanelToggle,
  guildOnView,
  subscribe: subscribeGuildState,
  selectGuild: (id) => {
    const n = Number(id);
    if (Number.isSafeInteger(n) && n > 0) selectGuild(n);
  },
  reloadGuilds: () => void loadGuilds({ fresh: true }),
  start: () => startCommunities({ openServerSettings: (guildId) => openAdminDialog({ kind: 'guild-settings', guildId }), covered: () => !!document.querySelector('[role="dialog"], [role="alertdialog"]') }),
});

// Sending in a guild channel follows the member's rights there; so do pinning for everyone and
// deleting others' messages.
registerMessagingSeams({
  openReport,
  openUserProfile: (userId, guildId) => openUserProfile({ userId, guildId }),
  canSendInOpenChannel,
  sendRightsFailed,
  retrySendRights: () => void readOpenChannelAccess(),
  openChannelTimeoutUntil,
  canPinForEveryoneInOpenChannel,
  canDeleteOthersInOpenChannel,
  openGuildSlug,
  subscribeSendRights: (listener) => {
    const stopGuild = subscribeGuildState(listener);
    const stopChat = subscribeChat(listener);
    return () => {
      stopGuild();
      stopChat();
    };
  },
});

// Browser tests and the GIF bench reach the crop editor and the worker crop here.
declare global {
  interface Window {
    __tuvimoCrop?: () => Promise<typeof import('./crop/testHook')>;
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoCrop = () => import('./crop/testHook');
}
