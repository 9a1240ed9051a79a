// The guild rail: its entries (this host's guilds merged with the other hosts' in the stored
// order), the stored order kept per account, a drag's new order, and an entry's tooltip.
import { getSelectedHost, getViewerHost } from '../shell/api/hosts';
import { getCachedProfile } from '../shell/api/snapshotCache';
import { isRecord } from '../shell/core/isRecord';
import { getKnownOtherHostGuilds } from '../shell/otherHosts';
import { guildApi } from './api';
import type { GuildRecord } from './guildEvents';
import { getGuildState, markGuildRailDirty, updateGuildState, type GuildState } from './guildStore';
import { base, type Json } from './guildSession';
import { mergeRail, railKey, railOrderStorageKey, readStoredOrder, reorderStored, writeStoredOrder, type RailEntry } from './railOrder';

export function homeHostName(): string {
  const profile = getCachedProfile() as Json | null;
  const user = isRecord(profile?.user) ? profile.user : profile;
  const fromProfile = isRecord(user) && typeof user.hostname === 'string' ? user.hostname : '';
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
  const user = isRecord(profile?.user) ? profile.user : profile;
  return isRecord(user) ? user : null;
}

export const railStorageKey = () => railOrderStorageKey(profileUser());

/** The rail's entries now: this host's guilds merged with the other hosts' in the stored order. */
export function currentRail(s: GuildState = getGuildState()): RailEntry[] {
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
  const listed = getGuildState().guilds;
  const rest = listed.filter((g) => !ids.includes(g.id));
  updateGuildState({ guilds: [...guilds.map((g) => listed.find((x) => x.id === g.id) ?? g), ...rest], guildOrder: ids });
  guildApi.updatePreferences({ guild_order: ids }).catch(() => {});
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
