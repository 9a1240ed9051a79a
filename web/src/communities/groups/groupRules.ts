// The rules of group conversations that need no screen: remote addresses, the friend filter,
// title checks, the menus each role gets, the group table's live changes and the cover colours.
import type { GroupEntry } from '../../messaging/openChat';
import { translate } from '../../shell/i18n';
import { isRecord } from '../../shell/core/isRecord';

export type GroupRole = 'owner' | 'admin' | 'member';

export interface GroupMember {
  user_id: number;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
  role: GroupRole;
}

export interface GroupDetail {
  conversation: { title: string; avatar_url: string | null };
  my_role: GroupRole;
  members: GroupMember[];
}

export const MAX_GROUP_TITLE = 200;
export const MAX_GROUP_PICTURE = 5 * 1024 * 1024;
export const GROUP_PICTURE_TYPES = ['image/jpeg', 'image/jpg', 'image/png', 'image/gif'];

const ADDRESS = /^@?[a-z0-9_]+#[a-z0-9._:-]+$/i;

/** A user on another server: "@" (optional), the name, "#", the server's login. */
export const isRemoteAddress = (text: string) => ADDRESS.test(text.trim());

export const asRole = (value: unknown): GroupRole => (value === 'owner' || value === 'admin' ? value : 'member');
export const isManager = (role: GroupRole) => role === 'owner' || role === 'admin';

/** The addresses typed in the remote-members field: split at commas and white space. */
export const splitAddresses = (text: string) => text.split(/[\s,]+/).filter(Boolean);

interface Searchable {
  user_id: number;
  username?: string | null;
  display_name?: string | null;
  email?: string | null;
}

/** Friends matching the search (one leading "@" dropped), never the own user. */
export function filterFriends<T extends Searchable>(friends: readonly T[], query: string, ownId: number | null, dropAt = true): T[] {
  let q = query.trim().toLowerCase();
  if (dropAt && q.startsWith('@')) q = q.slice(1);
  return friends.filter(
    (f) => f.user_id !== ownId && (!q || [f.display_name, f.username, f.email].some((v) => typeof v === 'string' && v.toLowerCase().includes(q))),
  );
}

export type TitleCheck = { ok: true; title: string } | { ok: false; error: 'empty' | 'long' };

export function checkTitle(text: string): TitleCheck {
  const title = text.trim();
  if (!title) return { ok: false, error: 'empty' };
  if (title.length > MAX_GROUP_TITLE) return { ok: false, error: 'long' };
  return { ok: true, title };
}

/** Why a picture file is refused before the editor opens, or null. */
export function pictureRefusal(file: { type: string; size: number }): string | null {
  if (!GROUP_PICTURE_TYPES.includes(file.type)) return translate().app.groupPictureType;
  if (file.size > MAX_GROUP_PICTURE) return translate().app.groupPictureSize;
  return null;
}

export interface GroupMenuEntry {
  id: 'group-profile' | 'pin' | 'call' | 'add-member' | 'rename-group' | 'leave' | 'delete' | 'folders';
  label: string;
  dangerous?: boolean;
}

/** The group's context menu in the conversation list, in order (the folder submenu last, when offered). */
export function groupMenuEntries(role: GroupRole, pinned: boolean, withFolders: boolean): GroupMenuEntry[] {
  const out: GroupMenuEntry[] = [
    { id: 'group-profile', label: 'app.openGroupProfile' },
    { id: 'pin', label: pinned ? 'app.unpinGroupChat' : 'app.pinGroupChat' },
    { id: 'call', label: 'app.call' },
  ];
  if (isManager(role)) out.push({ id: 'add-member', label: 'app.addGroupMember' }, { id: 'rename-group', label: 'app.changeGroupName' });
  out.push(role === 'owner' ? { id: 'delete', label: 'app.deleteGroup', dangerous: true } : { id: 'leave', label: 'app.leaveGroup', dangerous: true });
  if (withFolders) out.push({ id: 'folders', label: 'folders.addToFolder' });
  return out;
}

export interface MemberMenuEntry {
  id: 'profile' | 'promote' | 'demote' | 'remove';
  label: string;
  dangerous?: boolean;
}

/** The member menu of the profile panel, from the own role and the member's. */
export function memberMenuEntries(ownRole: GroupRole, member: { user_id: number; role: GroupRole }, ownId: number | null): MemberMenuEntry[] {
  const out: MemberMenuEntry[] = [{ id: 'profile', label: 'app.openProfile' }];
  if (member.user_id === ownId || member.role === 'owner') return out;
  if (ownRole === 'owner') {
    out.push(member.role === 'admin' ? { id: 'demote', label: 'app.removeGroupAdmin' } : { id: 'promote', label: 'app.promoteToGroupAdmin' });
  }
  if (ownRole === 'owner' || (ownRole === 'admin' && member.role === 'member')) out.push({ id: 'remove', label: 'app.removeMemberFromGroup', dangerous: true });
  return out;
}

const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/**
 * A "conversation:update" with a channel and a title changes one entry of the group table in
 * place (the picture only when the frame carries that key); anything else answers null, and the
 * directory is read again.
 */
export function applyGroupUpdate(groups: readonly GroupEntry[], data: unknown): GroupEntry[] | null {
  if (!isRecord(data) || !isId(data.channel_id) || typeof data.title !== 'string') return null;
  const channelId = data.channel_id;
  const old = groups.find((g) => g.channelId === channelId);
  const avatar = 'avatar_url' in data ? (typeof data.avatar_url === 'string' ? data.avatar_url : null) : (old?.avatar_url ?? null);
  const entry: GroupEntry = { channelId, title: data.title, avatar_url: avatar, my_role: old?.my_role ?? 'member', created_by: old?.created_by ?? 0 };
  return old ? groups.map((g) => (g.channelId === channelId ? entry : g)) : [...groups, entry];
}

/** The cover's gradient: a hue from the title, then a darker one 55 degrees on. */
export function coverGradient(title: string): string {
  let h = 23;
  for (const ch of title) h = (h * 31 + ch.charCodeAt(0)) % 360;
  return `linear-gradient(135deg, hsl(${h}, 45%, 31%), hsl(${(h + 55) % 360}, 42%, 16%))`;
}

export const coverHue = (title: string) => Number(/hsl\((\d+)/.exec(coverGradient(title))?.[1]);

/** A row's initials: the first two characters of the display name, else the user name, else "?". */
export const initialsOf = (m: { display_name?: string | null; username?: string | null }) => (m.display_name || m.username || '?').slice(0, 2);
