// What the chat view has selected (guild, channel, direct partner, public), kept per server in
// session storage so a reload opens the same place; the scroll anchors of left channels; the
// navigation state mirrored into the browser history; and the small rules of the main area
// (quick replies, the viewing heartbeat).
import { getApiUrl } from '../shell/api/addresses';
import { sessionGet, sessionRemove, sessionSet } from '../shell/core/storage';

export const SELECTION_KEYS = {
  guild: 'tuvimo_selected_guild_id',
  channel: 'tuvimo_selected_channel_id',
  voice: 'tuvimo_active_voice_channel_id',
  dmMode: 'tuvimo_is_dm_mode',
  partner: 'tuvimo_selected_dm_user_id',
  public: 'tuvimo_selected_public_id',
  lastPublic: 'tuvimo_last_public_id',
  lastGuild: 'tuvimo_last_server_guild_id',
  lastGuildChannel: 'tuvimo_last_server_channel_id',
  lastPartner: 'tuvimo_last_dm_user_id',
  lastDmChannel: 'tuvimo_last_dm_channel_id',
  lastDmTarget: 'tuvimo_last_dm_target',
} as const;

type KeyName = keyof typeof SELECTION_KEYS;

/** The per-server key: the name, ":" and the server's base address. */
export const selectionKey = (name: KeyName, host: string = getApiUrl()) => `${SELECTION_KEYS[name]}:${host}`;

function readId(name: KeyName, host?: string): number | null {
  const raw = sessionGet(selectionKey(name, host));
  if (raw === null) return null;
  const n = Number.parseInt(raw, 10);
  return Number.isSafeInteger(n) ? n : null;
}

function writeId(name: KeyName, id: number | null): void {
  if (id === null) sessionRemove(selectionKey(name));
  else sessionSet(selectionKey(name), String(id));
}

export interface StoredSelection {
  dmMode: boolean;
  guildId: number | null;
  channelId: number | null;
  partnerId: number | null;
  publicId: number | null;
  lastGuildId: number | null;
  lastGuildChannelId: number | null;
  lastPartnerId: number | null;
  lastDmChannelId: number | null;
  lastDmTarget: 'dialog' | 'public' | null;
}

export function readStoredSelection(host: string = getApiUrl()): StoredSelection {
  const target = sessionGet(selectionKey('lastDmTarget', host));
  return {
    dmMode: sessionGet(selectionKey('dmMode', host)) === 'true',
    guildId: readId('guild', host),
    channelId: readId('channel', host),
    partnerId: readId('partner', host),
    publicId: readId('public', host),
    lastGuildId: readId('lastGuild', host),
    lastGuildChannelId: readId('lastGuildChannel', host),
    lastPartnerId: readId('lastPartner', host),
    lastDmChannelId: readId('lastDmChannel', host),
    lastDmTarget: target === 'dialog' || target === 'public' ? target : null,
  };
}

export function storeGuild(guildId: number | null): void {
  writeId('guild', guildId);
  if (guildId !== null) writeId('lastGuild', guildId);
}

export function storeChannel(channelId: number | null, direct: boolean): void {
  writeId('channel', channelId);
  if (channelId !== null) writeId(direct ? 'lastDmChannel' : 'lastGuildChannel', channelId);
}

export function storePartner(userId: number | null): void {
  writeId('partner', userId);
  if (userId !== null) writeId('lastPartner', userId);
}

export function storeDmMode(on: boolean): void {
  sessionSet(selectionKey('dmMode'), on ? 'true' : 'false');
}

export function storeDmTarget(target: 'dialog' | 'public'): void {
  sessionSet(selectionKey('lastDmTarget'), target);
}

/** The open chat as the stored selection: called on every change of the open chat. */
export function storeOpenChat(open: { channelId: number | null; guildId: number | null; partnerId: number | null }): void {
  const direct = open.channelId !== null && open.guildId === null;
  storeDmMode(open.channelId === null ? readStoredSelection().dmMode : direct);
  storeGuild(direct ? null : open.guildId);
  storeChannel(open.channelId, direct);
  storePartner(direct ? open.partnerId : null);
  if (direct) storeDmTarget('dialog');
}

// ---------------------------------------------------------------------------------------------
// Scroll anchors of left channels

export interface ScrollPosition {
  scrollTop: number;
  anchorMessageId?: number;
  anchorOffsetFromViewport?: number;
}

export const scrollPositionKey = (direct: boolean, channelId: number) => `tuvimo_scroll_position_${direct ? 'dm' : 'guild'}_${channelId}`;

/** The first element with a message id whose top lies within 50 px of the visible area, and where it stands. */
export function measureScrollPosition(viewport: HTMLElement): ScrollPosition {
  const top = viewport.getBoundingClientRect().top;
  const bottom = top + viewport.clientHeight;
  for (const el of viewport.querySelectorAll<HTMLElement>('[data-message-id]')) {
    const id = Number(el.dataset.messageId);
    const at = el.getBoundingClientRect().top;
    if (!Number.isSafeInteger(id) || at < top - 50 || at > bottom + 50) continue;
    return { scrollTop: viewport.scrollTop, anchorMessageId: id, anchorOffsetFromViewport: at - top };
  }
  return { scrollTop: viewport.scrollTop };
}

export function saveScrollPosition(direct: boolean, channelId: number, position: ScrollPosition): void {
  sessionSet(scrollPositionKey(direct, channelId), JSON.stringify(position));
}

export function readScrollPosition(direct: boolean, channelId: number): ScrollPosition | null {
  const raw = sessionGet(scrollPositionKey(direct, channelId));
  if (!raw) return null;
  try {
    const v = JSON.parse(raw) as ScrollPosition;
    return v && typeof v.scrollTop === 'number' ? v : null;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Browser history

export const NAVIGATION_STATE_KEY = '__tuvimoChatNavigation';

export interface ChatNavigationState {
  host: string;
  isDirectMessagesMode: boolean;
  selectedGuildId: number | null;
  selectedTextChannelId: number | null;
  selectedDMUserId: number | null;
  selectedPublicId: number | null;
  selectedPublicLinkChannelId: number | null;
  showFriendsView: boolean;
  showGlobalSearch: boolean;
  showMobileSettingsDialog: boolean;
  selectedProfileUserId: number | null;
  isDrawerOpen: boolean;
}

const NAV_FIELDS: (keyof ChatNavigationState)[] = [
  'host',
  'isDirectMessagesMode',
  'selectedGuildId',
  'selectedTextChannelId',
  'selectedDMUserId',
  'selectedPublicId',
  'selectedPublicLinkChannelId',
  'showFriendsView',
  'showGlobalSearch',
  'showMobileSettingsDialog',
  'selectedProfileUserId',
  'isDrawerOpen',
];

export const sameNavigation = (a: ChatNavigationState, b: ChatNavigationState) => NAV_FIELDS.every((k) => a[k] === b[k]);

/** A navigation state read back from a history entry; anything else is null. */
export function navigationFromHistory(entry: unknown): ChatNavigationState | null {
  const v = entry && typeof entry === 'object' ? (entry as Record<string, unknown>)[NAVIGATION_STATE_KEY] : null;
  if (!v || typeof v !== 'object') return null;
  const s = v as Record<string, unknown>;
  return typeof s.host === 'string' && typeof s.isDirectMessagesMode === 'boolean' ? (s as unknown as ChatNavigationState) : null;
}

export interface HistoryPort {
  state(): unknown;
  replace(state: unknown): void;
  push(state: unknown): void;
}

const browserHistory: HistoryPort = {
  state: () => window.history.state,
  replace: (s) => window.history.replaceState(s, ''),
  push: (s) => window.history.pushState(s, ''),
};

/**
 * Records navigation states as history entries: the first replaces the current entry, later
 * ones that differ are pushed; a state applied from history is noted without pushing.
 */
export function createNavigationRecorder(history: HistoryPort = browserHistory) {
  let last: ChatNavigationState | null = null;
  const entry = (nav: ChatNavigationState) => {
    const current = history.state();
    return { ...(current && typeof current === 'object' ? current : {}), [NAVIGATION_STATE_KEY]: nav };
  };
  return {
    record(nav: ChatNavigationState): void {
      if (last === null) history.replace(entry(nav));
      else if (!sameNavigation(last, nav)) history.push({ [NAVIGATION_STATE_KEY]: nav });
      last = nav;
    },
    applied(nav: ChatNavigationState): void {
      last = nav;
    },
    last: () => last,
  };
}

// ---------------------------------------------------------------------------------------------
// Small rules of the main area

export const QUICK_REPLY_MAX = 4000;

/** The socket frame of a quick reply from a notification, or null when nothing is to be sent. */
export function quickReplyFrame(detail: unknown): { type: 'message'; content: string; channel_id: number; reply_to_id?: number } | null {
  const d = detail && typeof detail === 'object' ? (detail as Record<string, unknown>) : {};
  const text = typeof d.text === 'string' ? d.text.trim() : '';
  const channelId = typeof d.channelId === 'string' && /^\d+$/.test(d.channelId) ? Number(d.channelId) : d.channelId;
  if (!text || typeof channelId !== 'number' || !Number.isSafeInteger(channelId) || channelId <= 0) return null;
  const messageId = Number(d.messageId);
  return {
    type: 'message',
    content: Array.from(text).slice(0, QUICK_REPLY_MAX).join(''),
    channel_id: channelId,
    ...(Number.isSafeInteger(messageId) && messageId > 0 ? { reply_to_id: messageId } : {}),
  };
}

export interface ViewedInputs {
  channelId: number | null;
  covered: boolean;
  visible: boolean;
  focused: boolean;
  /** A route of a single path segment ("/invite"…) stands over the chat. */
  singleSegmentRoute: boolean;
}

/** The channel the heartbeat reports: the open one while nothing covers it and the window is seen. */
export function viewedChannelOf(v: ViewedInputs): number | null {
  if (v.channelId === null || v.covered || v.singleSegmentRoute || !v.visible || !v.focused) return null;
  return v.channelId;
}

export const HEARTBEAT_MS = 15_000;
