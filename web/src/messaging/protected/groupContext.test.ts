import { beforeAll, describe, expect, it } from 'vitest';
import { exportDmPublicKey, signDmRoster, type DmHandoff } from '../dmEncryptionIdentity';
import { checkGroupContext, deriveDmGroupId, type GroupPageContext, type GroupParticipant, type KnownGroup } from './groupContext';

const SCOPE = '3f2b8c1e-5a4d-4e6f-9a0b-1c2d3e4f5a6b';
const OTHER_SCOPE = '9a8b7c6d-5e4f-4a3b-8c1d-0e9f8a7b6c5d';
const CHANNEL = 41;
let root: CryptoKeyPair;
let rootText = '';
let deviceKey = '';

const uuid = (n: number) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
async function participant(userId: number, extra: { revision?: number; scope?: string; devices?: number } = {}): Promise<GroupParticipant> {
  const scope = extra.scope ?? SCOPE;
  const devices = Array.from({ length: extra.devices ?? 1 }, (_, i) => ({ id: uuid(userId * 10 + i), public_key: deviceKey }));
  const identity = await signDmRoster(root.privateKey, scope, userId, { revision: extra.revision ?? 1, root_public_key: rootText, devices });
  return { scope, user_id: userId, identity };
}
async function page(participants: GroupParticipant[], revision = '3'): Promise<GroupPageContext> {
  return {
    group_id: await deriveDmGroupId(CHANNEL, revision, participants, null),
    membership_revision: revision,
    participants,
    coordinator_user_id: participants[0]?.user_id,
  };
}
const noHandoffs = async (): Promise<DmHandoff[]> => [];
const code = (run: Promise<unknown>) => run.then(() => 'ok', (e: Error) => e.message);

beforeAll(async () => {
  root = (await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify'])) as CryptoKeyPair;
  rootText = await exportDmPublicKey(root.publicKey);
  const device = (await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify'])) as CryptoKeyPair;
  deviceKey = await exportDmPublicKey(device.publicKey);
});

describe('group context', () => {
  it('accepts a well-formed membership: the own member, the coordinator first, the derived id', async () => {
    const members = await Promise.all([2, 5, 9].map((id) => participant(id)));
    const checked = await checkGroupContext(await page(members), CHANNEL, 5, null, noHandoffs);
    expect(checked.own.entry.user_id).toBe(5);
    expect(checked.members.map((m) => [m.relayUserId, m.deviceId])).toEqual([[2, uuid(20)], [5, uuid(50)], [9, uuid(90)]]);
    expect(checked.groupId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(checked.relay).toBeNull();
    // The id moves with the revision and with any member's device.
    expect(await deriveDmGroupId(CHANNEL, '4', members, null)).not.toBe(checked.groupId);
    const moved = [members[0], members[1], await participant(9, { revision: 2 })];
    expect(await deriveDmGroupId(CHANNEL, '3', moved, null)).not.toBe(checked.groupId);
  });

  it('takes exactly 2 to 100 participants', async () => {
    const hundred = await Promise.all(Array.from({ length: 101 }, (_, i) => participant(i + 1)));
    expect(await code(checkGroupContext(await page(hundred.slice(0, 100)), CHANNEL, 1, null, noHandoffs))).toBe('ok');
    expect(await code(checkGroupContext(await page(hundred), CHANNEL, 1, null, noHandoffs))).toBe('dm_device_binding_changed');
    expect(await code(checkGroupContext(await page(hundred.slice(0, 1)), CHANNEL, 1, null, noHandoffs))).toBe('dm_device_binding_changed');
  });

  // Each case breaks one rule of a page that is otherwise valid (members 2, 5, 9; this user 5).
  const broken: Array<[string, (p: GroupPageContext, m: GroupParticipant[]) => Promise<GroupPageContext> | GroupPageContext]> = [
    ['a repeated relay user id', async (_p, m) => page([m[0], m[1], { ...m[1] }])],
    ['members out of order', async (_p, m) => page([m[1], m[0], m[2]])],
    ['a group id not derived from its own participants', async (p) => ({ ...p, group_id: await deriveDmGroupId(CHANNEL, '2', p.participants, null) })],
    ['a coordinator that is not the first member', (p) => ({ ...p, coordinator_user_id: 9 })],
    ['a revision that is not decimal text', (p) => ({ ...p, membership_revision: '03' })],
    ['this user missing', async (_p, m) => page([m[0], m[2], await participant(12)])],
    ['a member with two devices', async (_p, m) => page([m[0], m[1], await participant(9, { devices: 2 })])],
    ['two scopes without federation', async (_p, m) => page([m[0], m[1], await participant(9, { scope: OTHER_SCOPE })])],
    ['a relay user id without federation', async (_p, m) => page([m[0], m[1], { ...m[2], relay_user_id: 9 }])],
    ['a relay scope without the federation block', (p) => ({ ...p, relay_scope: OTHER_SCOPE })],
    ['a roster signed for another user', async (_p, m) => page([m[0], m[1], { ...m[2], identity: (await participant(8)).identity }])],
  ];
  it.each(broken)('refuses %s', async (_name, breakIt) => {
    const members = await Promise.all([2, 5, 9].map((id) => participant(id)));
    const bad = await breakIt(await page(members), members);
    expect(await code(checkGroupContext(bad, CHANNEL, 5, null, noHandoffs))).toBe('dm_device_binding_changed');
  });

  it('holds what a known member pinned: revision, roster at an equal revision, root only by handoffs', async () => {
    const members = await Promise.all([2, 5, 9].map((id) => participant(id, { revision: 2 })));
    const first = await checkGroupContext(await page(members, '3'), CHANNEL, 5, null, noHandoffs);
    const known: KnownGroup = { revision: first.revision, members: first.members, relay: null };
    expect(await code(checkGroupContext(await page(members, '3'), CHANNEL, 5, known, noHandoffs))).toBe('ok');
    expect(await code(checkGroupContext(await page(members, '2'), CHANNEL, 5, known, noHandoffs))).toBe('dm_device_binding_changed');
    const lower = [members[0], members[1], await participant(9, { revision: 1 })];
    expect(await code(checkGroupContext(await page(lower, '4'), CHANNEL, 5, known, noHandoffs))).toBe('dm_device_binding_changed');
    // Re-signed at the same revision (ECDSA signatures differ each time).
    const resigned = [members[0], members[1], await participant(9, { revision: 2 })];
    expect(await code(checkGroupContext(await page(resigned, '4'), CHANNEL, 5, known, noHandoffs))).toBe('dm_device_binding_changed');
    // A new root with no handoffs to show for it.
    const other = (await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify'])) as CryptoKeyPair;
    const rerooted = { ...members[2], identity: await signDmRoster(other.privateKey, SCOPE, 9, {
      revision: 3, root_public_key: await exportDmPublicKey(other.publicKey), devices: members[2].identity!.devices }) };
    const asked: number[] = [];
    const readHandoffs = async (userId: number, since: number) => {
      asked.push(userId, since);
      return [];
    };
    expect(await code(checkGroupContext(await page([members[0], members[1], rerooted], '4'), CHANNEL, 5, known, readHandoffs)))
      .toBe('dm_device_binding_changed');
    expect(asked).toEqual([9, 2]);
  });

  it('reads a federated member\'s handoffs naming its home host, since user ids of two hosts meet', async () => {
    const relay = { channel_id: 77, host: 'relay.example', caller_id: 7 };
    const federated = async (members: GroupParticipant[], revision: string): Promise<GroupPageContext> => ({
      group_id: await deriveDmGroupId(CHANNEL, revision, members, { channelId: relay.channel_id, scope: SCOPE }),
      membership_revision: revision, participants: members, coordinator_user_id: 3, relay_scope: SCOPE, federation: relay,
    });
    // User 9 of the relay host and user 9 of this user's home host.
    const there = { ...(await participant(9)), relay_user_id: 3, home_host: 'relay.example' };
    const me = { ...(await participant(9, { scope: OTHER_SCOPE })), relay_user_id: 7, home_host: 'home.example', local_user_id: 5 };
    const first = await checkGroupContext(await federated([there, me], '1'), CHANNEL, 5, null, noHandoffs);
    const known: KnownGroup = { revision: first.revision, members: first.members, relay: first.relay };
    const other = (await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify'])) as CryptoKeyPair;
    const moved = { ...me, identity: await signDmRoster(other.privateKey, OTHER_SCOPE, 9, {
      revision: 2, root_public_key: await exportDmPublicKey(other.publicKey), devices: me.identity!.devices }) };
    const asked: unknown[] = [];
    const readHandoffs = async (userId: number, since: number, homeHost?: string) => {
      asked.push([userId, since, homeHost]);
      return [];
    };
    expect(await code(checkGroupContext(await federated([there, moved], '2'), CHANNEL, 5, known, readHandoffs))).toBe('dm_device_binding_changed');
    expect(asked).toEqual([[9, 1, 'home.example']]);
  });
});
