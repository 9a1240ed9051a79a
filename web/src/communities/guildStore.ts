// The signed-in view's guild state: the guild list and selection, the selected guild's channels,
// categories, members, roles and rights, the timeouts, the voice tracker, and the operations of
// the rail and the channel list. Every asynchronous answer carries the host, the account and a
// load number from its start and is dropped when any of them changed by the time it arrives.
import { getApiUrl } from '../shell/api/addresses';
import { dictionaryText } from '../shell/api/deps';
import type { DictionaryKey } from '../shell/i18n/dictionaries';
import { getSelectedHost, getViewerHost } from '../shell/api/hosts';
import { getCachedGuildChannels, getCachedProfile, rememberChatSettings } from '../shell/api/snapshotCache';
import type { WsEnvelope } from '../shell/api/socket';
import { isAndroidShell } from '../shell/bridge/platform';
import { sessionGet, sessionRemove, sessionSet } from '../shell/core/storage';
import { getKnownOtherHostGuilds, openSavedHostGuild } from '../shell/otherHosts';
import { dispatchChannelSettings } from '../messaging/chatBackdrop';
import { openGuildChannel } from '../messaging/chatCounts';
import { supersedePendingOpens } from '../messaging/channelJump';
import { prefetchGuildChats } from '../messaging/prefetchChats';
import { getChat, updateChat, type ChannelEntry } from '../messaging/openChat';
import { guildApi } from './api';
import { openPublic } from './publics/publicStore';
import { applyCategoryDrop, applyChannelDrop, voiceActivity, type Category, type Channel, type DropTarget, type VoiceActivity, type VoiceParticipant } from './channelOrder';
import { handleChannelFrame, handleGuildFrame, removalMessage, type EventContext, type EventState, type GuildRecord } from './guildEvents';
import { effectiveGuildPermissions, guildRights, serverPermissionBits, type GuildRights, type MemberLike } from './permissions';
import { firstPick, mergeRail, railKey, railOrderStorageKey, readStoredOrder, reorderStored, writeStoredOrder, type RailEntry } from './railOrder';

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);

export const QUICK_RETRIES = 2;
export const QUICK_RETRY_MS = 1500;
export const LIST_RETRY_MS = 5000;
export const ACCESS_RETRY_MS = 30_000;
/** Dispatched on the window when the socket brings a voice channel's participants, with {base, guildId, channelId}. */
export const VOICE_ACTIVITY_EVENT = 'tuvimo:voice-activity';

export interface MemberSummary {
  user_id: number;
  username: string | null;
  display_name: string | null;
  avatar_url: string | null;
  nickname: string | null;
  /** What the member list shows beyond the name (absent when the server leaves it out). */
  banner_url?: string | null;
  roles?: { id: number; name: string; color?: string | null; priority?: number | null; display_in_list?: boolean | null; access_level?: number | null }[];
  permissions?: string | null;
  role?: string | null;
  is_bot?: boolean;
  bot_official?: boolean;
  host_login?: string | null;
  hostname?: string | null;
  home_host?: string | null;
}

export interface RoleSummary {
  id: number;
  name: string;
  color: string;
}

export interface RemovalNotice {
  id: number;
  title: string;
  message: string;
}

export interface OpenAccess {
  channelId: number;
  settings: unknown;
  can_send_messages?: boolean;
  can_send_files?: boolean;
  /** The read failed: guild channels count as not allowed to send. */
  failed: boolean;
}

export interface GuildState extends EventState {
  loading: boolean;
  error: string;
  guildOrder: number[] | null;
  pinnedChannelIds: number[];
  pinnedPublicIds: number[];
  channelsLoading: boolean;
  members: MemberSummary[];
  roles: RoleSummary[];
  myRoleIds: number[];
  myMember: MemberLike | null;
  selectedBits: bigint | null;
  notices: RemovalNotice[];
  openAccess: OpenAccess | null;
  /** Bumped when another device wrote a new rail order. */
  railRevision: number;
  mediaReady: { installing: boolean; media: boolean } | null;
  /** The public-link channel whose public the guild shows (while that public stays open). */
  publicLinkId: number | null;
}

const initial = (): GuildState => ({
  guilds: [],
  selectedGuildId: null,
  channels: [],
  categories: [],
  permissionsById: {},
  timeouts: {},
  counters: { channelRights: 0, roles: 0, bans: 0 },
  rolesChanged: null,
  voice: {},
  streamPreviews: {},
  loading: false,
  error: '',
  guildOrder: null,
  pinnedChannelIds: [],
  pinnedPublicIds: [],
  channelsLoading: false,
  members: [],
  roles: [],
  myRoleIds: [],
  myMember: null,
  selectedBits: null,
  notices: [],
  openAccess: null,
  railRevision: 0,
  mediaReady: null,
  publicLinkId: null,
});

let state: GuildState = initial();
const listeners = new Set<() => void>();

export const getGuildState = () => state;

export function updateGuildState(patch: Partial<GuildState>): void {
  state = { ...state, ...patch };
  for (const listener of [...listeners]) listener();
}

export function subscribeGuildState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// ---------------------------------------------------------------------------------------------
// What the calls layer and the preferences sync plug in

export interface VoiceHooks {
  /** The connected voice channel of this host, and whether a call runs. */
  connectedVoice(): { guildId: number | null; channelId: number; inCall: boolean } | null;
  joinVoiceChannel(channel: Channel): void;
  leaveVoice(): void;
  voiceModeration(message: WsEnvelope): void;
  /** A participant under a voice row was clicked, or its context menu asked for. */
  participantClick(channel: Channel, participant: VoiceParticipant): void;
  participantMenu(channel: Channel, participant: VoiceParticipant, at: { x: number; y: number }): void;
}

const noVoice: VoiceHooks = {
  connectedVoice: () => null,
  joinVoiceChannel: () => {},
  leaveVoice: () => {},
  voiceModeration: () => {},
  participantClick: () => {},
  participantMenu: () => {},
};
let voice: VoiceHooks = noVoice;

/** The calls layer hands in its voice side; answers a function that removes it. */
export function registerGuildVoice(hooks: Partial<VoiceHooks>): () => void {
  const mine = { ...noVoice, ...hooks };
  voice = mine;
  return () => {
    if (voice === mine) voice = noVoice;
  };
}
export const guildVoice = () => voice;

let railDirty: () => void = () => {};
/** The preferences sync marks the rail order for upload through this. */
export function registerGuildRailSync(markGuildRailDirty: () => void): void {
  railDirty = markGuildRailDirty;
}
export const markGuildRailDirty = () => railDirty();

// ---------------------------------------------------------------------------------------------
// Session and guards

const base = () => getApiUrl();
const key = (name: string) => `${name}:${base()}`;
export const dmMode = () => sessionGet(key('tuvimo_is_dm_mode')) === 'true';

interface Stamp {
  host: string;
  token: string | null;
  n: number;
}
const counters = { guilds: 0, channels: 0, members: 0, access: 0 };
function stamp(kind: keyof typeof counters): () => boolean {
  const n = ++counters[kind];
  const s: Stamp = { host: base(), token: getChat().token, n };
  return () => counters[kind] === s.n && base() === s.host && getChat().token === s.token;
}

const errorMessage = (e: unknown, fallback: DictionaryKey) => (e instanceof Error && e.message ? e.message : dictionaryText(fallback));
const statusOf = (e: unknown) => (isObject(e) && typeof e.status === 'number' ? e.status : undefined);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Two quick retries, except for time-outs, host switches, or once the guard no longer holds. */
async function withRetries<T>(read: () => Promise<T>, guard: () => boolean): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await read();
    } catch (e) {
      const text = e instanceof Error ? e.message.toLowerCase() : '';
      if (attempt >= QUICK_RETRIES || text.includes('timed out') || text.includes('host session changed') || !guard()) throw e;
      await sleep(QUICK_RETRY_MS);
      if (!guard()) throw e;
    }
  }
}

const idList = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is number => Number.isSafeInteger(x) && x > 0) : []);
const guildList = (answer: unknown): GuildRecord[] => {
  const list = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.guilds) ? answer.guilds : [];
  return list.filter((g): g is GuildRecord => isObject(g) && Number.isSafeInteger(g.id));
};

// ---------------------------------------------------------------------------------------------
// The rail

export function homeHostName(): string {
  const profile = getCachedProfile() as Json | null;
  const user = isObject(profile?.user) ? profile.user : profile;
  const fromProfile = isObject(user) && typeof user.hostname === 'string' ? user.hostname : '';
  let fromBase = '';
  try {
    fromBase = new URL(base()).host;
  } catch {
    // no address
  }
  return getSelectedHost()?.hostname || fromProfile || fromBase;
}

function profileUser(): Json | null {
  const profile = getCachedProfile() as Json | null;
  const user = isObject(profile?.user) ? profile.user : profile;
  return isObject(user) ? user : null;
}

export const railStorageKey = () => railOrderStorageKey(profileUser());

/** The rail's entries now: this host's guilds merged with the other hosts' in the stored order. */
export function currentRail(s: GuildState = state): RailEntry[] {
  return mergeRail({ homeHost: homeHostName(), homeGuilds: s.guilds, foreign: getKnownOtherHostGuilds(), stored: readStoredOrder(railStorageKey()), serverOrder: s.guildOrder });
}

/** After the rail changed: the stored order keeps its keys and gains the new ones. */
export function persistRailOrder(entries: RailEntry[]): void {
  const user = profileUser();
  if (!user || user.origin_user_id === undefined || user.origin_user_id === null) return;
  const storageKey = railStorageKey();
  const stored = readStoredOrder(storageKey) ?? [];
  const have = new Set(stored);
  const next = [...stored, ...entries.map((e) => e.railKey).filter((k) => !have.has(k))];
  if (next.length !== stored.length) writeStoredOrder(storageKey, next);
}

/** A rail drag: the stored order keeps keys of guilds not shown; the server gets the home order. */
export function reorderRail(entriesAfter: RailEntry[]): void {
  const storageKey = railStorageKey();
  writeStoredOrder(storageKey, reorderStored(readStoredOrder(storageKey), entriesAfter.map((e) => e.railKey)));
  markGuildRailDirty();
  const home = entriesAfter.filter((e) => !e.foreign).map(({ railKey: _k, foreign: _f, ...guild }) => guild as GuildRecord);
  reorderGuilds(home);
}

export function reorderGuilds(guilds: GuildRecord[]): void {
  const ids = guilds.map((g) => g.id);
  const rest = state.guilds.filter((g) => !ids.includes(g.id));
  updateGuildState({ guilds: [...guilds.map((g) => state.guilds.find((x) => x.id === g.id) ?? g), ...rest], guildOrder: ids });
  guildApi.updatePreferences({ guild_order: ids }).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Loading guilds and choosing one

let pickedOnce = false;
let retryTimer: ReturnType<typeof setTimeout> | null = null;

/** Reads the guild list; `fresh` after a change on the server, so no older read in flight answers it. */
export async function loadGuilds({ fresh = false }: { fresh?: boolean } = {}): Promise<void> {
  const guard = stamp('guilds');
  if (retryTimer) clearTimeout(retryTimer);
  retryTimer = null;
  if (state.guilds.length === 0) updateGuildState({ loading: true });
  guildApi
    .getPreferences<Json>()
    .then((prefs) => {
      if (!guard() || !isObject(prefs)) return;
      const order = idList(prefs.guild_order);
      updateGuildState({ guildOrder: order.length ? order : null, pinnedChannelIds: idList(prefs.pinned_channel_ids), pinnedPublicIds: idList(prefs.pinned_public_ids) });
    })
    .catch(() => {});
  try {
    const answer = await withRetries(() => guildApi.getGuilds({ fresh }), guard);
    if (!guard()) return;
    updateGuildState({ guilds: guildList(answer), loading: false, error: state.error === 'Request timed out' ? '' : state.error });
    pickFirstGuild();
  } catch (e) {
    if (!guard()) return;
    updateGuildState({ loading: false, error: errorMessage(e, 'errors.failedToLoad') });
    retryTimer = setTimeout(() => void loadGuilds({ fresh }), LIST_RETRY_MS);
  }
}

// On a phone the session remembers the rail entry last opened, under "last:" and the order key.
const lastRailKeyName = () => `last:${railStorageKey()}`;

/** The first guild to open, as a load and the mode switch pick it. */
function pickFromRail(rail: RailEntry[]): RailEntry | undefined {
  if (!isAndroidShell()) return firstPick(rail, null);
  const lastGuildId = Number(sessionGet(key('tuvimo_last_server_guild_id')));
  return firstPick(rail, { lastKey: sessionGet(lastRailKeyName()), lastGuildId: Number.isSafeInteger(lastGuildId) && lastGuildId > 0 ? lastGuildId : null });
}

function pickFirstGuild(): void {
  if (dmMode()) return;
  const rail = currentRail();
  const listed = (id: number | null) => id !== null && state.guilds.some((g) => g.id === id);
  // After the first load the selection stays while its guild is listed. It counts before the stored
  // one, which follows the open chat and so still names the guild left until the new one's
  // channels are read (a guild just joined and selected would be undone by the next list).
  if ((pickedOnce || isAndroidShell()) && listed(state.selectedGuildId)) {
    pickedOnce = true;
    return;
  }
  const remembered = Number(sessionGet(key('tuvimo_selected_guild_id')));
  // The phone keeps its selection already on the first load (the page restarts with the app).
  if ((pickedOnce || isAndroidShell()) && listed(remembered)) {
    pickedOnce = true;
    if (state.selectedGuildId !== remembered) showGuild(remembered);
    return;
  }
  const first = pickFromRail(rail);
  pickedOnce = true;
  if (!first) {
    if (state.selectedGuildId !== null && !state.guilds.some((g) => g.id === state.selectedGuildId)) clearSelection();
    return;
  }
  if (state.selectedGuildId !== null && state.guilds.some((g) => g.id === state.selectedGuildId)) return;
  if (first.foreign) {
    void openSavedHostGuild(first.foreign).catch((e) => updateGuildState({ error: errorMessage(e, 'errors.failedToLoad') }));
    return;
  }
  showGuild(first.id);
}

function clearSelection(): void {
  updateGuildState({ selectedGuildId: null, channels: [], categories: [], members: [], roles: [], selectedBits: null, myMember: null });
  sessionRemove(key('tuvimo_selected_guild_id'));
}

const rememberedChannel = new Map<number, number>();

const toEntry = (c: Channel): ChannelEntry => ({ id: c.id, guild_id: c.guild_id, name: c.name, type: c.type });
const textChannels = (channels: Channel[]) => channels.filter((c) => c.type === 'text');

function openChannel(channel: Channel | undefined): void {
  if (!channel) {
    closeOpenChannel();
    return;
  }
  openGuildChannel(toEntry(channel));
  sessionSet(key('tuvimo_last_server_channel_id'), String(channel.id));
}

/** A public-link channel opens its public inside the guild and becomes the guild's remembered channel. */
export function openPublicLink(channel: Channel): void {
  if (typeof channel.linked_public_id !== 'number') return;
  if (state.selectedGuildId !== null) rememberedChannel.set(state.selectedGuildId, channel.id);
  sessionSet(key('tuvimo_last_server_channel_id'), String(channel.id));
  updateGuildState({ publicLinkId: channel.id });
  if (getChat().publicId !== channel.linked_public_id || getChat().channelId !== null) openPublic(channel.linked_public_id);
}

/** The shown public-link channel while its public is still the open one. */
function shownPublicLink(channels: Channel[]): Channel | undefined {
  const link = channels.find((c) => c.id === state.publicLinkId && c.type === 'public_link');
  return link && getChat().channelId === null && getChat().publicId === link.linked_public_id ? link : undefined;
}

/** The chosen channel of a guild: a public-link one opens its public, a text one itself, else the first text channel. */
function openChosen(choice: Channel | undefined, channels: Channel[]): void {
  if (choice?.type === 'public_link' && typeof choice.linked_public_id === 'number') openPublicLink(choice);
  else openChannel(choice?.type === 'text' ? choice : textChannels(channels)[0]);
}

function closeOpenChannel(): void {
  const s = getChat();
  if (s.channelId === null && s.messages.length === 0) return;
  updateChat({ channelId: null, channel: null, messages: [], hasMore: false, loading: false });
}

function cachedLists(guildId: number): { channels: Channel[]; categories: Category[] } | null {
  const cached = getCachedGuildChannels(guildId);
  const list = (v: unknown, field: string) => (Array.isArray(v) ? v : isObject(v) && Array.isArray(v[field]) ? v[field] : null);
  const channels = list(cached?.channels, 'channels');
  const categories = list(cached?.categories, 'categories');
  if (!channels && !categories) return null;
  return { channels: (channels ?? []) as Channel[], categories: (categories ?? []) as Category[] };
}

/** Lets the chat view's channel bookkeeping (badge, guild of a channel) know the loaded channels. */
function shareChannels(channels: Channel[]): void {
  const others = getChat().guildChannels.filter((c) => !channels.some((x) => x.id === c.id) && c.guild_id !== state.selectedGuildId);
  updateChat({ guildChannels: [...others, ...textChannels(channels).map(toEntry)] });
}

/**
 * The user's choice of a guild (the rail, a join, a link, a search result): a channel still being
 * asked for gives way to it.
 */
export function selectGuild(guildId: number): void {
  supersedePendingOpens();
  showGuild(guildId);
}

/** Shows a guild and its channels; the selections the store makes itself (the first pick, a guild left) come here. */
function showGuild(guildId: number): void {
  const s = state;
  if (s.selectedGuildId === guildId && !dmMode()) return;
  sessionSet(key('tuvimo_is_dm_mode'), 'false');
  const open = getChat().channelId;
  if (s.selectedGuildId !== null && open !== null && s.channels.some((c) => c.id === open)) rememberedChannel.set(s.selectedGuildId, open);
  counters.channels++;
  const cached = cachedLists(guildId);
  updateGuildState({
    selectedGuildId: guildId,
    channels: cached?.channels ?? [],
    categories: cached?.categories ?? [],
    members: [],
    roles: [],
    myRoleIds: [],
    myMember: null,
    selectedBits: null,
    timeouts: {},
    publicLinkId: null,
  });
  sessionSet(key('tuvimo_selected_guild_id'), String(guildId));
  sessionSet(key('tuvimo_last_server_guild_id'), String(guildId));
  if (isAndroidShell()) sessionSet(lastRailKeyName(), homeRailKey(guildId));
  // A channel of this guild already open (history, a notification) stays open.
  const keepOpen = getChat().channelId !== null && getChat().guildId === guildId;
  if (cached && !keepOpen) {
    const wanted = [rememberedChannel.get(guildId), Number(sessionGet(key('tuvimo_last_server_channel_id')))];
    openChosen(wanted.map((id) => cached.channels.find((c) => c.id === id && c.type !== 'voice')).find(Boolean), cached.channels);
  }
  void loadGuildChannels(guildId);
  void loadGuildMembers(guildId);
  // The guild's other channels fill the chat store, so each one opens with its messages.
  void prefetchGuildChats(guildId).catch(() => {});
}

/** Direct-message mode on, as the user chooses it: no guild is shown. */
export function enterDirectMessages(): void {
  supersedePendingOpens();
  showDirectMessages();
}

function showDirectMessages(): void {
  sessionSet(key('tuvimo_is_dm_mode'), 'true');
  updateGuildState({ selectedGuildId: null, channels: [], categories: [] });
}

/**
 * The guild side follows a chat opened from elsewhere (a notification, a link, a profile's message
 * button, back and forward): a direct or group chat shows the direct messages, a channel of
 * another listed guild shows that guild with the channel kept open.
 */
export function followOpenChat(chat: { channelId: number | null; guildId: number | null }): void {
  if (chat.channelId === null) return;
  if (chat.guildId === null) {
    if (state.selectedGuildId !== null || !dmMode()) showDirectMessages();
  } else if (chat.guildId !== state.selectedGuildId && state.guilds.some((g) => g.id === chat.guildId)) showGuild(chat.guildId);
}

export function leaveDirectMessages(): void {
  sessionSet(key('tuvimo_is_dm_mode'), 'false');
  const first = pickFromRail(currentRail());
  if (first?.foreign) void openSavedHostGuild(first.foreign).catch((e) => updateGuildState({ error: errorMessage(e, 'errors.failedToLoad') }));
  else if (first) selectGuild(first.id);
  else updateGuildState({ selectedGuildId: null });
}

// ---------------------------------------------------------------------------------------------
// Channels

// A channel list read over HTTP can be older than what the socket brought while the read was under
// way: those participant counts are newer and stay, and a channel deleted meanwhile stays gone.
let liveSeq = 0;
const voiceSeenAt = new Map<number, number>();
const goneAt = new Map<number, number>();
function noteVoiceEvent(channelId: number): void {
  voiceSeenAt.set(channelId, ++liveSeq);
}
function noteChannelGone(channelId: number): void {
  goneAt.set(channelId, ++liveSeq);
}
function keepLive(guildId: number, list: Channel[], since: number): Channel[] {
  const tracker = state.voice[guildId] ?? {};
  return list
    .filter((c) => (goneAt.get(c.id) ?? 0) <= since)
    .map((c) => {
      const live = tracker[c.id];
      if (c.type !== 'voice' || !live || (voiceSeenAt.get(c.id) ?? 0) <= since) return c;
      return { ...c, voice_participants: live, voice_participant_count: live.length };
    });
}

function applyVoiceTracker(guildId: number, channels: Channel[]): void {
  const tracker: Record<string, Channel['voice_participants']> = {};
  for (const c of channels) if (c.type === 'voice') tracker[c.id] = c.voice_participants ?? [];
  updateGuildState({ voice: { ...state.voice, [guildId]: tracker as Record<string, NonNullable<Channel['voice_participants']>> } });
}

export async function loadGuildChannels(guildId: number): Promise<void> {
  const guard = stamp('channels');
  const still = () => guard() && state.selectedGuildId === guildId;
  const showing = state.channels.some((c) => c.guild_id === guildId);
  if (!showing) {
    const cached = cachedLists(guildId);
    if (cached && cached.channels.length) updateGuildState({ channels: cached.channels, categories: cached.categories });
    else updateGuildState({ channelsLoading: true });
  }
  const openAtStart = getChat().channelId;
  const liveAtStart = liveSeq;
  try {
    const [channels, categories] = await withRetries(() => Promise.all([guildApi.getChannels<Json>(guildId), guildApi.getChannelCategories<Json>(guildId)]), still);
    if (!still()) return;
    const list = keepLive(guildId, (Array.isArray(channels?.channels) ? channels.channels : []) as Channel[], liveAtStart);
    updateGuildState({ channels: list, categories: (Array.isArray(categories?.categories) ? categories.categories : []) as Category[], channelsLoading: false });
    applyVoiceTracker(guildId, list);
    shareChannels(list);
    if (getChat().channelId !== openAtStart) return;
    if (list.length === 0) {
      closeOpenChannel();
      return;
    }
    const wanted = [getChat().channelId ?? shownPublicLink(list)?.id, rememberedChannel.get(guildId), Number(sessionGet(key('tuvimo_last_server_channel_id')))];
    openChosen(wanted.map((id) => list.find((c) => c.id === id)).find(Boolean), list);
    const connected = voice.connectedVoice();
    if (connected && connected.guildId === guildId && !list.some((c) => c.id === connected.channelId && c.type === 'voice')) voice.leaveVoice();
  } catch (e) {
    if (!still()) return;
    updateGuildState({ channelsLoading: false });
    updateChat({ error: errorMessage(e, 'errors.failedToLoad') });
  }
}

/** After role and permission changes: the server answers only what the user may now see. */
export async function refetchGuildChannels(guildId: number): Promise<void> {
  const guard = stamp('channels');
  const liveAtStart = liveSeq;
  try {
    const answer = await guildApi.getChannels<Json>(guildId, { requireFresh: true });
    if (!guard() || state.selectedGuildId !== guildId) return;
    const list = keepLive(guildId, (Array.isArray(answer?.channels) ? answer.channels : []) as Channel[], liveAtStart);
    updateGuildState({ channels: list });
    applyVoiceTracker(guildId, list);
    shareChannels(list);
    const open = getChat().channelId;
    if (open !== null && getChat().guildId === guildId && !list.some((c) => c.id === open)) handleChannelGone(list, open);
    const connected = voice.connectedVoice();
    if (connected && connected.guildId === guildId && !list.some((c) => c.id === connected.channelId)) voice.leaveVoice();
  } catch {
    // the next load corrects it
  }
}

/** Pull to refresh: both lists read afresh, kept only while the same guild is on view. */
export async function refreshGuildChannels(guildId: number): Promise<void> {
  const guard = stamp('channels');
  const liveAtStart = liveSeq;
  try {
    const [channels, categories] = await Promise.all([guildApi.getChannels<Json>(guildId, { requireFresh: true }), guildApi.getChannelCategories<Json>(guildId, { requireFresh: true })]);
    if (!guard() || state.selectedGuildId !== guildId) return;
    const list = keepLive(guildId, (Array.isArray(channels?.channels) ? channels.channels : []) as Channel[], liveAtStart);
    updateGuildState({ channels: list, categories: (Array.isArray(categories?.categories) ? categories.categories : []) as Category[] });
    applyVoiceTracker(guildId, list);
    shareChannels(list);
    const open = getChat().channelId;
    if (open !== null && getChat().guildId === guildId && !list.some((c) => c.id === open)) handleChannelGone(list, open);
  } catch {
    // the list stays as it was
  }
}

export function handleChannelGone(remaining: Channel[], removedId: number): void {
  if (getChat().channelId === removedId) openChannel(textChannels(remaining)[0]);
  const connected = voice.connectedVoice();
  if (connected && connected.channelId === removedId && connected.inCall) voice.leaveVoice();
}

function readRollback(e: unknown, log: string): void {
  console.error(log, e);
  updateChat({ error: dictionaryText('errors.failedToSave') });
}

/** A channel drag: shown at once, sent, and rolled back with a message when the server refuses. */
export async function moveChannel(channelId: number, target: DropTarget): Promise<void> {
  const guildId = state.selectedGuildId;
  if (guildId === null) return;
  const before = state.channels;
  const drop = applyChannelDrop(before, state.categories, state.pinnedChannelIds, channelId, target);
  if (!drop) return;
  updateGuildState({ channels: drop.channels });
  try {
    await guildApi.reorderGuildChannels(guildId, drop.body);
  } catch (e) {
    if (state.selectedGuildId === guildId && state.channels === drop.channels) updateGuildState({ channels: before });
    readRollback(e, '[ChannelList][DnD] reorderGuildChannels error');
  }
}

export async function moveCategory(categoryId: number, insertAt: number): Promise<void> {
  const guildId = state.selectedGuildId;
  if (guildId === null) return;
  const before = state.categories;
  const next = applyCategoryDrop(before, categoryId, insertAt);
  if (!next) return;
  updateGuildState({ categories: next });
  try {
    await guildApi.reorderChannelCategories(guildId, { categories: next.map((c) => ({ id: c.id, position: c.position })) });
  } catch (e) {
    if (state.selectedGuildId === guildId) updateGuildState({ categories: before });
    console.error('[ChannelList][DnD] reorderChannelCategories error', e);
  }
}

export async function togglePinnedChannel(channelId: number): Promise<void> {
  const before = state.pinnedChannelIds;
  const next = before.includes(channelId) ? before.filter((id) => id !== channelId) : [...before, channelId];
  updateGuildState({ pinnedChannelIds: next });
  try {
    const answer = await guildApi.updatePreferences<Json>({ pinned_channel_ids: next });
    if (isObject(answer) && Array.isArray(answer.pinned_channel_ids)) updateGuildState({ pinnedChannelIds: idList(answer.pinned_channel_ids) });
  } catch {
    updateGuildState({ pinnedChannelIds: before });
  }
}

export function selectTextChannel(channel: Channel): void {
  openChannel(channel);
}

/** A channel the main view made or changed: merged into the list once (by id). */
export function upsertChannel(channel: Channel): void {
  const i = state.channels.findIndex((c) => c.id === channel.id);
  if (i < 0) updateGuildState({ channels: [...state.channels, channel] });
  else updateGuildState({ channels: state.channels.map((c) => (c.id === channel.id ? { ...c, ...channel } : c)) });
}

export function removeChannelLocally(channelId: number): void {
  noteChannelGone(channelId);
  const remaining = state.channels.filter((c) => c.id !== channelId);
  updateGuildState({ channels: remaining });
  handleChannelGone(remaining, channelId);
}


// ---------------------------------------------------------------------------------------------
// Members, roles and rights

const textOrNull = (v: unknown) => (typeof v === 'string' ? v : null);

/** A member record as the store keeps it; `banner_url` stays absent when unknown. */
export function memberSummaryOf(m: Json): MemberSummary {
  const out: MemberSummary = {
    user_id: Number(m.user_id),
    username: textOrNull(m.username),
    display_name: textOrNull(m.display_name),
    avatar_url: textOrNull(m.avatar_url),
    nickname: textOrNull(m.nickname),
    roles: (Array.isArray(m.roles) ? m.roles.filter(isObject) : []).map((r) => ({
      id: Number(r.id),
      name: String(r.name ?? ''),
      color: textOrNull(r.color),
      priority: typeof r.priority === 'number' ? r.priority : 0,
      display_in_list: typeof r.display_in_list === 'boolean' ? r.display_in_list : null,
      access_level: typeof r.access_level === 'number' ? r.access_level : null,
    })),
    permissions: textOrNull(m.permissions),
    role: textOrNull(m.role),
    is_bot: m.is_bot === true,
    bot_official: m.bot_official === true,
    host_login: textOrNull(m.host_login),
    hostname: textOrNull(m.hostname),
    home_host: textOrNull(m.home_host),
  };
  if ('banner_url' in m) out.banner_url = textOrNull(m.banner_url);
  return out;
}

export async function loadGuildMembers(guildId: number): Promise<void> {
  const guard = stamp('members');
  const still = () => guard() && state.selectedGuildId === guildId;
  const me = getChat().userId;
  const dropEntry = () => {
    const next = { ...state.permissionsById };
    delete next[String(guildId)];
    updateGuildState({ permissionsById: next, selectedBits: null });
  };
  dropEntry();
  let refused = false;
  try {
    const answer = await guildApi.getGuildMembers<Json>(guildId, { requireFresh: true });
    if (!still()) return;
    const members = (Array.isArray(answer?.members) ? answer.members : []).filter(isObject) as Json[];
    const mine = members.find((m) => me !== null && m.user_id === me);
    const timeouts: Record<string, string> = {};
    for (const m of members) if (typeof m.timeout_expires_at === 'string') timeouts[String(m.user_id)] = m.timeout_expires_at;
    const text = typeof mine?.permissions === 'string' ? mine.permissions : null;
    updateGuildState({
      members: members.map(memberSummaryOf),
      timeouts,
      myMember: (mine as MemberLike) ?? null,
      myRoleIds: Array.isArray(mine?.roles) ? mine.roles.filter(isObject).map((r) => Number(r.id)) : [],
      selectedBits: text === null ? null : serverPermissionBits(text),
      permissionsById: text === null ? state.permissionsById : { ...state.permissionsById, [guildId]: text },
    });
  } catch (e) {
    if (!still()) return;
    const status = statusOf(e);
    refused = status === 401 || status === 403 || status === 404;
    dropEntry();
    updateGuildState({ members: [], myRoleIds: [], myMember: null, ...(refused ? { roles: [] } : {}) });
  }
  if (refused) return;
  try {
    const answer = await guildApi.getRoles<Json>(guildId);
    if (!still()) return;
    const roles = (Array.isArray(answer?.roles) ? answer.roles : []).filter(isObject) as Json[];
    updateGuildState({ roles: roles.map((r) => ({ id: Number(r.id), name: String(r.name ?? ''), color: typeof r.color === 'string' && r.color ? r.color : '#99AAB5' })) });
  } catch (e) {
    if (!still()) return;
    const status = statusOf(e);
    if (status === 401 || status === 403 || status === 404 || state.roles.length === 0) updateGuildState({ roles: [] });
  }
}

/** A member kicked or banned leaves the selected guild's list and its timeouts at once. */
export function dropGuildMember(guildId: number, userId: number): void {
  if (state.selectedGuildId !== guildId || !state.members.some((m) => m.user_id === userId)) return;
  const timeouts = { ...state.timeouts };
  delete timeouts[String(userId)];
  updateGuildState({ members: state.members.filter((m) => m.user_id !== userId), timeouts });
}

/** Before a guild's menu opens: the cached rights are dropped and read afresh. */
export async function refreshMenuPermissions(guildId: number): Promise<void> {
  const me = getChat().userId;
  const next = { ...state.permissionsById };
  delete next[String(guildId)];
  updateGuildState({ permissionsById: next });
  if (me === null) return;
  try {
    const answer = await guildApi.getGuildMember<Json>(guildId, me, { requireFresh: true });
    const member = isObject(answer?.member) ? answer.member : null;
    if (member && typeof member.permissions === 'string') updateGuildState({ permissionsById: { ...state.permissionsById, [guildId]: member.permissions } });
  } catch {
    // only the owner rule applies until the next read
  }
}

/** The signed-in user owns the guild: from its owner_id and the session's own id, never from a member read. */
export function isGuildOwner(guildId: number | null, s: GuildState = state): boolean {
  const guild = s.guilds.find((g) => g.id === guildId);
  const me = getChat().userId;
  return !!guild && me !== null && guild.owner_id !== null && guild.owner_id !== undefined && String(guild.owner_id) === String(me);
}

/** The signed-in user's permission bits in a guild, as far as they are known (null: not yet read). */
export function guildBitsFor(guildId: number | null, s: GuildState = state): bigint | null {
  const guild = s.guilds.find((g) => g.id === guildId);
  return effectiveGuildPermissions({ guildId, userId: getChat().userId, ownerId: guild?.owner_id, selectedGuildId: s.selectedGuildId, selectedBits: s.selectedBits, cached: guildId === null ? undefined : s.permissionsById[guildId] });
}

export function rightsFor(guildId: number | null, s: GuildState = state): GuildRights {
  const isOwner = isGuildOwner(guildId, s);
  return guildRights(isOwner, isOwner ? null : guildBitsFor(guildId, s));
}

export function activityOf(guildId: number, s: GuildState = state): VoiceActivity {
  return voiceActivity(s.voice[guildId] ?? {});
}

// ---------------------------------------------------------------------------------------------
// Guild operations

export async function createGuild(fields: { name: string; slug?: string | null; searchable?: boolean; language?: string }): Promise<GuildRecord | null> {
  try {
    const answer = await guildApi.createGuild<Json>(fields);
    const guild = (isObject(answer?.guild) ? answer.guild : answer) as GuildRecord;
    if (!state.guilds.some((g) => g.id === guild.id)) updateGuildState({ guilds: [...state.guilds, guild] });
    selectGuild(guild.id);
    return guild;
  } catch (e) {
    updateChat({ error: errorMessage(e, 'errors.failedToCreateGuild') });
    return null;
  }
}

export async function updateGuild(guildId: number, changes: Json): Promise<GuildRecord> {
  const answer = await guildApi.updateGuild<Json>(guildId, changes);
  const updated = isObject(answer?.guild) ? answer.guild : {};
  updateGuildState({ guilds: state.guilds.map((g) => (g.id === guildId ? { ...g, ...updated } : g)) });
  return state.guilds.find((g) => g.id === guildId)!;
}

export async function deleteGuild(guildId: number): Promise<void> {
  try {
    await guildApi.deleteGuild(guildId);
    removeGuildLocally(guildId);
  } catch (e) {
    updateChat({ error: errorMessage(e, 'errors.failedToLoad') });
  }
}

export async function leaveGuild(guildId: number): Promise<void> {
  try {
    await guildApi.leaveGuild(guildId);
    removeGuildLocally(guildId);
  } catch (e) {
    updateChat({ error: errorMessage(e, 'errors.failedToLoad') });
  }
}

export function removeGuildLocally(guildId: number): void {
  const guilds = state.guilds.filter((g) => g.id !== guildId);
  const wasSelected = state.selectedGuildId === guildId;
  updateGuildState({ guilds });
  if (!wasSelected) return;
  const connected = voice.connectedVoice();
  if (connected && connected.guildId === guildId) voice.leaveVoice();
  counters.channels++;
  closeOpenChannel();
  updateGuildState({ channels: [], categories: [], selectedGuildId: null });
  updateChat({ guildChannels: getChat().guildChannels.filter((c) => c.guild_id !== guildId) });
  const next = currentRail().find((e) => !e.foreign);
  if (next) showGuild(next.id);
  else clearSelection();
}

// ---------------------------------------------------------------------------------------------
// Open channel's access, for the composer

export async function readOpenChannelAccess(): Promise<void> {
  const chat = getChat();
  const channelId = chat.channelId;
  if (channelId === null) {
    updateGuildState({ openAccess: null });
    return;
  }
  const guard = stamp('access');
  try {
    const answer = await guildApi.getChannel<Json>(channelId, { requireFresh: true });
    if (!guard() || getChat().channelId !== channelId) return;
    updateGuildState({
      openAccess: {
        channelId,
        settings: isObject(answer) ? answer.settings : undefined,
        can_send_messages: typeof answer?.can_send_messages === 'boolean' ? answer.can_send_messages : undefined,
        can_send_files: typeof answer?.can_send_files === 'boolean' ? answer.can_send_files : undefined,
        failed: false,
      },
    });
  } catch {
    if (!guard() || getChat().channelId !== channelId) return;
    updateGuildState({ openAccess: { channelId, settings: undefined, failed: true } });
  }
}

// ---------------------------------------------------------------------------------------------
// Socket frames

let noticeId = 0;

function showRemoval(kind: 'kick' | 'ban', guildName: string, reason: string | null): void {
  const title = dictionaryText(kind === 'kick' ? 'guilds.youWereKicked' : 'guilds.youWereBanned');
  const message = removalMessage(guildName, reason, (r) => dictionaryText('guilds.removalReason').replace('{reason}', r));
  showGuildNotice(title, message, 8000);
}

/** A notice beside the rail, dismissed after `ms`. */
export function showGuildNotice(title: string, message: string, ms: number): void {
  const notice = { id: ++noticeId, title, message };
  updateGuildState({ notices: [...state.notices, notice] });
  setTimeout(() => dismissNotice(notice.id), ms);
}

export function dismissNotice(id: number): void {
  updateGuildState({ notices: state.notices.filter((n) => n.id !== id) });
}

const eventContext: EventContext = {
  state: () => state,
  update: updateGuildState,
  userId: () => getChat().userId,
  dmMode,
  openChannelId: () => getChat().channelId,
  connectedVoice: () => voice.connectedVoice(),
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
    for (const [guildId, id] of rememberedChannel) if (id === channelId) rememberedChannel.delete(guildId);
    updateChat({ error: dictionaryText('errors.failedToLoad') });
  },
  updateOpenChannel: (channel, settings) => {
    const chat = getChat();
    if (chat.channel && chat.channel.id === channel.id) updateChat({ channel: { ...chat.channel, name: channel.name ?? chat.channel.name } });
    if (settings !== undefined && state.openAccess?.channelId === channel.id) updateGuildState({ openAccess: { ...state.openAccess, settings } });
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
    if (removal && entry.target_type === 'member') dropGuildMember(Number(entry.guild_id ?? state.selectedGuildId), Number(entry.target_id));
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

/** Tooltip of a rail entry: the guild's name, and its host where it is not the one on view. */
export function railTooltip(entry: RailEntry): string {
  if (entry.foreign) return `${entry.name} · #${entry.foreign.host.login || entry.foreign.host.hostname}`;
  const host = getSelectedHost();
  const viewer = getViewerHost();
  if (host && viewer && host.hostname !== viewer) return `${entry.name} · #${host.login || host.hostname}`;
  return entry.name;
}

export function homeRailKey(guildId: number): string {
  return railKey(homeHostName(), guildId);
}

export function resetGuildStateForTests(): void {
  state = initial();
  pickedOnce = false;
  rememberedChannel.clear();
  voiceSeenAt.clear();
  goneAt.clear();
  if (retryTimer) clearTimeout(retryTimer);
  retryTimer = null;
}
