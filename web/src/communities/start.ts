// What runs while a signed-in chat view shows guilds: the guild list, the host's media readiness,
// the open channel's send rights (re-read on focus, on rights changes, and every 30 s while
// refused), the guild side following a chat opened from elsewhere, and the guild shortcuts.
import { api } from '../shell/api/api';
import { dictionaryText } from '../shell/api/deps';
import { appConfirm } from '../shell/kit/confirm';
import { getChat, subscribeChat } from '../messaging/openChat';
import { ACCESS_RETRY_MS, readOpenChannelAccess } from './guildChannels';
import { rightsFor } from './guildMembers';
import { deleteGuild, leaveGuild } from './guildOperations';
import { followOpenChat, loadGuilds } from './guildSelection';
import { getGuildState, subscribeGuildState, updateGuildState } from './guildStore';
import { canActInChannel, guildRights } from './permissions';

/** Whether the current user may send (or send files) in the open channel, for the composer. */
export function canSendInOpenChannel(action: 'send' | 'files' = 'send'): boolean {
  const chat = getChat();
  const s = getGuildState();
  const access = s.openAccess && s.openAccess.channelId === chat.channelId ? s.openAccess : null;
  const isPrivate = chat.guildId === null;
  if (access?.failed) return isPrivate;
  const guild = s.guilds.find((g) => g.id === chat.guildId);
  const isOwner = !!guild && chat.userId !== null && guild.owner_id === chat.userId;
  return canActInChannel({
    action,
    explicit: action === 'send' ? access?.can_send_messages : access?.can_send_files,
    explicitSend: access?.can_send_messages,
    isPrivate,
    isOwner,
    bits: chat.guildId === s.selectedGuildId ? s.selectedBits : null,
    member: s.myMember,
    settings: access?.settings,
  });
}

/** Whether the open guild channel's rights could not be read (direct and group chats never fail). */
export function sendRightsFailed(): boolean {
  const chat = getChat();
  const access = getGuildState().openAccess;
  return chat.guildId !== null && !!access && access.channelId === chat.channelId && access.failed;
}

/** When the user's time-out in the open channel's guild ends, or null. */
export function openChannelTimeoutUntil(): number | null {
  const chat = getChat();
  const s = getGuildState();
  if (chat.guildId === null || chat.guildId !== s.selectedGuildId || chat.userId === null) return null;
  const until = Date.parse(s.timeouts[String(chat.userId)] ?? '');
  return Number.isFinite(until) && until > Date.now() ? until : null;
}

/** Pinning for everyone: any direct or group chat; in a guild its owner, MANAGE_MESSAGES or ADMINISTRATOR. */
export function canPinForEveryoneInOpenChannel(): boolean {
  const chat = getChat();
  if (chat.guildId === null) return true;
  const s = getGuildState();
  const guild = s.guilds.find((g) => g.id === chat.guildId);
  const isOwner = !!guild && chat.userId !== null && guild.owner_id === chat.userId;
  return guildRights(isOwner, chat.guildId === s.selectedGuildId ? s.selectedBits : null).sharePins;
}

/** The open guild's address, for message links; null outside a guild or for a guild without one. */
export function openGuildSlug(): string | null {
  const guildId = getChat().guildId;
  const slug = guildId === null ? null : getGuildState().guilds.find((g) => g.id === guildId)?.slug;
  return typeof slug === 'string' && slug ? slug : null;
}

/** Deleting others' messages: in a guild its owner, DELETE_MESSAGES or ADMINISTRATOR; never in private chats. */
export function canDeleteOthersInOpenChannel(): boolean {
  const chat = getChat();
  if (chat.guildId === null) return false;
  const s = getGuildState();
  const guild = s.guilds.find((g) => g.id === chat.guildId);
  const isOwner = !!guild && chat.userId !== null && guild.owner_id === chat.userId;
  return guildRights(isOwner, chat.guildId === s.selectedGuildId ? s.selectedBits : null).deleteMessages;
}

const typing = (el: EventTarget | null) =>
  el instanceof HTMLElement && (el.isContentEditable || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT');

export interface CommunityShortcuts {
  /** Opens the server settings; the shortcut is left out when no dialog is registered. */
  openServerSettings?: (guildId: number) => void;
  /** Another view covers the guild (the shortcuts then do nothing). */
  covered?: () => boolean;
}

export function startCommunities(shortcuts: CommunityShortcuts = {}): () => void {
  void loadGuilds();
  api
    .getHostReadiness()
    .then((r) => updateGuildState({ mediaReady: { installing: !!r.installing, media: !!r.media } }))
    .catch(() => {});

  let lastChannel: number | null = null;
  let lastRights = getGuildState().counters.channelRights;
  let retry: ReturnType<typeof setInterval> | null = null;
  const reread = () => void readOpenChannelAccess();
  const stopChat = subscribeChat((chat) => {
    if (chat.channelId === lastChannel) return;
    lastChannel = chat.channelId;
    followOpenChat(chat);
    reread();
  });
  const stopGuild = subscribeGuildState(() => {
    const s = getGuildState();
    if (s.counters.channelRights !== lastRights) {
      lastRights = s.counters.channelRights;
      reread();
    }
    const refused = !!s.openAccess && !canSendInOpenChannel('send');
    if (refused && !retry) retry = setInterval(reread, ACCESS_RETRY_MS);
    if (!refused && retry) {
      clearInterval(retry);
      retry = null;
    }
  });
  window.addEventListener('focus', reread);

  const onKey = (e: KeyboardEvent) => {
    const s = getGuildState();
    const guildId = s.selectedGuildId;
    if (guildId === null || typing(e.target) || shortcuts.covered?.()) return;
    const rights = rightsFor(guildId);
    const mod = e.ctrlKey || e.metaKey;
    const letter = e.key.toLowerCase();
    if (mod && letter === 'e' && rights.editGuild && shortcuts.openServerSettings) {
      e.preventDefault();
      shortcuts.openServerSettings(guildId);
    } else if (mod && letter === 'l' && rights.leaveGuild && s.selectedBits !== null) {
      e.preventDefault();
      void appConfirm({ title: dictionaryText('guilds.leaveGuild'), message: dictionaryText('guilds.leaveGuildConfirm'), confirmLabel: dictionaryText('common.yes') }).then((yes) => {
        if (yes) void leaveGuild(guildId);
      });
    } else if (!mod && e.key === 'Delete' && rights.deleteGuild) {
      e.preventDefault();
      void appConfirm({ title: dictionaryText('guilds.deleteGuild'), message: dictionaryText('guilds.deleteGuildConfirm'), variant: 'danger' }).then((yes) => {
        if (yes) void deleteGuild(guildId);
      });
    }
  };
  window.addEventListener('keydown', onKey);

  return () => {
    stopChat();
    stopGuild();
    if (retry) clearInterval(retry);
    window.removeEventListener('focus', reread);
    window.removeEventListener('keydown', onKey);
  };
}
