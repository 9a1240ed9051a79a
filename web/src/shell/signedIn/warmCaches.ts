// Warming the image caches after the stored state is back: avatars, guild banners and the recent
// media of the conversation the user had open, restored from the local cache in idle time.
import { getApiUrl } from '../api/addresses';
import { getCachedGuildMembers, getCachedGuilds, getCachedProfile, profileUser } from '../api/snapshotCache';
import { sessionGet } from '../core/storage';
import { splitAvatarFraming } from '../kit/avatarFraming';
import type { SignedInFeatures } from './features';

export const MAX_WARM_AVATARS = 300;
export const MAX_WARM_BANNERS = 20;
export const MAX_RECENT_EXPRESSIONS = 20;
export const MAX_RECENT_IMAGE_FILES = 12;
export const WARM_BATCH = 50;
export const AVATAR_WARM_SIZE = 128;

type Json = Record<string, unknown>;

const record = (value: unknown): Json => (value && typeof value === 'object' ? (value as Json) : {});
const text = (value: unknown) => (typeof value === 'string' ? value : '');
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** A number stored under the key and the API base; null when missing or unreadable. */
export function storedSelection(prefix: string, apiBase = getApiUrl()): number | null {
  const raw = sessionGet(`${prefix}${apiBase}`);
  if (raw === null || raw.trim() === '') return null;
  const value = Number(raw);
  return Number.isFinite(value) ? value : null;
}

export const SELECTED_GUILD_PREFIX = 'tuvimo_selected_guild_id:';
export const SELECTED_CHANNEL_PREFIX = 'tuvimo_selected_channel_id:';
export const SELECTED_PUBLIC_PREFIX = 'tuvimo_selected_public_id:';

/** Normalised, non-empty, distinct, in order, at most `limit`. */
export function distinctAddresses(addresses: unknown[], strip: (address: string) => string, limit: number): string[] {
  const seen = new Set<string>();
  for (const address of addresses) {
    const stripped = strip(text(address).trim());
    if (stripped && !seen.has(stripped)) seen.add(stripped);
    if (seen.size >= limit) break;
  }
  return [...seen];
}

export interface WarmSources {
  profile: unknown;
  guilds: unknown[];
  members: unknown;
  directory: { users?: unknown[]; groups?: unknown[] } | null;
  publics: unknown[] | null;
}

export function avatarAddresses(sources: WarmSources): unknown[] {
  const out: unknown[] = [];
  const own = profileUser(sources.profile);
  out.push(own.avatar_url ?? record(record(sources.profile).profile).avatar_url);
  for (const guild of sources.guilds) out.push(record(guild).icon_url ?? record(guild).avatar_url);
  const members = Array.isArray(sources.members) ? sources.members : list(record(sources.members).members);
  for (const member of members) {
    const m = record(member);
    out.push(m.avatar_url ?? record(m.user).avatar_url);
  }
  for (const user of list(sources.directory?.users)) out.push(record(user).avatar_url);
  for (const group of list(sources.directory?.groups)) out.push(record(group).avatar_url);
  for (const channel of list(sources.publics)) out.push(record(channel).avatar_url);
  return out;
}

const CUSTOM_EMOJI = /<a?:[A-Za-z0-9_~-]+:(\d+)>/g;
const EXPRESSION_IMAGE = /https?:\/\/[^\s"'<>()]+\/api\/expressions\/(?:emoji|sticker)\/\d+\/image(?:\?[^\s"'<>()]*)?/g;

/** Expression images and image files of the newest messages, newest first. */
export function collectRecentMedia(messages: unknown[], apiBase: string): { expressions: string[]; fileIds: Array<number | string> } {
  const expressions: string[] = [];
  const fileIds: Array<number | string> = [];
  const seen = new Set<string>();
  const addExpression = (address: string) => {
    if (expressions.length >= MAX_RECENT_EXPRESSIONS || seen.has(address)) return;
    seen.add(address);
    expressions.push(address);
  };
  for (let i = messages.length - 1; i >= 0; i--) {
    if (expressions.length >= MAX_RECENT_EXPRESSIONS && fileIds.length >= MAX_RECENT_IMAGE_FILES) break;
    const message = record(messages[i]);
    if (message.deleted === true || message.is_deleted === true || message.deleted_at) continue;
    const content = text(message.content);
    for (const match of content.matchAll(CUSTOM_EMOJI)) addExpression(`${apiBase}/api/expressions/emoji/${match[1]}/image`);
    for (const match of content.matchAll(EXPRESSION_IMAGE)) addExpression(match[0]);
    for (const file of list(message.attachments ?? message.files)) {
      const f = record(file);
      const mime = text(f.mime_type ?? f.mimeType);
      const id = f.file_id ?? f.id;
      if (fileIds.length < MAX_RECENT_IMAGE_FILES && mime.startsWith('image/') && (typeof id === 'number' || typeof id === 'string')) {
        fileIds.push(id);
      }
    }
  }
  return { expressions, fileIds };
}

async function inBatches(addresses: string[], size: number | undefined, restore: SignedInFeatures['restoreCachedImage'], gone: () => boolean) {
  for (let at = 0; at < addresses.length; at += WARM_BATCH) {
    if (gone()) return;
    await Promise.all(addresses.slice(at, at + WARM_BATCH).map((address) => restore(address, size).catch(() => undefined)));
  }
}

export async function warmImageCaches(features: Partial<SignedInFeatures>, gone: () => boolean): Promise<void> {
  if (gone()) return;
  const apiBase = getApiUrl();
  const strip = features.stripImageFraming ?? ((address: string) => splitAvatarFraming(address).url);
  const guildId = storedSelection(SELECTED_GUILD_PREFIX, apiBase);
  const [directory, publics] = await Promise.all([
    Promise.resolve(features.loadDmDirectoryCache?.() ?? null).catch(() => null),
    Promise.resolve(features.loadPublicsDirectoryCache?.() ?? null).catch(() => null),
  ]);
  if (gone()) return;
  const guilds = getCachedGuilds();
  const avatars = distinctAddresses(
    avatarAddresses({
      profile: getCachedProfile(),
      guilds,
      members: guildId === null ? null : getCachedGuildMembers(guildId),
      directory,
      publics: Array.isArray(publics) ? publics : null,
    }),
    strip,
    MAX_WARM_AVATARS,
  );
  const banners = distinctAddresses(
    guilds.map((g) => record(g).banner_url),
    (a) => a,
    MAX_WARM_BANNERS,
  );

  const channelId = storedSelection(SELECTED_CHANNEL_PREFIX, apiBase);
  const publicId = storedSelection(SELECTED_PUBLIC_PREFIX, apiBase);
  let messages = channelId === null ? [] : list(features.getCachedChannelMessages?.(channelId)?.messages);
  if (messages.length === 0 && publicId !== null) messages = list(features.getCachedPublicMessages?.(publicId)?.messages);
  const recent = collectRecentMedia(messages, apiBase);
  const media =
    features.restoreRecentMedia && (recent.expressions.length || recent.fileIds.length)
      ? features.restoreRecentMedia(recent.expressions, recent.fileIds).catch(() => undefined)
      : Promise.resolve();

  const restore = features.restoreCachedImage;
  if (restore) {
    await inBatches(avatars, AVATAR_WARM_SIZE, restore, gone);
    await inBatches(banners, undefined, restore, gone);
  }
  await media;
}
