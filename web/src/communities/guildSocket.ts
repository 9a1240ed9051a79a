// The socket's guild and channel frames, applied to the guild state through the event handlers'
// context, and the live entries for an open audit view.
import { dictionaryText } from '../shell/api/deps';
import { rememberChatSettings } from '../shell/api/snapshotCache';
import type { WsEnvelope } from '../shell/api/socket';
import { sessionGet, sessionRemove } from '../shell/core/storage';
import { dispatchChannelSettings } from '../messaging/chatBackdrop';
import { getChat, updateChat } from '../messaging/openChat';
import { closeOpenChannel, forgetChannel, handleChannelGone, refetchGuildChannels } from './guildChannels';
import { handleChannelFrame, handleGuildFrame, type EventContext } from './guildEvents';
import { dropGuildMember, loadGuildMembers } from './guildMembers';
import { showRemoval } from './guildNotices';
import { removeGuildLocally, showGuild } from './guildSelection';
import { base, dmMode, key, type Json } from './guildSession';
import { getGuildState, guildVoice, updateGuildState } from './guildStore';
import { noteChannelGone, noteVoiceEvent, VOICE_ACTIVITY_EVENT } from './voiceTracker';

const eventContext: EventContext = {
  state: getGuildState,
  update: updateGuildState,
  userId: () => getChat().userId,
  dmMode,
  openChannelId: () => getChat().channelId,
  connectedVoice: () => guildVoice().connectedVoice(),
  selectGuild: showGuild,
  removeGuildLocally,
  loadGuildMembers: (id) => void loadGuildMembers(id),
  refetchGuildChannels: (id) => void refetchGuildChannels(id),
  reloadGuildChannels: (id) => void refetchGuildChannels(id),
  handleChannelGone: (remaining, removedId) => {
    noteChannelGone(removedId);
    handleChannelGone(remaining, removedId);
  },
  accessDenied: (channelId) => {
    closeOpenChannel();
    for (const name of ['tuvimo_selected_channel_id', 'tuvimo_last_server_channel_id', 'tuvimo_last_dm_channel_id']) {
      if (sessionGet(key(name)) === String(channelId)) sessionRemove(key(name));
    }
    forgetChannel(channelId);
    updateChat({ error: dictionaryText('errors.failedToLoad') });
  },
  updateOpenChannel: (channel, settings) => {
    const chat = getChat();
    if (chat.channel && chat.channel.id === channel.id) updateChat({ channel: { ...chat.channel, name: channel.name ?? chat.channel.name } });
    const access = getGuildState().openAccess;
    if (settings !== undefined && access?.channelId === channel.id) updateGuildState({ openAccess: { ...access, settings } });
  },
  rememberGuildSettings: (guildId, settings) => rememberChatSettings('guild', guildId, settings),
  rememberChannelSettings: (channelId, settings) => {
    rememberChatSettings('channel', channelId, settings);
    // The open chat's background follows a change made elsewhere without a reopen.
    if (settings && typeof settings === 'object' && !Array.isArray(settings)) dispatchChannelSettings(channelId, settings as Json);
  },
  applyGuildBackground: (guildId, background) =>
    window.dispatchEvent(new CustomEvent('tuvimo:chat-background', { detail: { key: `${base()}:${getChat().email}:guild:${guildId}`, background } })),
  removalNotice: showRemoval,
  audit: (entry) => {
    // Another moderator's kick or ban reaches the list as its audit entry: the member leaves it.
    const removal = entry.action_type === 'member_kick' || entry.action_type === 'member_ban';
    if (removal && entry.target_type === 'member') dropGuildMember(Number(entry.guild_id ?? getGuildState().selectedGuildId), Number(entry.target_id));
    auditListener?.(entry);
  },
  voiceEvent: ({ guildId, channelId }) => {
    noteVoiceEvent(channelId);
    window.dispatchEvent(new CustomEvent(VOICE_ACTIVITY_EVENT, { detail: { base: base(), guildId, channelId } }));
  },
};

let auditListener: ((entry: Json) => void) | null = null;
/** The open audit view receives live entries; one listener at a time. */
export function setAuditListener(listener: ((entry: Json) => void) | null): void {
  auditListener = listener;
}

export function handleGuildSocketFrame(message: WsEnvelope): void {
  handleGuildFrame(eventContext, message);
}

export function handleChannelSocketFrame(message: WsEnvelope): void {
  handleChannelFrame(eventContext, message);
}
