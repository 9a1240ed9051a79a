// The guild checks that the management module owns, shared with the administration module: who
// a member is and what they may do, the channels a manager edits, and the audit trail.
import type { App } from "../app.js";
import type { RequestContext } from "../http/context.js";
import type { GuildRow } from "./guildRows.js";

export interface AccessMember {
  user_id: number;
  permissions: string;
  max_role_priority: number;
  [k: string]: unknown;
}

export interface Membership {
  guild: GuildRow;
  me: AccessMember;
  bits: bigint;
}

export interface ManagedChannel extends Membership {
  row: { id: number; guild_id: number; name: string; type: string };
}

export interface AuditInput {
  guildId: number;
  actorId: number;
  action: string;
  targetType?: string | null;
  targetId?: number | null;
  details?: Record<string, unknown>;
}

export interface GuildAccess {
  /** The guild and the caller's member record; 404 for no guild, 403 for an outsider. */
  membership(ctx: RequestContext, guildId: number): Membership;
  /** As `membership`, and 403 unless the caller is the owner or holds one of the bits. */
  withRight(ctx: RequestContext, guildId: number, ...anyOf: bigint[]): Membership;
  /** A guild channel the caller may manage: 404 when missing, 403 for a direct chat or without the right. */
  managedChannel(ctx: RequestContext, channelId: number): ManagedChannel;
  /** Whether a member of the guild holds a bit (the owner holds all). */
  memberHolds(guild: GuildRow, userId: number, bit: bigint): boolean;
  /** Sends a frame to the guild's members that pass `who`. */
  toMembers(guildId: number, frame: Record<string, unknown>, who?: (userId: number) => boolean): void;
  /** Writes an audit entry and hands it to the managers online; set by the administration module. */
  audit(entry: AuditInput): void;
}

const registry = new WeakMap<App, Partial<GuildAccess>>();

export function guildAccess(app: App): GuildAccess {
  let access = registry.get(app);
  if (!access) {
    access = { audit: () => undefined };
    registry.set(app, access);
  }
  return access as GuildAccess;
}
