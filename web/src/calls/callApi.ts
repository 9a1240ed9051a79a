// The calls layer's server operations: the call lifecycle, the two LiveKit token requests, the
// media-node list and ping reports, voice moderation and the call-event messages. Each method sends
// one request; optional keys that are missing or null are left out of the body, `false` is kept.
import { getApiUrl } from '../shell/api/addresses';
import { api } from '../shell/api/api';
import { apiRequest, getToken } from '../shell/api/requestCore';

type Id = number | string;

export interface CallParticipant {
  user_id?: number;
  id?: number;
  display_name?: string | null;
  username?: string | null;
  email?: string | null;
  avatar_url?: string | null;
  status?: string;
}

export interface CallRecord {
  status: string;
  ringExpiresAt?: number | null;
  participants: CallParticipant[];
}

export interface LiveKitTokenAnswer {
  token: string;
  livekitUrl: string;
  nodeId?: string;
  identityMap?: Record<string, number>;
}

export interface MediaNodeList {
  multi: boolean;
  nodes: { id: string; ping_url: string }[];
}

export interface VoiceModerationState {
  user_id: number;
  muted: boolean;
  deafened: boolean;
}

export type VoiceModerationAction = 'disconnect' | 'move' | 'server-mute' | 'server-deafen';

const post = <T>(path: string, body: Record<string, unknown>) => apiRequest<T>(path, { method: 'POST', body: JSON.stringify(body) });

/** Copies the options that are present and not null. */
function present(options: Record<string, unknown> | undefined, keys: string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of keys) if (options && options[k] !== undefined && options[k] !== null) out[k] = options[k];
  return out;
}

export const callApi = {
  initiateCall: (targetUserId: Id, type: 'direct' | 'group' = 'direct', options?: { conversation_channel_id?: Id | null }) =>
    post<{ callId: string }>('/api/calls', {
      target_user_id: targetUserId,
      call_type: type,
      ...present(options, ['conversation_channel_id']),
    }),
  joinCall: (callId: string) => post<{ callId: string; participants: CallParticipant[] }>(`/api/calls/${callId}/join`, {}),
  endCall: (callId: string) => post<unknown>(`/api/calls/${callId}/end`, {}),
  getCall: (callId: string) => apiRequest<CallRecord>(`/api/calls/${callId}`),
  /** For a page being left: a plain keep-alive fetch that outlives the page; never reports. */
  endCallOnUnload: (callId: string): void => {
    const token = getToken();
    if (!token) return;
    try {
      void fetch(`${getApiUrl()}/api/calls/${callId}/end`, {
        method: 'POST',
        keepalive: true,
        body: '{}',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      }).catch(() => {});
    } catch {
      // The page is going away; nothing can be done.
    }
  },
  getLiveKitTokenDirectCall: (callId: string, extra: Record<string, unknown> = {}) =>
    post<LiveKitTokenAnswer>('/api/livekit/token/direct-call', { call_id: callId, ...extra }),
  getLiveKitTokenVoiceRoom: (channelId: Id, extra: Record<string, unknown> = {}) =>
    post<LiveKitTokenAnswer>('/api/livekit/token/voice-room', { channel_id: channelId, ...extra }),
  getMediaNodes: (channelId?: Id) =>
    apiRequest<MediaNodeList>(`/api/livekit/nodes${channelId === undefined || channelId === null ? '' : `?channel_id=${channelId}`}`),
  reportMediaPings: (session: { channel_id: Id } | { call_id: string }, pings: Record<string, number | null>) =>
    post<{ node_id?: string }>('/api/livekit/pings', { ...session, pings }),
  moderateVoice: (
    guildId: Id,
    userId: Id,
    action: VoiceModerationAction,
    options?: { channel_id?: Id | null; muted?: boolean | null; deafened?: boolean | null },
  ) =>
    post<unknown>(`/api/guilds/${guildId}/voice/moderation`, {
      user_id: userId,
      action,
      ...present(options, ['channel_id', 'muted', 'deafened']),
    }),
  getVoiceModeration: (guildId: Id) => apiRequest<{ states: VoiceModerationState[] }>(`/api/guilds/${guildId}/voice/moderation`),
  createCallEventMessage: (channelId: Id, subtype: 'call_missed' | 'call_ended' | 'call_no_answer', extra: Record<string, unknown> = {}) =>
    api.createCallEventMessage(channelId, subtype, extra),
};
