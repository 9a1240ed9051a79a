// The member list of a protected group as the server answers it, checked on every page before
// anything in it is used: revision, size, order, scopes, the federation data, what a known member
// may change, the own member, the coordinator and the group id derived from the members. Any
// failure is "dm_device_binding_changed".
import { isDmUuid, verifyDmHandoffChain, verifyDmRoster, type DmHandoff, type DmIdentityEntry } from '../dmEncryptionIdentity';
import { fail } from './frames';

export const GROUP_MIN = 2;
export const GROUP_MAX = 100;

export type GroupParticipant = DmIdentityEntry & { relay_user_id?: number; home_host?: string; local_user_id?: number };
export type GroupFederation = { channel_id: number; host: string; caller_id: number };
export type GroupPageContext = {
  group_id: string;
  membership_revision: string;
  participants: GroupParticipant[];
  coordinator_user_id: number;
  relay_scope?: string;
  federation?: GroupFederation;
};
export type GroupRelay = { channelId: number; scope: string; host: string };
/** A member as pinned in the local state. */
export type GroupMember = { entry: GroupParticipant; relayUserId: number; homeHost: string | null; deviceId: string };
export type CheckedGroup = { groupId: string; revision: string; members: GroupMember[]; own: GroupMember; relay: GroupRelay | null };
export type KnownGroup = { revision: string; members: GroupMember[]; relay: GroupRelay | null };
/**
 * Reads a member's handoffs since a revision (the groups endpoint); a member of a federated
 * conversation is named with its home host, since its user id is that host's.
 */
export type ReadHandoffs = (userId: number, since: number, homeHost?: string) => Promise<DmHandoff[]>;

export const relayUserIdOf = (p: GroupParticipant) => p.relay_user_id ?? p.user_id;

const invalid = (): never => fail('dm_device_binding_changed');
const isRevision = (v: unknown): v is string => typeof v === 'string' && /^(0|[1-9][0-9]{0,18})$/.test(v);
const positive = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) > 0;

/** The group id both sides derive from the membership: a UUID made from the first 16 bytes of a SHA-256. */
export async function deriveDmGroupId(channelId: number, revision: string, participants: GroupParticipant[],
  relay: { channelId: number; scope: string } | null): Promise<string> {
  const members = participants.map((p) => {
    const identity = p.identity!;
    const device = identity.devices[0];
    return relay
      ? [relayUserIdOf(p), p.home_host, p.user_id, p.scope, identity.revision, identity.root_public_key, device.id, device.public_key]
      : [relayUserIdOf(p), identity.revision, identity.root_public_key, device.id, device.public_key];
  });
  const fields = relay
    ? ['tuvimo-dm-federated-group-v1', relay.scope, relay.channelId, revision, members]
    : ['tuvimo-dm-group-v1', participants[0]?.scope, channelId, revision, members];
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(JSON.stringify(fields))));
  const b = digest.slice(0, 16);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function relayOf(page: GroupPageContext): GroupRelay | null {
  const f = page.federation;
  if (f === undefined && page.relay_scope === undefined) return null;
  if (!f || !positive(f.channel_id) || typeof f.host !== 'string' || f.host === '' || !isDmUuid(page.relay_scope) ||
    !positive(f.caller_id)) return invalid();
  return { channelId: f.channel_id, scope: page.relay_scope!, host: f.host };
}

const sameRelay = (a: GroupRelay | null, b: GroupRelay | null) =>
  a === b || (!!a && !!b && a.channelId === b.channelId && a.scope === b.scope && a.host === b.host);

/** Checks one page's membership against itself and against what this device pinned before. */
export async function checkGroupContext(page: GroupPageContext, channelId: number, userId: number,
  known: KnownGroup | null, readHandoffs: ReadHandoffs): Promise<CheckedGroup> {
  // 1. Revision and size.
  const revision = page?.membership_revision;
  if (!isRevision(revision) || (known && BigInt(revision) < BigInt(known.revision))) return invalid();
  const participants = page.participants;
  if (!Array.isArray(participants) || participants.length < GROUP_MIN || participants.length > GROUP_MAX) return invalid();

  // 2. Federation data: complete, unchanged, and present exactly for a federated conversation.
  const relay = relayOf(page);
  if (known && !sameRelay(known.relay, relay)) return invalid();

  // 3. Order, one entry per home and user, one device each, scopes.
  const homes = new Map<string, string>();
  const seen = new Set<string>();
  let last = 0;
  for (const p of participants) {
    const identity = p?.identity;
    if (!p || !positive(p.user_id) || !isDmUuid(p.scope) || !identity || !Array.isArray(identity.devices) ||
      identity.devices.length !== 1) return invalid();
    const relayId = relayUserIdOf(p);
    if (!positive(relayId) || relayId <= last) return invalid();
    last = relayId;
    if (relay) {
      if (!positive(p.relay_user_id) || typeof p.home_host !== 'string' || p.home_host === '') return invalid();
      const scope = homes.get(p.home_host);
      if (scope !== undefined && scope !== p.scope) return invalid();
      homes.set(p.home_host, p.scope);
      if (p.home_host === relay.host && p.scope !== relay.scope) return invalid();
    } else if (p.relay_user_id !== undefined || p.home_host !== undefined || p.scope !== participants[0].scope) {
      return invalid();
    }
    const key = JSON.stringify([p.home_host ?? null, p.user_id]);
    if (seen.has(key)) return invalid();
    seen.add(key);
  }

  // 4. A known member keeps who it is, never lowers its revision, and changes its root only by handoffs.
  for (const p of participants) {
    const before = known?.members.find((m) => m.relayUserId === relayUserIdOf(p))?.entry;
    if (!before?.identity) continue;
    const now = p.identity!;
    if (before.scope !== p.scope || before.user_id !== p.user_id || (before.home_host ?? null) !== (p.home_host ?? null) ||
      now.revision < before.identity.revision) return invalid();
    if (now.revision === before.identity.revision && now.signature !== before.identity.signature) return invalid();
    if (now.root_public_key !== before.identity.root_public_key &&
      !(await verifyDmHandoffChain(before, p, await readHandoffs(p.user_id, before.identity.revision, relay ? p.home_host : undefined))))
      return invalid();
  }

  // 5. The own member, the coordinator and the derived id.
  const ownRelayId = relay ? page.federation!.caller_id : userId;
  const ownEntry = participants.find((p) => relayUserIdOf(p) === ownRelayId);
  if (!ownEntry || (relay ? ownEntry.local_user_id !== userId : ownEntry.user_id !== userId))
    return invalid();
  if (page.coordinator_user_id !== relayUserIdOf(participants[0])) return invalid();
  const groupId = await deriveDmGroupId(channelId, revision, participants, relay);
  if (page.group_id !== groupId) return invalid();

  // 6. Every roster binds its one device under its root.
  for (const p of participants) if (!(await verifyDmRoster(p.scope, p.user_id, p.identity))) return invalid();

  const members = participants.map((p) => ({
    entry: p, relayUserId: relayUserIdOf(p), homeHost: p.home_host ?? null, deviceId: p.identity!.devices[0].id,
  }));
  return { groupId, revision, members, own: members.find((m) => m.relayUserId === ownRelayId)!, relay };
}
