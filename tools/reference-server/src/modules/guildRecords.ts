// The rows the guild management reads and how each is answered to clients; the voice links the calls
// module fills in.
import type { App } from "../app.js";
import type { ChannelRow } from "./guildRows.js";
import type { RightsMember } from "./guildRights.js";
import { isRecord } from "../http/validate.js";

export const RIGHTS_MESSAGES = {
  missingRight: "You do not have permission to do this",
  ownerOnly: "Only the server owner can do this",
  ownerCannotLeave: "The owner cannot leave the server",
  memberNotFound: "Member not found",
  roleNotFound: "Role not found",
  channelNotFound: "Channel not found",
  categoryNotFound: "Category not found",
  noChannelAccess: "You do not have access to this channel",
  higherMember: "You cannot act on a member whose role is not below yours",
  higherRole: "You cannot manage a role that is not below your highest role",
  banned: "You are banned from this server",
  notBanned: "This user is not banned",
  timedOut: "You are timed out on this server",
  cannotSend: "You cannot send messages in this channel",
};


export interface FullChannelRow extends ChannelRow {
  category_id: number | null;
  created_at: string | null;
  topic: string | null;
  description: string | null;
  user_limit: number | null;
  voice_bitrate: number | null;
  linked_public_id: number | null;
  settings: string | null;
}

export interface CategoryRow {
  id: number;
  guild_id: number;
  name: string;
  position: number;
  created_at: string;
}

export interface RoleRow {
  id: number;
  guild_id: number;
  name: string;
  color: string;
  priority: number;
  access_level: number;
  permissions: string;
  is_default: number;
  mentionable: number;
  display_in_list: number;
  created_at: string;
}

export interface MemberRow {
  user_id: number;
  username: string;
  display_name: string | null;
  nickname: string | null;
  rank: string;
  joined_at: string;
  timeout_expires_at: string | null;
}

export type Frame = { type: string; data?: unknown; [k: string]: unknown };
export type Member = RightsMember & { max_role_priority: number; [k: string]: unknown };
export type Body = Record<string, unknown>;


export function parseJson(text: string | null): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function serializeRole(row: RoleRow): Record<string, unknown> {
  return {
    id: row.id,
    guild_id: row.guild_id,
    name: row.name,
    color: row.color,
    priority: row.priority,
    access_level: row.access_level,
    permissions: row.permissions,
    is_default: row.is_default === 1,
    mentionable: row.mentionable === 1,
    display_in_list: row.display_in_list === 1,
  };
}

export function serializeCategory(row: CategoryRow): Record<string, unknown> {
  return { id: row.id, guild_id: row.guild_id, name: row.name, position: row.position, created_at: row.created_at };
}

export function channelSettings(row: FullChannelRow): Body {
  const s = parseJson(row.settings);
  return isRecord(s) ? s : {};
}

/** Guild rights for the calls module, and the voice roster it fills into channel answers. */
export interface GuildVoiceLinks {
  /** The member's permission bits, null for an outsider. */
  permissionsOf(guildId: number, userId: number): bigint | null;
  canSeeChannel(channelId: number, userId: number): boolean;
  memberIds(guildId: number): number[];
  roster(channelId: number): Record<string, unknown>[];
}
export const voiceLinks = new WeakMap<App, GuildVoiceLinks>();
export function guildVoiceLinks(app: App): GuildVoiceLinks {
  const links = voiceLinks.get(app);
  if (!links) throw new Error("guild management is not registered");
  return links;
}

export function serializeChannel(row: FullChannelRow, withSettings = false, roster: (channelId: number) => Record<string, unknown>[] = () => []): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: row.id,
    guild_id: row.guild_id,
    name: row.name,
    type: row.type,
    category_id: row.category_id,
    position: row.position,
    created_at: row.created_at,
    topic: row.topic,
    description: row.description,
  };
  if (row.type === "voice") {
    out.user_limit = row.user_limit;
    out.voice_bitrate = row.voice_bitrate ?? 64;
    const participants = roster(row.id);
    out.voice_participant_count = participants.length;
    out.voice_participants = participants;
  }
  if (row.type === "public_link") out.linked_public_id = row.linked_public_id;
  if (withSettings) out.settings = channelSettings(row);
  return out;
}

export function isTimedOut(row: { timeout_expires_at: string | null }, now = Date.now()): boolean {
  const at = row.timeout_expires_at ? Date.parse(row.timeout_expires_at) : NaN;
  return Number.isFinite(at) && at > now;
}
