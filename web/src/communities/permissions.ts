// Guild rights as the client reads them: permission bits (big integers throughout: bit 31 is
// ADMINISTRATOR, beyond what 32-bit number operations hold), member access levels and channel
// access. The server enforces every right again; these decide what the interface offers.

export const GUILD_PERMISSIONS = {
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

export type PermissionName = keyof typeof GUILD_PERMISSIONS;
const P = GUILD_PERMISSIONS;

export const LEVEL_LIMIT = 999_999;
export const ACCESS_MODES = ['open', 'announcements', 'restricted', 'custom'] as const;
export type AccessMode = (typeof ACCESS_MODES)[number];
export const ACCESS_ACTIONS = ['view', 'send', 'files', 'join', 'speak', 'video'] as const;
export type AccessAction = (typeof ACCESS_ACTIONS)[number];

export interface ChannelAccess {
  version: 1;
  mode: AccessMode;
  thresholds: Record<AccessAction, number>;
  role_overrides: Record<string, Record<string, 'allow' | 'deny'>>;
}

const LOW = -LEVEL_LIMIT;
const HIGH = LEVEL_LIMIT;
const preset = (view: number, send: number, others: number): Record<AccessAction, number> => ({
  view,
  send,
  files: send,
  join: others,
  speak: others,
  video: others,
});
export const ACCESS_PRESETS: Record<AccessMode, Record<AccessAction, number>> = {
  open: preset(LOW, LOW, LOW),
  announcements: preset(LOW, HIGH, LOW),
  restricted: preset(1, 1, 1),
  custom: preset(LOW, LOW, LOW),
};

type Json = Record<string, unknown>;
const plainObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const isMode = (v: unknown): v is AccessMode => typeof v === 'string' && (ACCESS_MODES as readonly string[]).includes(v);

/**
 * Any value as permission bits: a big integer stays, a number gives its integer part (0 when not
 * finite), a text is trimmed and read as decimal digits; anything else, or an unreadable text, is 0.
 * This is the role editor's reading; texts from the server go through `serverPermissionBits`.
 */
export function parsePermissions(value: unknown): bigint {
  if (typeof value === 'bigint') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? BigInt(Math.trunc(value)) : 0n;
  if (typeof value !== 'string') return 0n;
  const text = value.trim();
  return /^\d+$/.test(text) ? BigInt(text) : 0n;
}

/** A permission text as the server sends it: all digits, else 0 (so "+5" and " 5" are 0). */
export function serverPermissionBits(value: unknown): bigint {
  return typeof value === 'string' && /^\d+$/.test(value) ? BigInt(value) : 0n;
}

export function hasPermission(bits: bigint | null | undefined, bit: bigint): boolean {
  if (bits === null || bits === undefined) return false;
  return (bits & P.ADMINISTRATOR) !== 0n || (bits & bit) !== 0n;
}

export interface MemberLike {
  user_id?: unknown;
  permissions?: unknown;
  is_bot?: unknown;
  role?: unknown;
  roles?: unknown;
}

const rolesOf = (member: MemberLike | null | undefined): Json[] =>
  member && Array.isArray(member.roles) ? (member.roles.filter(plainObject) as Json[]) : [];

/** The base of the member's rank (admin 900000, moderator 500000), raised by its roles' levels. */
export function memberAccessLevel(member: MemberLike | null | undefined): number {
  if (!member) return 0;
  let level = member.role === 'admin' ? 900_000 : member.role === 'moderator' ? 500_000 : 0;
  for (const role of rolesOf(member)) {
    const v = role.access_level;
    if (typeof v === 'number' && Number.isFinite(v) && v > level) level = v;
  }
  return level;
}

const clampLevel = (n: number) => Math.min(LEVEL_LIMIT, Math.max(-LEVEL_LIMIT, Math.round(n)));

/** A stored access record in its full form: the mode's preset overwritten by finite numbers. */
export function normalizeChannelAccess(access: unknown, readOnly = false): ChannelAccess {
  const a = plainObject(access) ? access : {};
  const mode: AccessMode = isMode(a.mode) ? a.mode : readOnly ? 'announcements' : 'open';
  const thresholds = { ...ACCESS_PRESETS[mode] };
  if (plainObject(a.thresholds)) {
    for (const action of ACCESS_ACTIONS) {
      const v = a.thresholds[action];
      if (typeof v === 'number' && Number.isFinite(v)) thresholds[action] = clampLevel(v);
    }
  }
  const overrides = plainObject(a.role_overrides) ? (a.role_overrides as ChannelAccess['role_overrides']) : {};
  return { version: 1, mode, thresholds, role_overrides: overrides };
}

interface AccessView {
  access: Json | null;
  readOnly: boolean;
}
function accessOf(settings: unknown): AccessView {
  const permissions = plainObject(settings) && plainObject(settings.permissions) ? settings.permissions : null;
  return { access: permissions && plainObject(permissions.access) ? permissions.access : null, readOnly: permissions?.read_only === true };
}

/** Whether a channel's settings carry access rules (the member list then shows only who may see it). */
export function hasAccessRules(settings: unknown): boolean {
  return accessOf(settings).access !== null;
}

function threshold(access: Json | null, action: string, fallback: number): number {
  const t = access && plainObject(access.thresholds) ? access.thresholds[action] : undefined;
  return typeof t === 'number' && Number.isFinite(t) ? clampLevel(t) : fallback;
}

/** true for an "allow", false for a "deny" (which beats any allow), null when no role has a rule. */
function roleException(access: Json | null, member: MemberLike | null | undefined, action: string): boolean | null {
  if (!access || !plainObject(access.role_overrides)) return null;
  let allowed = false;
  for (const role of rolesOf(member)) {
    const rules = access.role_overrides[String(role.id)];
    const rule = plainObject(rules) ? rules[action] : undefined;
    if (rule === 'deny') return false;
    if (rule === 'allow') allowed = true;
  }
  return allowed ? true : null;
}

const sameId = (a: unknown, b: unknown) => a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);

/** Whether a member may see a channel with these settings. */
export function canViewChannel(member: MemberLike | null | undefined, ownerId: unknown, settings: unknown): boolean {
  if (!member) return false;
  if (sameId(member.user_id, ownerId)) return true;
  const bits = serverPermissionBits(member.permissions);
  if (member.is_bot === true) return hasPermission(bits, P.VIEW_CHANNELS);
  if (hasPermission(bits, P.MANAGE_CHANNELS)) return true;
  const { access } = accessOf(settings);
  const mode = access && isMode(access.mode) ? access.mode : 'open';
  const exception = roleException(access, member, 'view');
  if (exception !== null) return exception;
  return memberAccessLevel(member) >= threshold(access, 'view', mode === 'restricted' ? 1 : -LEVEL_LIMIT);
}

export interface ActInput {
  action: 'send' | 'files';
  /** The server's `can_send_messages` / `can_send_files`; a boolean decides. */
  explicit?: unknown;
  /** For "files": the server's answer for "send", which files also need. */
  explicitSend?: unknown;
  isPrivate: boolean;
  isOwner: boolean;
  /** The current user's bits in the guild, or null when unknown. */
  bits: bigint | null;
  member: MemberLike | null | undefined;
  settings: unknown;
}

/** Whether the current user may send (or send files) in a channel. */
export function canActInChannel(input: ActInput): boolean {
  if (input.action === 'files') {
    const send = canActInChannel({ ...input, action: 'send', explicit: input.explicitSend });
    if (!send) return false;
  }
  if (typeof input.explicit === 'boolean') return input.explicit;
  if (input.isPrivate || input.isOwner) return true;
  if (hasPermission(input.bits ?? 0n, P.MANAGE_CHANNELS)) return true;
  const { access, readOnly } = accessOf(input.settings);
  const mode = access && access.mode !== undefined ? access.mode : readOnly ? 'announcements' : 'open';
  const exception = roleException(access, input.member, input.action);
  if (exception !== null) return exception;
  const fallback = mode === 'announcements' ? LEVEL_LIMIT : mode === 'restricted' ? 1 : -LEVEL_LIMIT;
  return memberAccessLevel(input.member) >= threshold(access, input.action, fallback);
}

/**
 * The current user's bits in a guild: all of them for the owner, else a cached text of digits
 * only, else the selected guild's bits when it is that guild, else none.
 */
export function effectiveGuildPermissions(input: {
  guildId: unknown;
  userId: unknown;
  ownerId: unknown;
  selectedGuildId: unknown;
  selectedBits: bigint | null;
  cached: unknown;
}): bigint | null {
  if (input.guildId === null || input.guildId === undefined || input.userId === null || input.userId === undefined) return null;
  if (sameId(input.userId, input.ownerId)) return P.ADMINISTRATOR;
  if (typeof input.cached === 'string' && /^\d+$/.test(input.cached)) return BigInt(input.cached);
  if (sameId(input.guildId, input.selectedGuildId)) return input.selectedBits;
  return null;
}

export interface GuildRights {
  editGuild: boolean;
  createInvite: boolean;
  manageChannels: boolean;
  addPublicChannel: boolean;
  leaveGuild: boolean;
  deleteGuild: boolean;
  manageRoles: boolean;
  kick: boolean;
  ban: boolean;
  timeout: boolean;
  voiceModeration: boolean;
  deleteMessages: boolean;
  sharePins: boolean;
  manageBots: boolean;
}

/** What the guild's menus offer; `bits` null means not known yet (only the owner rule applies). */
export function guildRights(isOwner: boolean, bits: bigint | null): GuildRights {
  const has = (...any: bigint[]) => isOwner || (bits !== null && any.some((b) => hasPermission(bits, b)));
  return {
    editGuild: has(P.MANAGE_GUILD),
    createInvite: has(P.CREATE_INVITES, P.MANAGE_INVITES),
    manageChannels: has(P.MANAGE_CHANNELS),
    addPublicChannel: has(P.MANAGE_CHANNELS, P.ADD_PUBLIC_CHANNEL),
    leaveGuild: !isOwner,
    deleteGuild: isOwner,
    manageRoles: has(P.MANAGE_ROLES),
    kick: has(P.KICK_MEMBERS),
    ban: has(P.BAN_MEMBERS),
    timeout: has(P.TIMEOUT_MEMBERS),
    voiceModeration: has(P.MANAGE_VOICE_SETTINGS, P.MANAGE_MEMBERS),
    deleteMessages: has(P.DELETE_MESSAGES),
    sharePins: has(P.MANAGE_MESSAGES),
    manageBots: has(P.MANAGE_BOTS),
  };
}

/** Changing a nickname: one's own with CHANGE_NICKNAME, another's with MANAGE_NICKNAMES. */
export function canChangeNickname(isOwner: boolean, bits: bigint | null, own: boolean): boolean {
  return isOwner || (bits !== null && hasPermission(bits, own ? P.CHANGE_NICKNAME : P.MANAGE_NICKNAMES));
}
