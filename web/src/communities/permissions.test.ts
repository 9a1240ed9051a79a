import { describe, expect, test } from 'vitest';
import table from './accessCases.json';
import {
  GUILD_PERMISSIONS as P,
  canActInChannel,
  canViewChannel,
  effectiveGuildPermissions,
  guildRights,
  hasPermission,
  memberAccessLevel,
  normalizeChannelAccess,
  parsePermissions,
  serverPermissionBits,
  type MemberLike,
} from './permissions';

interface Row {
  name: string;
  owner_id: number;
  member: MemberLike & { user_id: number };
  settings: unknown;
  action: 'view' | 'send' | 'files';
  explicit?: { can_send_messages?: boolean; can_send_files?: boolean };
  expect: boolean;
}

/** One row the way the chat view asks it: the member is the current user. */
function decide(row: Row): boolean {
  if (row.action === 'view') return canViewChannel(row.member, row.owner_id, row.settings);
  return canActInChannel({
    action: row.action,
    explicit: row.action === 'send' ? row.explicit?.can_send_messages : row.explicit?.can_send_files,
    explicitSend: row.explicit?.can_send_messages,
    isPrivate: false,
    isOwner: row.member.user_id === row.owner_id,
    bits: serverPermissionBits(row.member.permissions),
    member: row.member,
    settings: row.settings,
  });
}

// The reference server runs the same rows through its own implementation.
describe('channel access (shared rows)', () => {
  test.each((table.cases as Row[]).map((row) => [row.name, row] as const))('%s', (_name, row) => {
    expect(decide(row)).toBe(row.expect);
  });

  test('NaN thresholds fall back to the mode', () => {
    const settings = { permissions: { access: { mode: 'restricted', thresholds: { view: NaN, send: Infinity } } } };
    const member = { user_id: 2, permissions: '0', roles: [] };
    expect(canViewChannel(member, 1, settings)).toBe(false);
    expect(canActInChannel({ action: 'send', isPrivate: false, isOwner: false, bits: 0n, member: { ...member, role: 'moderator' }, settings })).toBe(true);
    expect(canActInChannel({ action: 'send', isPrivate: true, isOwner: false, bits: null, member: null, settings })).toBe(true);
  });
});

describe('permission bits', () => {
  test.each([
    ['2147483648', 2147483648n],
    ['  7 ', 7n],
    ['+5', 0n],
    ['abc', 0n],
    ['', 0n],
    [12.9, 12n],
    [-0.5, 0n],
    [Infinity, 0n],
    [NaN, 0n],
    [null, 0n],
    [[4], 0n],
  ])('parsePermissions(%j)', (value, bits) => {
    expect(parsePermissions(value)).toBe(bits);
    expect(parsePermissions(bits)).toBe(bits);
  });

  test('the server text counts only as digits; administrator holds every bit', () => {
    expect(serverPermissionBits(' 5')).toBe(0n);
    expect(serverPermissionBits(5)).toBe(0n);
    for (const bit of Object.values(P)) expect(hasPermission(P.ADMINISTRATOR, bit)).toBe(true);
    expect(hasPermission(P.KICK_MEMBERS, P.BAN_MEMBERS)).toBe(false);
    expect(hasPermission(null, P.KICK_MEMBERS)).toBe(false);
    // Bit 31 and beyond survive (32-bit number operations would turn them negative or lose them).
    expect(hasPermission(2n ** 40n | P.MANAGE_ROLES, P.MANAGE_ROLES)).toBe(true);
  });

  test('effective bits: owner, digits-only cache, selected guild, else none', () => {
    const base = { guildId: 5, userId: 2, ownerId: 1, selectedGuildId: 5, selectedBits: 8n, cached: undefined as unknown };
    expect(effectiveGuildPermissions({ ...base, userId: 1 })).toBe(P.ADMINISTRATOR);
    expect(effectiveGuildPermissions({ ...base, cached: '32' })).toBe(32n);
    expect(effectiveGuildPermissions({ ...base, cached: '+32' })).toBe(8n);
    expect(effectiveGuildPermissions({ ...base, cached: ' 32' })).toBe(8n);
    expect(effectiveGuildPermissions({ ...base, selectedGuildId: 6 })).toBeNull();
    expect(effectiveGuildPermissions({ ...base, guildId: null })).toBeNull();
  });

  test('the owner has every guild entry before the member list loads', () => {
    const owner = guildRights(true, null);
    expect(Object.entries(owner).filter(([k, v]) => !v && k !== 'leaveGuild')).toEqual([]);
    expect(owner.leaveGuild).toBe(false);
    const plain = guildRights(false, null);
    expect(plain.editGuild || plain.manageChannels || plain.deleteGuild).toBe(false);
    expect(plain.leaveGuild).toBe(true);
    const inviter = guildRights(false, P.MANAGE_INVITES);
    expect([inviter.createInvite, inviter.addPublicChannel]).toEqual([true, false]);
  });
});

describe('access records', () => {
  test('levels: rank base raised by roles, never lowered, junk read as 0', () => {
    expect(memberAccessLevel({ role: 'moderator', roles: [{ access_level: -1000 }, { access_level: '9' }] })).toBe(500000);
    expect(memberAccessLevel({ roles: [{ access_level: 950000 }] })).toBe(950000);
    expect(memberAccessLevel({ role: 'admin', roles: 'x' })).toBe(900000);
    expect(memberAccessLevel(null)).toBe(0);
  });

  test.each([
    ['stored mode wins', { mode: 'restricted' }, true, 'restricted', { view: 1, send: 1 }],
    ['no mode with read_only is announcements', {}, true, 'announcements', { view: -999999, send: 999999 }],
    ['unknown mode is open', { mode: 'x' }, false, 'open', { send: -999999 }],
    ['finite numbers round and clamp', { mode: 'custom', thresholds: { view: 1234567, send: -2.6, files: 2.5 } }, false, 'custom', { view: 999999, send: -3, files: 3 }],
    ['texts and NaN keep the preset', { mode: 'restricted', thresholds: { view: '12', send: NaN } }, false, 'restricted', { view: 1, send: 1 }],
    ['a list is no record', ['restricted'], false, 'open', { view: -999999 }],
  ])('%s', (_name, access, readOnly, mode, thresholds) => {
    const out = normalizeChannelAccess(access, readOnly);
    expect(out.mode).toBe(mode);
    expect(out.version).toBe(1);
    expect(out.thresholds).toMatchObject(thresholds);
    expect(out.role_overrides).toEqual({});
  });
});
