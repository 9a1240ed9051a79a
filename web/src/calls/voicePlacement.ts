// The joined voice channel of the main view: joining with its checks, switching (a moderator's
// move too), and the clearing that follows a leave. The voice channel view connects the channel
// once it is mounted for it; this module only decides which channel that is.
import { getGuildState } from '../communities/guildStore';
import { timeLeftText } from '../communities/admin/guildSettings';
import type { Channel } from '../communities/channelOrder';
import { setChatViewUi } from '../messaging/chatViewServices';
import { getApiUrl } from '../shell/api/addresses';
import { dictionaryText } from '../shell/api/deps';
import { sessionGet, sessionRemove, sessionSet } from '../shell/core/storage';
import { showAppToast } from '../shell/signedIn/useNotificationCenter';
import { primeSound } from './callAudio';
import { callFlow } from './callFlow';
import { setPlacement } from './ui/placement';
import { channelManager } from './voiceChannels';
import {
  clearActiveVoiceSession,
  currentUserId,
  getActiveVoiceSession,
  getVoicePresence,
  isVoiceSessionOnOtherHost,
  onVoiceChannelLeave,
  setShownVoiceChannel,
} from './voiceSocket';

export interface VoiceChannelRecord {
  id: number;
  name: string;
  type: 'voice';
  guild_id: number | null;
  voice_bitrate: number | null;
}

export interface CurrentVoice {
  channelId: number | null;
  record: VoiceChannelRecord | null;
  /** Raised on every switch, so a repeated join of one channel still remounts the view. */
  revision: number;
}

const storageKey = () => `tuvimo_active_voice_channel_id:${getApiUrl()}`;

function initialVoice(): CurrentVoice {
  const session = getActiveVoiceSession();
  if (session && !isVoiceSessionOnOtherHost() && typeof window !== 'undefined' && channelManager().getConnectedChannelId() === session.channel.id) {
    const c = session.channel;
    return { channelId: c.id, record: { id: c.id, name: c.name, type: 'voice', guild_id: c.guildId, voice_bitrate: c.voiceBitrate }, revision: 0 };
  }
  const stored = Number(sessionGet(storageKey()));
  return { channelId: Number.isSafeInteger(stored) && stored > 0 ? stored : null, record: null, revision: 0 };
}

let current: CurrentVoice | null = null;
const listeners = new Set<() => void>();

export const getCurrentVoice = (): CurrentVoice => (current ??= initialVoice());
export function subscribeCurrentVoice(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
function setCurrent(next: CurrentVoice): void {
  current = next;
  for (const l of [...listeners]) l();
}

const toRecord = (c: Pick<Channel, 'id' | 'name' | 'guild_id'> & { voice_bitrate?: unknown }): VoiceChannelRecord => ({
  id: c.id,
  name: c.name,
  type: 'voice',
  guild_id: c.guild_id ?? null,
  voice_bitrate: typeof c.voice_bitrate === 'number' ? c.voice_bitrate : null,
});

/** Why the join is refused, as its toast; null lets it through. */
export function joinRefusal(channel: Channel, now = Date.now()): { title: string; message: string } | null {
  if (callFlow().activeCall) return { title: dictionaryText('call.endCall'), message: dictionaryText('call.finishCallToJoinVoice') };
  const me = currentUserId();
  const limit = typeof channel.user_limit === 'number' ? channel.user_limit : 0;
  const joinedHere = !isVoiceSessionOnOtherHost() && getCurrentVoice().channelId === channel.id;
  if (limit > 0 && !joinedHere) {
    const listed = (channel.voice_participants ?? []).some((p) => Number(p.id) === me);
    const count = (channel.voice_participant_count ?? channel.voice_participants?.length ?? 0) - (listed ? 1 : 0);
    if (count >= limit) return { title: dictionaryText('voice.channelFullTitle'), message: dictionaryText('voice.channelFull') };
  }
  const s = getGuildState();
  if (channel.guild_id !== null && channel.guild_id === s.selectedGuildId) {
    const left = timeLeftText(s.timeouts[String(me)], now);
    if (left) return { title: dictionaryText('guilds.timeoutActive'), message: dictionaryText('voice.timeoutJoinBlocked').replace('{time}', left) };
  }
  return null;
}

/** The channel list's join: the checks with their toasts, then the switch. */
export function requestVoiceJoin(channel: Channel): void {
  const refusal = joinRefusal(channel);
  if (refusal) {
    showAppToast({ type: 'neutral', ...refusal, duration: 5000 });
    return;
  }
  primeSound('connect');
  setChatViewUi({ drawerOpen: false });
  switchToVoiceChannel(channel);
}

/** Makes the channel the joined one: the previous one is left first, the panel shown and opened. */
export function switchToVoiceChannel(channel: Pick<Channel, 'id' | 'name' | 'guild_id'> & { voice_bitrate?: unknown }): void {
  const now = getCurrentVoice();
  if (isVoiceSessionOnOtherHost()) {
    clearActiveVoiceSession();
    try {
      channelManager().leaveChannel(true);
    } catch {
      // The new join goes on.
    }
  } else {
    const previous = getVoicePresence()?.channel_id ?? now.channelId;
    if (previous !== null && previous !== channel.id) onVoiceChannelLeave(previous);
  }
  sessionSet(storageKey(), String(channel.id));
  setShownVoiceChannel(channel.id);
  setCurrent({ channelId: channel.id, record: toRecord(channel), revision: now.revision + 1 });
  setPlacement({ voiceSheetCollapsed: false });
}

/** The current voice channel forgotten (after a leave, or a moderator's disconnect). */
export function clearCurrentVoice(): void {
  sessionRemove(storageKey());
  const now = getCurrentVoice();
  if (now.channelId === null && now.record === null) return;
  setCurrent({ channelId: null, record: null, revision: now.revision + 1 });
}

export function resetVoicePlacementForTests(): void {
  current = null;
  listeners.clear();
}
