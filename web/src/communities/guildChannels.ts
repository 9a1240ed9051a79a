// The selected guild's channels and categories: read (with the cached lists shown meanwhile),
// re-read after a rights change, dragged, pinned, and the channel chosen to open among them; and
// the open channel's access for the composer.
import { dictionaryText } from '../shell/api/deps';
import { getCachedGuildChannels } from '../shell/api/snapshotCache';
import { isRecord } from '../shell/core/isRecord';
import { sessionGet, sessionSet } from '../shell/core/storage';
import { openGuildChannel } from '../messaging/chatCounts';
import { getChat, updateChat, type ChannelEntry } from '../messaging/openChat';
import { guildApi } from './api';
import { applyCategoryDrop, applyChannelDrop, type Category, type Channel, type DropTarget } from './channelOrder';
import { getGuildState, guildVoice, onGuildStateReset, updateGuildState } from './guildStore';
import { errorMessage, idList, key, stamp, withRetries, type Json } from './guildSession';
import { openPublic } from './publics/publicStore';
import { applyVoiceTracker, keepLive, liveMark, noteChannelGone } from './voiceTracker';

export const ACCESS_RETRY_MS = 30_000;

/** The channel last open in each guild of this session, opened again when the guild is. */
const rememberedChannel = new Map<number, number>();
onGuildStateReset(() => rememberedChannel.clear());

export const rememberedChannelOf = (guildId: number) => rememberedChannel.get(guildId);
export function rememberChannel(guildId: number, channelId: number): void {
  rememberedChannel.set(guildId, channelId);
}
/** A channel the user may no longer read is no guild's remembered one. */
export function forgetChannel(channelId: number): void {
  for (const [guildId, id] of rememberedChannel) if (id === channelId) rememberedChannel.delete(guildId);
}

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
  const guildId = getGuildState().selectedGuildId;
  if (guildId !== null) rememberedChannel.set(guildId, channel.id);
  sessionSet(key('tuvimo_last_server_channel_id'), String(channel.id));
  updateGuildState({ publicLinkId: channel.id });
  if (getChat().publicId !== channel.linked_public_id || getChat().channelId !== null) openPublic(channel.linked_public_id);
}

/** The shown public-link channel while its public is still the open one. */
function shownPublicLink(channels: Channel[]): Channel | undefined {
  const link = channels.find((c) => c.id === getGuildState().publicLinkId && c.type === 'public_link');
  return link && getChat().channelId === null && getChat().publicId === link.linked_public_id ? link : undefined;
}

/** The chosen channel of a guild: a public-link one opens its public, a text one itself, else the first text channel. */
export function openChosen(choice: Channel | undefined, channels: Channel[]): void {
  if (choice?.type === 'public_link' && typeof choice.linked_public_id === 'number') openPublicLink(choice);
  else openChannel(choice?.type === 'text' ? choice : textChannels(channels)[0]);
}

export function closeOpenChannel(): void {
  const s = getChat();
  if (s.channelId === null && s.messages.length === 0) return;
  updateChat({ channelId: null, channel: null, messages: [], hasMore: false, loading: false });
}

export function cachedLists(guildId: number): { channels: Channel[]; categories: Category[] } | null {
  const cached = getCachedGuildChannels(guildId);
  const list = (v: unknown, field: string) => (Array.isArray(v) ? v : isRecord(v) && Array.isArray(v[field]) ? v[field] : null);
  const channels = list(cached?.channels, 'channels');
  const categories = list(cached?.categories, 'categories');
  if (!channels && !categories) return null;
  return { channels: (channels ?? []) as Channel[], categories: (categories ?? []) as Category[] };
}

/** Lets the chat view's channel bookkeeping (badge, guild of a channel) know the loaded channels. */
function shareChannels(channels: Channel[]): void {
  const others = getChat().guildChannels.filter((c) => !channels.some((x) => x.id === c.id) && c.guild_id !== getGuildState().selectedGuildId);
  updateChat({ guildChannels: [...others, ...textChannels(channels).map(toEntry)] });
}

export async function loadGuildChannels(guildId: number): Promise<void> {
  const guard = stamp('channels');
  const still = () => guard() && getGuildState().selectedGuildId === guildId;
  const showing = getGuildState().channels.some((c) => c.guild_id === guildId);
  if (!showing) {
    const cached = cachedLists(guildId);
    if (cached && cached.channels.length) updateGuildState({ channels: cached.channels, categories: cached.categories });
    else updateGuildState({ channelsLoading: true });
  }
  const openAtStart = getChat().channelId;
  const liveAtStart = liveMark();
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
    const connected = guildVoice().connectedVoice();
    if (connected && connected.guildId === guildId && !list.some((c) => c.id === connected.channelId && c.type === 'voice')) guildVoice().leaveVoice();
  } catch (e) {
    if (!still()) return;
    updateGuildState({ channelsLoading: false });
    updateChat({ error: errorMessage(e, 'errors.failedToLoad') });
  }
}

/** After role and permission changes: the server answers only what the user may now see. */
export async function refetchGuildChannels(guildId: number): Promise<void> {
  const guard = stamp('channels');
  const liveAtStart = liveMark();
  try {
    const answer = await guildApi.getChannels<Json>(guildId, { requireFresh: true });
    if (!guard() || getGuildState().selectedGuildId !== guildId) return;
    const list = keepLive(guildId, (Array.isArray(answer?.channels) ? answer.channels : []) as Channel[], liveAtStart);
    updateGuildState({ channels: list });
    applyVoiceTracker(guildId, list);
    shareChannels(list);
    const open = getChat().channelId;
    if (open !== null && getChat().guildId === guildId && !list.some((c) => c.id === open)) handleChannelGone(list, open);
    const connected = guildVoice().connectedVoice();
    if (connected && connected.guildId === guildId && !list.some((c) => c.id === connected.channelId)) guildVoice().leaveVoice();
  } catch {
    // the next load corrects it
  }
}

/** Pull to refresh: both lists read afresh, kept only while the same guild is on view. */
export async function refreshGuildChannels(guildId: number): Promise<void> {
  const guard = stamp('channels');
  const liveAtStart = liveMark();
  try {
    const [channels, categories] = await Promise.all([guildApi.getChannels<Json>(guildId, { requireFresh: true }), guildApi.getChannelCategories<Json>(guildId, { requireFresh: true })]);
    if (!guard() || getGuildState().selectedGuildId !== guildId) return;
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
  const connected = guildVoice().connectedVoice();
  if (connected && connected.channelId === removedId && connected.inCall) guildVoice().leaveVoice();
}

function readRollback(e: unknown, log: string): void {
  console.error(log, e);
  updateChat({ error: dictionaryText('errors.failedToSave') });
}

/** A channel drag: shown at once, sent, and rolled back with a message when the server refuses. */
export async function moveChannel(channelId: number, target: DropTarget): Promise<void> {
  const { selectedGuildId: guildId, channels: before, categories, pinnedChannelIds } = getGuildState();
  if (guildId === null) return;
  const drop = applyChannelDrop(before, categories, pinnedChannelIds, channelId, target);
  if (!drop) return;
  updateGuildState({ channels: drop.channels });
  try {
    await guildApi.reorderGuildChannels(guildId, drop.body);
  } catch (e) {
    if (getGuildState().selectedGuildId === guildId && getGuildState().channels === drop.channels) updateGuildState({ channels: before });
    readRollback(e, '[ChannelList][DnD] reorderGuildChannels error');
  }
}

export async function moveCategory(categoryId: number, insertAt: number): Promise<void> {
  const { selectedGuildId: guildId, categories: before } = getGuildState();
  if (guildId === null) return;
  const next = applyCategoryDrop(before, categoryId, insertAt);
  if (!next) return;
  updateGuildState({ categories: next });
  try {
    await guildApi.reorderChannelCategories(guildId, { categories: next.map((c) => ({ id: c.id, position: c.position })) });
  } catch (e) {
    if (getGuildState().selectedGuildId === guildId) updateGuildState({ categories: before });
    console.error('[ChannelList][DnD] reorderChannelCategories error', e);
  }
}

export async function togglePinnedChannel(channelId: number): Promise<void> {
  const before = getGuildState().pinnedChannelIds;
  const next = before.includes(channelId) ? before.filter((id) => id !== channelId) : [...before, channelId];
  updateGuildState({ pinnedChannelIds: next });
  try {
    const answer = await guildApi.updatePreferences<Json>({ pinned_channel_ids: next });
    if (isRecord(answer) && Array.isArray(answer.pinned_channel_ids)) updateGuildState({ pinnedChannelIds: idList(answer.pinned_channel_ids) });
  } catch {
    updateGuildState({ pinnedChannelIds: before });
  }
}

export function selectTextChannel(channel: Channel): void {
  openChannel(channel);
}

/** A channel the main view made or changed: merged into the list once (by id). */
export function upsertChannel(channel: Channel): void {
  const { channels } = getGuildState();
  const i = channels.findIndex((c) => c.id === channel.id);
  if (i < 0) updateGuildState({ channels: [...channels, channel] });
  else updateGuildState({ channels: channels.map((c) => (c.id === channel.id ? { ...c, ...channel } : c)) });
}

export function removeChannelLocally(channelId: number): void {
  noteChannelGone(channelId);
  const remaining = getGuildState().channels.filter((c) => c.id !== channelId);
  updateGuildState({ channels: remaining });
  handleChannelGone(remaining, channelId);
}

/** The open channel's access, for the composer. */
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
        settings: isRecord(answer) ? answer.settings : undefined,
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
