// Joining and leaving a guild voice channel on this page: the shared voice-channel manager, its
// voice presence and the active voice session, until the voice channel view takes these over.
import { setPresenceKeepActive } from '../communities/presence/presenceRoot';
import { getToken } from '../shell/api/requestCore';
import { CallManager } from './CallManager';
import {
  clearActiveVoiceSession,
  currentUserId,
  getActiveVoiceSession,
  getVoiceClient,
  getVoicePresence,
  isVoiceSessionOnOtherHost,
  onConnected,
  onDisconnected,
  onVoiceChannelJoin,
  onVoiceChannelLeave,
  onVoiceMuteChange,
  onVoiceSessionChange,
  registeredVoiceClients,
  setChannelManagerSource,
  setShownVoiceChannel,
  voicePage,
} from './voiceSocket';

export interface VoiceChannelRef {
  id: number;
  name?: string;
  guild_id?: number | null;
  guildName?: string | null;
  voice_bitrate?: number | null;
}

let wired = false;

// Automatic idle stays away while the user is in a voice channel or a call on any manager.
const refreshKeepActive = () =>
  setPresenceKeepActive(allCallManagers().some((m) => m.getActiveConnection() !== null) || getActiveVoiceSession() !== null);
function watchActivity(m: CallManager): CallManager {
  m.on('activeConnectionChange', refreshKeepActive as never);
  m.on('disconnected', refreshKeepActive as never);
  return m;
}
if (typeof window !== 'undefined') onVoiceSessionChange(refreshKeepActive);

/** The voice-channel manager of this page, created once. */
export function channelManager(): CallManager {
  const m = getVoiceClient('livekit', () => watchActivity(new CallManager()));
  if (!wired) {
    wired = true;
    m.on('muteStatus', ((userId: number, muted: boolean) => {
      const channelId = m.getConnectedChannelId();
      if (channelId !== null && userId === currentUserId()) onVoiceMuteChange(channelId, muted);
    }) as never);
    m.on('disconnected', ((sessionId: number) => onDisconnected(sessionId)) as never);
  }
  return m;
}
setChannelManagerSource(() => channelManager());

let directManager: CallManager | null = null;
/** The direct-call manager (the chat view's); created on first use here. */
export function directCallManager(): CallManager {
  return (directManager ??= watchActivity(new CallManager()));
}

export function allCallManagers(): CallManager[] {
  const list = registeredVoiceClients();
  if (directManager && !list.includes(directManager)) list.push(directManager);
  return list;
}

export async function joinVoiceChannel(channel: VoiceChannelRef, options: { startMuted?: boolean } = {}): Promise<void> {
  const m = channelManager();
  if (isVoiceSessionOnOtherHost()) {
    clearActiveVoiceSession();
    m.leaveChannel(true);
  }
  const previous = getVoicePresence();
  if (previous && previous.channel_id !== channel.id) onVoiceChannelLeave(previous.channel_id);
  setShownVoiceChannel(channel.id);
  await m.connect(getToken(), currentUserId(), channel.id, false, channel.voice_bitrate ?? 64, options.startMuted === true);
  if (m.getConnectedChannelId() !== channel.id) return;
  onConnected({
    id: channel.id,
    name: channel.name ?? '',
    guildId: channel.guild_id ?? null,
    guildName: channel.guildName ?? null,
    voiceBitrate: channel.voice_bitrate ?? null,
  });
  onVoiceChannelJoin(channel.id);
}

export function leaveVoiceChannel(): void {
  const m = channelManager();
  const channelId = m.getConnectedChannelId() ?? voicePage().shownChannelId;
  m.leaveChannel(true);
  if (channelId !== null) {
    onVoiceChannelLeave(channelId);
    onDisconnected(channelId);
  }
}

/** The voice state the channel list asks for: the user's channel on this server, and whether they are in it. */
export function connectedVoice(): { guildId: number | null; channelId: number; inCall: boolean } | null {
  const session = getActiveVoiceSession();
  const presence = getVoicePresence();
  if (isVoiceSessionOnOtherHost()) return null;
  const channelId = session?.channel.id ?? presence?.channel_id ?? null;
  if (channelId === null) return null;
  return { guildId: session?.channel.guildId ?? null, channelId, inCall: !!session || !!presence };
}
