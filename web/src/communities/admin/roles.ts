// The role editor's and the role assignment's rules, apart from their dialogs: which bits the
// editor offers, how a save keeps the bits it does not offer, and the order of the assignment calls.
import { errorText } from '../../shell/api/requestCore';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { GUILD_PERMISSIONS as P, LEVEL_LIMIT, parsePermissions, type PermissionName } from '../permissions';

export interface PermissionGroup {
  label: DictionaryKey;
  bits: { name: PermissionName; label: DictionaryKey }[];
}

const perm = (name: PermissionName, label: DictionaryKey) => ({ name, label });

export const ROLE_PERMISSION_GROUPS: PermissionGroup[] = [
  {
    label: 'app.roleGroupServer',
    bits: [
      perm('MANAGE_GUILD', 'app.rolePermManageGuild'),
      perm('MANAGE_ROLES', 'app.rolePermManageRoles'),
      perm('MANAGE_CHANNELS', 'app.rolePermManageChannels'),
      perm('MANAGE_MEMBERS', 'app.rolePermManageMembers'),
      perm('MANAGE_INVITES', 'app.rolePermManageInvites'),
    ],
  },
  {
    label: 'app.roleGroupModeration',
    bits: [perm('KICK_MEMBERS', 'app.rolePermKickMembers'), perm('BAN_MEMBERS', 'app.rolePermBanMembers'), perm('TIMEOUT_MEMBERS', 'app.rolePermTimeoutMembers')],
  },
  {
    label: 'app.roleGroupContent',
    bits: [perm('MANAGE_MESSAGES', 'app.rolePermManageMessages'), perm('DELETE_MESSAGES', 'app.rolePermDeleteMessages'), perm('EDIT_MESSAGES', 'app.rolePermEditMessages')],
  },
  { label: 'app.roleGroupMembers', bits: [perm('CHANGE_NICKNAME', 'app.rolePermChangeNickname'), perm('MANAGE_NICKNAMES', 'app.rolePermManageNicknames')] },
  { label: 'app.roleGroupChannels', bits: [perm('CREATE_INVITES', 'app.rolePermCreateInvites'), perm('MANAGE_VOICE_SETTINGS', 'app.rolePermManageVoiceSettings')] },
  { label: 'app.roleGroupMentions', bits: [perm('MENTION_EVERYONE', 'app.rolePermMentionEveryone'), perm('MENTION_HERE', 'app.rolePermMentionHere')] },
  { label: 'app.roleGroupAdmin', bits: [perm('ADMINISTRATOR', 'app.rolePermAdministrator')] },
];

export const OFFERED_BITS: bigint = ROLE_PERMISSION_GROUPS.flatMap((g) => g.bits).reduce((all, b) => all | P[b.name], 0n);

/** A typed priority or access level: a whole decimal number kept within the level limits (else 0). */
export function readLevel(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number.parseInt(value.trim(), 10) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(LEVEL_LIMIT, Math.max(-LEVEL_LIMIT, Math.trunc(n)));
}

/** The offered bits a stored permission text holds. */
export const checkedFromStored = (stored: unknown): bigint => parsePermissions(stored) & OFFERED_BITS;

/** ADMINISTRATOR switches every offered bit on or off; any other switch flips its own bit. */
export function toggleOffered(checked: bigint, name: PermissionName): bigint {
  const bit = P[name];
  if (name === 'ADMINISTRATOR') return (checked & bit) !== 0n ? 0n : OFFERED_BITS;
  return checked ^ bit;
}

/** What a save sends: the stored bits the editor does not offer, with the offered ones checked. */
export const permissionsToSave = (stored: unknown, checked: bigint): string => ((parsePermissions(stored) & ~OFFERED_BITS) | (checked & OFFERED_BITS)).toString();

export interface AssignableRole {
  id: number;
  priority?: number | null;
}

/** A role the member may not take when assigning to themselves. */
export const aboveLimit = (role: AssignableRole, limit: number | null) => limit !== null && typeof role.priority === 'number' && role.priority > limit;

export function assignmentPlan(roles: AssignableRole[], current: number[], selected: Set<number>, limit: number | null): { add: number[]; remove: number[] } {
  const byId = new Map(roles.map((r) => [r.id, r]));
  const add = [...selected].filter((id) => !current.includes(id) && !(byId.has(id) && aboveLimit(byId.get(id)!, limit)));
  const remove = current.filter((id) => !selected.has(id));
  return { add, remove };
}

/** Every assignment settles before the first removal starts; each group runs in parallel. */
export async function applyAssignment(
  plan: { add: number[]; remove: number[] },
  calls: { assign: (roleId: number) => Promise<unknown>; remove: (roleId: number) => Promise<unknown> },
): Promise<void> {
  await Promise.all(plan.add.map((id) => calls.assign(id)));
  await Promise.all(plan.remove.map((id) => calls.remove(id)));
}

const INTERNAL_FAILURES = ['cannot read propert', 'cannot set propert', 'is not a function', 'is not defined', "reading '", '(reading', 'unexpected token', 'failed to fetch', 'load failed', 'networkerror'];

/** A server's refusal is shown as it is; empty or technical texts become the fallback. */
export function friendlyError(error: unknown, fallback: string): string {
  const text = error === null || error === undefined ? '' : errorText(error);
  const lower = text.toLowerCase();
  if (!text.trim() || INTERNAL_FAILURES.some((s) => lower.includes(s))) return fallback;
  return text;
}

/** A nickname as saved: trimmed, or null to return to the user's own name. */
export const nicknameToSave = (text: string): string | null => text.trim() || null;
