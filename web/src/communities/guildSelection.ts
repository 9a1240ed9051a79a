// The guild list and the selection: the list read (and read again while it fails), the first guild
// picked, a guild shown with its channels and members, the direct messages, and a guild gone.
import { isRecord } from '../shell/core/isRecord';
import { isAndroidShell } from '../shell/bridge/platform';
import { sessionGet, sessionRemove, sessionSet } from '../shell/core/storage';
import { followedOtherPageOnto, getApiUrl } from '../shell/api/addresses';
import { openSavedHostGuild } from '../shell/otherHosts';
import { supersedePendingOpens } from '../messaging/channelJump';
import { prefetchGuildChats } from '../messaging/prefetchChats';
import { getChat, updateChat } from '../messaging/openChat';
import { guildApi } from './api';
import { cachedLists, closeOpenChannel, loadGuildChannels, openChosen, rememberChannel, rememberedChannelOf } from './guildChannels';
import type { GuildRecord } from './guildEvents';
import { loadGuildMembers } from './guildMembers';
import { currentRail, homeRailKey, railStorageKey } from './guildRail';
import { dmMode, errorMessage, idList, key, stamp, supersede, withRetries, type Json } from './guildSession';
import { getGuildState, guildVoice, onGuildStateReset, updateGuildState } from './guildStore';
import { firstPick, type RailEntry } from './railOrder';

export const LIST_RETRY_MS = 5000;

const guildList = (answer: unknown): GuildRecord[] => {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.guilds) ? answer.guilds : [];
  return list.filter((g): g is GuildRecord => isRecord(g) && Number.isSafeInteger(g.id));
};

let pickedOnce = false;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
onGuildStateReset(() => {
  pickedOnce = false;
  if (retryTimer) clearTimeout(retryTimer);
  retryTimer = null;
});

/** Reads the guild list; `fresh` after a change on the server, so no older read in flight answers it. */
export async function loadGuilds({ fresh = false }: { fresh?: boolean } = {}): Promise<void> {
  const guard = stamp('guilds');
  if (retryTimer) clearTimeout(retryTimer);
  retryTimer = null;
  if (getGuildState().guilds.length === 0) updateGuildState({ loading: true });
  guildApi
    .getPreferences<Json>()
    .then((prefs) => {
      if (!guard() || !isRecord(prefs)) return;
      const order = idList(prefs.guild_order);
      updateGuildState({ guildOrder: order.length ? order : null, pinnedChannelIds: idList(prefs.pinned_channel_ids), pinnedPublicIds: idList(prefs.pinned_public_ids) });
    })
    .catch(() => {});
  try {
    const answer = await withRetries(() => guildApi.getGuilds({ fresh }), guard);
    if (!guard()) return;
    const { error } = getGuildState();
    updateGuildState({ guilds: guildList(answer), loading: false, error: error === 'Request timed out' ? '' : error });
    pickFirstGuild();
  } catch (e) {
    if (!guard()) return;
    updateGuildState({ loading: false, error: errorMessage(e, 'errors.failedToLoad') });
    retryTimer = setTimeout(() => void loadGuilds({ fresh }), LIST_RETRY_MS);
  }
}

// On a phone the session remembers the rail entry last opened, under "last:" and the order key.
const lastRailKeyName = () => `last:${railStorageKey()}`;

/** Whether this page was reloaded (by the user, or to follow another page) rather than opened. */
function pageReloaded(): boolean {
  try {
    const [entry] = performance.getEntriesByType('navigation') as PerformanceNavigationTiming[];
    return entry?.type === 'reload';
  } catch {
    return false;
  }
}

/** The first guild to open, as a load and the mode switch pick it. */
function pickFromRail(rail: RailEntry[]): RailEntry | undefined {
  if (!isAndroidShell()) return firstPick(rail, null);
  const lastGuildId = Number(sessionGet(key('tuvimo_last_server_guild_id')));
  return firstPick(rail, { lastKey: sessionGet(lastRailKeyName()), lastGuildId: Number.isSafeInteger(lastGuildId) && lastGuildId > 0 ? lastGuildId : null });
}

function pickFirstGuild(): void {
  if (dmMode()) return;
  const rail = currentRail();
  const { selectedGuildId, guilds } = getGuildState();
  const listed = (id: number | null) => id !== null && guilds.some((g) => g.id === id);
  // After the first load the selection stays while its guild is listed. It counts before the stored
  // one, which follows the open chat and so still names the guild left until the new one's
  // channels are read (a guild just joined and selected would be undone by the next list).
  if ((pickedOnce || isAndroidShell()) && listed(selectedGuildId)) {
    pickedOnce = true;
    return;
  }
  const remembered = Number(sessionGet(key('tuvimo_selected_guild_id')));
  // The phone keeps its selection already on the first load (the page restarts with the app), and
  // so does a reloaded page: a reload opens the same place, where the rail's first entry may be a
  // guild of another host.
  if ((pickedOnce || isAndroidShell() || pageReloaded()) && listed(remembered)) {
    pickedOnce = true;
    if (selectedGuildId !== remembered) showGuild(remembered);
    return;
  }
  // A guild's channel opened before the list came (a notification, a link, the chat hook) stays
  // open: its guild is the one shown, where the rail's first would open its own channel over it.
  const open = getChat();
  if (!pickedOnce && open.channelId !== null && listed(open.guildId)) {
    pickedOnce = true;
    if (selectedGuildId !== open.guildId) showGuild(open.guildId!);
    return;
  }
  // A page that came to follow another page's choice of host stays on it: were it to open another
  // host's guild by itself, the other page would follow it in turn.
  const first = pickFromRail(followedOtherPageOnto(getApiUrl()) ? rail.filter((entry) => !entry.foreign) : rail);
  pickedOnce = true;
  if (!first) {
    if (selectedGuildId !== null && !listed(selectedGuildId)) clearSelection();
    return;
  }
  if (listed(selectedGuildId)) return;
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

/**
 * The user's choice of a guild (the rail, a join, a link, a search result): a channel still being
 * asked for gives way to it.
 */
export function selectGuild(guildId: number): void {
  supersedePendingOpens();
  showGuild(guildId);
}

/** Shows a guild and its channels; the selections the store makes itself (the first pick, a guild left) come here. */
export function showGuild(guildId: number): void {
  const s = getGuildState();
  if (s.selectedGuildId === guildId && !dmMode()) return;
  sessionSet(key('tuvimo_is_dm_mode'), 'false');
  const open = getChat().channelId;
  if (s.selectedGuildId !== null && open !== null && s.channels.some((c) => c.id === open)) rememberChannel(s.selectedGuildId, open);
  supersede('channels');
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
    const wanted = [rememberedChannelOf(guildId), Number(sessionGet(key('tuvimo_last_server_channel_id')))];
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
    if (getGuildState().selectedGuildId !== null || !dmMode()) showDirectMessages();
  } else if (chat.guildId !== getGuildState().selectedGuildId && getGuildState().guilds.some((g) => g.id === chat.guildId)) showGuild(chat.guildId);
}

export function leaveDirectMessages(): void {
  sessionSet(key('tuvimo_is_dm_mode'), 'false');
  const first = pickFromRail(currentRail());
  if (first?.foreign) void openSavedHostGuild(first.foreign).catch((e) => updateGuildState({ error: errorMessage(e, 'errors.failedToLoad') }));
  else if (first) selectGuild(first.id);
  else updateGuildState({ selectedGuildId: null });
}

/** A guild deleted, left or lost: off the list, and when it was on view the next home guild shows. */
export function removeGuildLocally(guildId: number): void {
  const { guilds: listed, selectedGuildId } = getGuildState();
  const guilds = listed.filter((g) => g.id !== guildId);
  const wasSelected = selectedGuildId === guildId;
  updateGuildState({ guilds });
  if (!wasSelected) return;
  const connected = guildVoice().connectedVoice();
  if (connected && connected.guildId === guildId) guildVoice().leaveVoice();
  supersede('channels');
  closeOpenChannel();
  updateGuildState({ channels: [], categories: [], selectedGuildId: null });
  updateChat({ guildChannels: getChat().guildChannels.filter((c) => c.guild_id !== guildId) });
  const next = currentRail().find((e) => !e.foreign);
  if (next) showGuild(next.id);
  else clearSelection();
}
