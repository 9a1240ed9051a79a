// The voice tracker: each guild's voice channels and who is in them, as the channel lists and the
// socket bring them, and what a rail entry shows of it.
import { voiceActivity, type Channel, type VoiceActivity } from './channelOrder';
import { getGuildState, onGuildStateReset, updateGuildState, type GuildState } from './guildStore';

/** Dispatched on the window when the socket brings a voice channel's participants, with {base, guildId, channelId}. */
export const VOICE_ACTIVITY_EVENT = 'tuvimo:voice-activity';

// A channel list read over HTTP can be older than what the socket brought while the read was under
// way: those participant counts are newer and stay, and a channel deleted meanwhile stays gone.
let liveSeq = 0;
/** Where the socket's live changes stand now; a read started here keeps what comes after it. */
export const liveMark = () => liveSeq;
const voiceSeenAt = new Map<number, number>();
const goneAt = new Map<number, number>();
export function noteVoiceEvent(channelId: number): void {
  voiceSeenAt.set(channelId, ++liveSeq);
}
export function noteChannelGone(channelId: number): void {
  goneAt.set(channelId, ++liveSeq);
}
export function keepLive(guildId: number, list: Channel[], since: number): Channel[] {
  const tracker = getGuildState().voice[guildId] ?? {};
  return list
    .filter((c) => (goneAt.get(c.id) ?? 0) <= since)
    .map((c) => {
      const live = tracker[c.id];
      if (c.type !== 'voice' || !live || (voiceSeenAt.get(c.id) ?? 0) <= since) return c;
      return { ...c, voice_participants: live, voice_participant_count: live.length };
    });
}

export function applyVoiceTracker(guildId: number, channels: Channel[]): void {
  const tracker: Record<string, Channel['voice_participants']> = {};
  for (const c of channels) if (c.type === 'voice') tracker[c.id] = c.voice_participants ?? [];
  updateGuildState({ voice: { ...getGuildState().voice, [guildId]: tracker as Record<string, NonNullable<Channel['voice_participants']>> } });
}

onGuildStateReset(() => {
  voiceSeenAt.clear();
  goneAt.clear();
});

export function activityOf(guildId: number, s: GuildState = getGuildState()): VoiceActivity {
  return voiceActivity(s.voice[guildId] ?? {});
}
