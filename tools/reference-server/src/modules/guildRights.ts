// The server's own reading of guild rights: permission bits as big integers, member levels and
// channel access. Pure: the module around it supplies the rows.
import { isRecord } from "../http/validate.js";

export const PERM = {
  MANAGE_GUILD: 1n,
  MANAGE_ROLES: 2n,
  MANAGE_CHANNELS: 4n,
  MANAGE_MEMBERS: 8n,
  MANAGE_INVITES: 16n,
  KICK_MEMBERS: 32n,
  BAN_MEMBERS: 64n,
  TIMEOUT_MEMBERS: 128n,
  MANAGE_MESSAGES: 256n,
  DELETE_MESSAGES: 512n,
  EDIT_MESSAGES: 1024n,
  CHANGE_NICKNAME: 2048n,
  MANAGE_NICKNAMES: 4096n,
  CREATE_INVITES: 8192n,
  VIEW_CHANNELS: 16384n,
  SEND_MESSAGES: 32768n,
  SEND_VOICE: 65536n,
  MENTION_EVERYONE: 131072n,
  MENTION_HERE: 262144n,
  MANAGE_VOICE_SETTINGS: 1048576n,
  ADD_PUBLIC_CHANNEL: 2097152n,
  MANAGE_BOTS: 4194304n,
  ADMINISTRATOR: 2147483648n,
} as const;

/** Every named bit. */
export const ALL_PERMISSIONS = Object.values(PERM).reduce((a, b) => a | b, 0n);

/** What every member holds before roles add to it. */
export const MEMBER_BASE = PERM.VIEW_CHANNELS | PERM.SEND_MESSAGES | PERM.SEND_VOICE | PERM.CHANGE_NICKNAME | PERM.CREATE_INVITES;

const LEVEL_LIMIT = 999_999;
const MODES = new Set(["open", "announcements", "restricted", "custom"]);

/** A stored or sent permission text: decimal digits only, else nothing. */
export function permissionBits(text: unknown): bigint {
  return typeof text === "string" && /^\d{1,40}$/.test(text) ? BigInt(text) : 0n;
}

export function holds(bits: bigint, bit: bigint): boolean {
  return (bits & PERM.ADMINISTRATOR) !== 0n || (bits & bit) !== 0n;
}

export interface RightsMember {
  user_id: number;
  permissions: string;
  is_bot?: boolean;
  role?: string;
  roles: unknown[];
}


export function accessLevel(member: Pick<RightsMember, "role" | "roles"> | null): number {
  if (!member) return 0;
  let level = member.role === "admin" ? 900_000 : member.role === "moderator" ? 500_000 : 0;
  for (const role of member.roles ?? []) {
    if (!isRecord(role)) continue;
    const v = role.access_level;
    if (typeof v === "number" && Number.isFinite(v) && v > level) level = v;
  }
  return level;
}

function threshold(access: Record<string, unknown> | null, action: string, fallback: number): number {
  const t = access && isRecord(access.thresholds) ? access.thresholds[action] : undefined;
  if (typeof t !== "number" || !Number.isFinite(t)) return fallback;
  // Halves go up (2.5 → 3, −2.5 → −2), as Math.round does.
  return Math.min(LEVEL_LIMIT, Math.max(-LEVEL_LIMIT, Math.round(t)));
}

/** "deny" beats "allow" across the member's roles; null when no role has a rule for the action. */
function override(access: Record<string, unknown> | null, member: RightsMember | null, action: string): boolean | null {
  if (!access || !member || !isRecord(access.role_overrides)) return null;
  let allow = false;
  for (const role of member.roles ?? []) {
    if (!isRecord(role)) continue;
    const rules = access.role_overrides[String(role.id)];
    const rule = isRecord(rules) ? rules[action] : undefined;
    if (rule === "deny") return false;
    if (rule === "allow") allow = true;
  }
  return allow ? true : null;
}

function accessOf(settings: unknown): { access: Record<string, unknown> | null; readOnly: boolean } {
  const permissions = isRecord(settings) && isRecord(settings.permissions) ? settings.permissions : null;
  const access = permissions && isRecord(permissions.access) ? permissions.access : null;
  return { access, readOnly: permissions?.read_only === true };
}

export function mayView(member: RightsMember, ownerId: number, settings: unknown): boolean {
  if (member.user_id === ownerId) return true;
  const bits = permissionBits(member.permissions);
  if (member.is_bot) return holds(bits, PERM.VIEW_CHANNELS);
  if (holds(bits, PERM.MANAGE_CHANNELS)) return true;
  const { access } = accessOf(settings);
  const mode = access && typeof access.mode === "string" && MODES.has(access.mode) ? access.mode : "open";
  const rule = override(access, member, "view");
  if (rule !== null) return rule;
  return accessLevel(member) >= threshold(access, "view", mode === "restricted" ? 1 : -LEVEL_LIMIT);
}

/** Whether the member may do `action` ("send", "files") in a guild channel with these settings. */
export function mayAct(member: RightsMember | null, ownerId: number, settings: unknown, action: "send" | "files"): boolean {
  if (member && member.user_id === ownerId) return true;
  const bits = permissionBits(member?.permissions);
  if (holds(bits, PERM.MANAGE_CHANNELS)) return true;
  const { access, readOnly } = accessOf(settings);
  const mode = access && access.mode !== undefined ? access.mode : readOnly ? "announcements" : "open";
  const rule = override(access, member, action);
  if (rule !== null) return rule;
  const fallback = mode === "announcements" ? LEVEL_LIMIT : mode === "restricted" ? 1 : -LEVEL_LIMIT;
  return accessLevel(member) >= threshold(access, action, fallback);
}
