// The voice socket (a second connection to the server's "/ws", open only while the user is in a
// voice channel) with the voice presence it announces, the active voice session of this page,
// the registry through which the voice-channel manager is shared, and the page handlers of the
// voice channel view.
import { getApiUrl } from '../shell/api/addresses';
import { getSelectedHost } from '../shell/api/hosts';
import { decodeTokenClaims } from '../shell/api/jwt';
import { createCompatibleWebSocket, getToken } from '../shell/api/requestCore';
import type { CallManager } from './CallManager';

export interface VoicePresence {
  channel_id: number;
  camera_on: boolean;
  streaming: boolean;
  muted: boolean;
  deafened: boolean;
}

export interface ActiveVoiceSession {
  host: string;
  hostLabel: string;
  channel: { id: number; name: string; guildId: number | null; guildName: string | null; voiceBitrate: number | null };
  userId: number;
  token: string;
  startedAt: number;
}

export const VOICE_SESSION_CHANGED_EVENT = 'tuvimo_voice_session_changed';
export const VOICE_PRESENCE_MESSAGE_EVENT = 'tuvimo_voice_presence_message';
const RETRY_LIMIT = 5;
const trimSlash = (s: string) => s.replace(/\/+$/, '');

// ---------------------------------------------------------------------------------------------
// Socket state (one per page)

let socket: WebSocket | null = null;
let socketHost: string | null = null;
let socketToken: string | null = null;
let presence: VoicePresence | null = null;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
let retryCount = 0;

/** The socket address of an API base: its scheme made ws/wss, then "/ws". */
export function voiceSocketUrl(host: string): string {
  return `${trimSlash(host).replace(/^http:/i, 'ws:').replace(/^https:/i, 'wss:')}/ws`;
}

function closeSocket(): void {
  const s = socket;
  socket = null;
  socketHost = null;
  socketToken = null;
  if (!s) return;
  s.onopen = s.onclose = s.onmessage = s.onerror = null;
  try {
    s.close(1000);
  } catch {
    // Already closing.
  }
}

function cancelRetry(): void {
  if (retryTimer !== null) clearTimeout(retryTimer);
  retryTimer = null;
}

function scheduleRetry(): void {
  if (retryTimer !== null || retryCount >= RETRY_LIMIT) return;
  const delay = Math.min(15_000, 1_500 * 2 ** retryCount);
  retryTimer = setTimeout(() => {
    retryTimer = null;
    retryCount++;
    connect(pendingHost, pendingToken);
  }, delay);
}

// The host and token a retry reconnects to (kept even after the socket itself is dropped).
let pendingHost: string | null = null;
let pendingToken: string | null = null;

function send(message: Record<string, unknown>): boolean {
  if (!socket || socket.readyState !== WebSocket.OPEN) return false;
  socket.send(JSON.stringify(message));
  return true;
}

function connect(host: string | null, token: string | null): void {
  if (!host || !token || !presence) return;
  if (socket && (socket.readyState === WebSocket.OPEN || socket.readyState === WebSocket.CONNECTING)) return;
  closeSocket();
  pendingHost = host;
  pendingToken = token;
  let s: WebSocket;
  try {
    s = createCompatibleWebSocket(voiceSocketUrl(host), token);
  } catch {
    pendingHost = pendingToken = null;
    return;
  }
  socket = s;
  socketHost = host;
  socketToken = token;
  s.onopen = () => {
    retryCount = 0;
    if (presence) send({ type: 'voice-join', ...presence });
  };
  s.onmessage = (event) => receive(event.data);
  s.onclose = () => {
    if (socket !== s) return;
    socket = null;
    if (presence) scheduleRetry();
  };
  s.onerror = () => {};
}

function receive(data: unknown): void {
  if (typeof data !== 'string') return;
  let message: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(data);
    if (!parsed || typeof parsed !== 'object') return;
    message = parsed as Record<string, unknown>;
  } catch {
    return;
  }
  if (message.type === 'voice-session-replaced') {
    const channelId = Number(message.channel_id);
    const session = activeSession;
    if (!session || session.channel.id !== channelId || presence?.channel_id !== channelId) return;
    const manager = [...voiceClients.values()].find((m) => m.getConnectedChannelId() === channelId);
    clearActiveVoiceSession();
    try {
      manager?.leaveChannel(true);
    } catch {
      // The session is gone either way.
    }
  } else if (message.type === 'voice-stream-preview') {
    window.dispatchEvent(new CustomEvent(VOICE_PRESENCE_MESSAGE_EVENT, { detail: message }));
  }
}

export function joinVoicePresence(next: VoicePresence, host: string, token: string): void {
  if (!host || !token) return;
  presence = { ...next };
  if (socket && (trimSlash(socketHost ?? '') !== trimSlash(host) || socketToken !== token)) {
    cancelRetry();
    retryCount = 0;
    closeSocket();
  }
  pendingHost = host;
  pendingToken = token;
  const wasOpen = socket?.readyState === WebSocket.OPEN;
  connect(host, token);
  if (wasOpen) send({ type: 'voice-join', ...presence });
}

export function updateVoicePresence(next: VoicePresence): void {
  presence = { ...next };
}

export function getVoicePresence(): VoicePresence | null {
  return presence ? { ...presence } : null;
}

export function sendVoiceSocketMessage(message: Record<string, unknown>): boolean {
  return send(message);
}

export function leaveVoicePresence(channelId?: number): void {
  if (channelId !== undefined && presence && presence.channel_id !== channelId) return;
  const had = presence !== null;
  presence = null;
  cancelRetry();
  retryCount = 0;
  if (had && channelId !== undefined) send({ type: 'voice-leave', channel_id: channelId });
  closeSocket();
  pendingHost = pendingToken = null;
}

export function onVoicePresenceMessage(listener: (message: Record<string, unknown>) => void): () => void {
  const handler = (e: Event) => listener((e as CustomEvent).detail as Record<string, unknown>);
  window.addEventListener(VOICE_PRESENCE_MESSAGE_EVENT, handler);
  return () => window.removeEventListener(VOICE_PRESENCE_MESSAGE_EVENT, handler);
}

// ---------------------------------------------------------------------------------------------
// Voice-client registry

const voiceClients = new Map<string, CallManager>();

export function getVoiceClient(key: string, factory: () => CallManager): CallManager {
  let m = voiceClients.get(key);
  if (!m) voiceClients.set(key, (m = factory()));
  return m;
}

export function registeredVoiceClients(): CallManager[] {
  return [...voiceClients.values()];
}

// ---------------------------------------------------------------------------------------------
// Active voice session

let activeSession: ActiveVoiceSession | null = null;

export function getActiveVoiceSession(): ActiveVoiceSession | null {
  return activeSession;
}

export function getConnectedVoiceSession(): ActiveVoiceSession | null {
  const s = activeSession;
  if (!s) return null;
  return [...voiceClients.values()].some((m) => m.getActiveConnection() === 'channel' && m.getConnectedChannelId() === s.channel.id) ? s : null;
}

export function setActiveVoiceSession(next: ActiveVoiceSession | null): void {
  if (next === null) {
    clearActiveVoiceSession();
    return;
  }
  const same = activeSession && trimSlash(activeSession.host) === trimSlash(next.host) && activeSession.channel.id === next.channel.id;
  activeSession = same ? { ...next, startedAt: activeSession!.startedAt } : next;
  window.dispatchEvent(new Event(VOICE_SESSION_CHANGED_EVENT));
}

export function clearActiveVoiceSession(): void {
  leaveVoicePresence();
  if (!activeSession) return;
  activeSession = null;
  window.dispatchEvent(new Event(VOICE_SESSION_CHANGED_EVENT));
}

export function onVoiceSessionChange(listener: () => void): () => void {
  window.addEventListener(VOICE_SESSION_CHANGED_EVENT, listener);
  return () => window.removeEventListener(VOICE_SESSION_CHANGED_EVENT, listener);
}

export function isVoiceSessionOnCurrentHost(): boolean {
  return !activeSession || trimSlash(activeSession.host) === trimSlash(getApiUrl());
}

export function isVoiceSessionOnOtherHost(): boolean {
  return !!activeSession && trimSlash(activeSession.host) !== trimSlash(getApiUrl());
}

export function getHostLabel(host: string = getApiUrl()): string {
  const selected = getSelectedHost() as { api_base_url?: string; display_name?: string; login?: string; hostname?: string } | null;
  if (selected && selected.api_base_url && trimSlash(selected.api_base_url) === trimSlash(host)) {
    return selected.display_name || selected.login || selected.hostname || host;
  }
  try {
    return new URL(host).host || host;
  } catch {
    return host;
  }
}

// ---------------------------------------------------------------------------------------------
// Page handlers: the page holds its presence, the deafened flag and the voice channel it shows.

export interface VoicePage {
  shownChannelId: number | null;
  presence: VoicePresence | null;
  deafened: boolean;
}

const page: VoicePage = { shownChannelId: null, presence: null, deafened: false };

export function voicePage(): Readonly<VoicePage> {
  return page;
}

export function setShownVoiceChannel(channelId: number | null): void {
  page.shownChannelId = channelId;
}

/** The voice-channel manager the page reads its state from; set by the calls layer. */
let channelManager: () => CallManager | null = () => null;
export function setChannelManagerSource(source: () => CallManager | null): void {
  channelManager = source;
}

/** The signed-in user's id on the selected server, 0 when unknown. */
export function currentUserId(): number {
  const id = Number(decodeTokenClaims(getToken())?.userId);
  return Number.isSafeInteger(id) && id > 0 ? id : 0;
}

export function onVoiceChannelJoin(channelId: number): void {
  if (page.shownChannelId !== channelId || !isVoiceSessionOnCurrentHost()) return;
  const m = channelManager();
  page.presence = {
    channel_id: channelId,
    camera_on: m?.isCameraEnabled() ?? false,
    streaming: m?.isScreenShareEnabled() ?? false,
    muted: m?.isMuted() ?? false,
    deafened: page.deafened,
  };
  joinVoicePresence(page.presence, getApiUrl(), getToken() ?? '');
}

export function onVoiceChannelLeave(channelId: number): void {
  if (page.presence?.channel_id === channelId) page.presence = null;
  leaveVoicePresence(channelId);
}

export function onVoiceMediaStateChange(channelId: number, cameraOn: boolean, streaming: boolean): void {
  if (page.presence?.channel_id !== channelId) return;
  page.presence = { ...page.presence, camera_on: cameraOn, streaming };
  updateVoicePresence(page.presence);
  send({ type: 'voice-media-state', channel_id: channelId, camera_on: cameraOn, streaming });
}

// The manager, the channel view and the tray each tell a mute; only a change goes to the server.
export function onVoiceMuteChange(channelId: number, muted: boolean): void {
  if (page.presence?.channel_id !== channelId || page.presence.muted === muted) return;
  page.presence = { ...page.presence, muted };
  updateVoicePresence(page.presence);
  send({ type: 'voice-mute', channel_id: channelId, muted, deafened: page.presence.deafened });
}

export function onVoiceDeafenChange(channelId: number, deafened: boolean): void {
  page.deafened = deafened;
  if (page.presence?.channel_id !== channelId || page.presence.deafened === deafened) return;
  page.presence = { ...page.presence, deafened };
  updateVoicePresence(page.presence);
  send({ type: 'voice-mute', channel_id: channelId, muted: page.presence.muted, deafened });
}

/** Channel id to user id to the preview picture of that user's screen share. */
export const streamPreviews = new Map<number, Map<number, string>>();

export function onPreviewFrameCaptured(userId: number, image: string): void {
  const channelId = page.shownChannelId;
  if (channelId === null) return;
  const map = streamPreviews.get(channelId) ?? new Map<number, string>();
  map.set(userId, image);
  streamPreviews.set(channelId, map);
  send({ type: 'voice-stream-preview', channel_id: channelId, user_id: userId, image });
}

export interface ShownChannel {
  id: number;
  name: string;
  guildId: number | null;
  guildName: string | null;
  voiceBitrate: number | null;
}

export function onConnected(channel: ShownChannel): void {
  if (page.shownChannelId !== channel.id) return;
  const current = activeSession;
  if (current && current.channel.id === channel.id && trimSlash(current.host) !== trimSlash(getApiUrl())) return;
  const same = current && current.channel.id === channel.id;
  setActiveVoiceSession({
    host: getApiUrl(),
    hostLabel: getHostLabel(),
    channel: { ...channel },
    userId: same ? current.userId : currentUserId(),
    token: same ? current.token : (getToken() ?? ''),
    startedAt: same ? current.startedAt : Date.now(),
  });
}

/** Reset of the voice moderation store; set by voice moderation. */
let resetModeration: () => void = () => {};
export function setModerationReset(reset: () => void): void {
  resetModeration = reset;
}

/** Told when the page's voice state is cleared after a leave (the joined channel is forgotten). */
const clearedListeners = new Set<() => void>();
export function onVoiceStateCleared(listener: () => void): () => void {
  clearedListeners.add(listener);
  return () => void clearedListeners.delete(listener);
}

export function onDisconnected(channelId: number): void {
  if (page.shownChannelId !== channelId) return;
  const s = activeSession;
  if (s && registeredVoiceClients().some((m) => m.getActiveConnection() === 'channel' && m.getConnectedChannelId() === s.channel.id)) return;
  resetModeration();
  for (const l of [...clearedListeners]) l();
  clearActiveVoiceSession();
  page.presence = null;
  page.shownChannelId = null;
}

export function resetVoiceSocketForTests(): void {
  cancelRetry();
  closeSocket();
  presence = null;
  retryCount = 0;
  pendingHost = pendingToken = null;
  activeSession = null;
  voiceClients.clear();
  streamPreviews.clear();
  page.shownChannelId = null;
  page.presence = null;
  page.deafened = false;
}
