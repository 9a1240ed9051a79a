import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../shell/api/requestCore';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../../shell/api/sessionStore';
import type { DmIdentityEntry, DmRoster } from '../dmEncryptionIdentity';
import type { GroupFrame, StoredGroupFrame } from './group';
import type { GroupParticipant } from './groupContext';

/** A member of a federated pair: its home, its id on the relay host, and its account id on each host. */
type FederatedMember = { host: string; relayId: number; entry: DmIdentityEntry; localIds: Record<string, number> };

// A relay like the server's: the members with their revision and derived group, frames per conversation.
const relay = vi.hoisted(() => ({
  entries: new Map<number, DmIdentityEntry>(),
  frames: [] as StoredGroupFrame[],
  revision: 1,
  caller: (): number => 0,
  callerHost: (): string => '',
  /** Set for a federated pair: the relay host's channel and scope, and both members. */
  federation: null as null | { host: string; scope: string; channelId: number; members: FederatedMember[] },
  attachments: new Map<string, Uint8Array>(),
  /** The module refuses every stored checkpoint, as it would one it cannot read. */
  unreadableCheckpoint: false,
}));
vi.mock('../../shell/api/api', () => ({
  apiRequest: async (path: string, init: RequestInit = {}) => {
    const { deriveDmGroupId } = await import('./groupContext');
    const CHANNEL_ID = 50;
    const me = relay.caller();
    const method = init.method ?? 'GET';
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
    const url = new URL(path, 'http://relay');
    if (relay.federation) {
      // The relay host of a federated pair: members sorted by relay id, frames signed over its scope and channel.
      const { dmVerify } = await import('../dmEncryptionIdentity');
      const { groupFrameBytes } = await import('./group');
      const fed = relay.federation;
      const host = relay.callerHost();
      const self = fed.members.find((m) => m.host === host && m.localIds[host] === me)!;
      if (url.pathname === '/api/dm-encryption/identity') {
        if (method === 'PUT') self.entry.identity = body as DmRoster;
        return structuredClone(self.entry);
      }
      if (fed.members.some((m) => m.entry.identity?.devices.length !== 1)) throw new ApiError('dm_group_device_unavailable', 409);
      const members = [...fed.members].sort((x, y) => x.relayId - y.relayId);
      const participants: GroupParticipant[] = members.map((m) => ({
        ...structuredClone(m.entry), relay_user_id: m.relayId, home_host: m.host, local_user_id: m.localIds[host],
      }));
      const revision = String(relay.revision);
      const groupId = await deriveDmGroupId(CHANNEL_ID, revision, participants, { channelId: fed.channelId, scope: fed.scope });
      if (url.pathname.endsWith('/frames') && method === 'GET') {
        if (url.searchParams.get('pair') !== 'true') throw new ApiError('dm_group_encryption_host_unavailable', 409);
        const after = BigInt(url.searchParams.get('after') ?? '0');
        return {
          group_id: groupId, membership_revision: revision, participants, coordinator_user_id: members[0].relayId,
          frames: structuredClone(relay.frames.filter((f) => f.group_id === groupId && BigInt(f.sequence) > after).slice(0, 50)),
          relay_scope: fed.scope, federation: { channel_id: fed.channelId, host: fed.host, caller_id: self.relayId },
        };
      }
      let frame = body as GroupFrame;
      let ciphertext: Uint8Array | null = null;
      if (url.pathname.endsWith('/frames/attachment')) {
        const bytes = init.body as unknown as Uint8Array;
        const n = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0);
        frame = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
        ciphertext = bytes.slice(4 + n);
      }
      const { signature, ...fields } = frame;
      const deviceKey = self.entry.identity!.devices[0].public_key;
      if (!(await dmVerify(deviceKey, signature, groupFrameBytes(fed.scope, fed.channelId, self.relayId, fields))))
        throw new ApiError('invalid_dm_frame_signature', 400);
      const stored = { ...frame, sender_user_id: self.relayId, sequence: String(relay.frames.length + 1), created_at: new Date().toISOString() };
      relay.frames.push(stored);
      if (ciphertext) relay.attachments.set(frame.frame_id, ciphertext);
      return { frame: structuredClone(stored) };
    }
    const entry = relay.entries.get(me)!;
    if (url.pathname === '/api/dm-encryption/identity') {
      if (method === 'PUT') entry.identity = body as DmRoster;
      return structuredClone(entry);
    }
    const participants = [...relay.entries.values()].sort((x, y) => x.user_id - y.user_id);
    if (participants.some((p) => p.identity?.devices.length !== 1)) throw new ApiError('dm_group_device_unavailable', 409);
    const revision = String(relay.revision);
    const groupId = await deriveDmGroupId(CHANNEL_ID, revision, participants, null);
    if (url.pathname.endsWith('/frames') && method === 'GET') {
      const after = BigInt(url.searchParams.get('after') ?? '0');
      const frames = relay.frames.filter((f) => f.group_id === groupId && BigInt(f.sequence) > after).slice(0, 50);
      return { group_id: groupId, membership_revision: revision, participants: structuredClone(participants),
        coordinator_user_id: participants[0].user_id, frames: structuredClone(frames) };
    }
    if (url.pathname.endsWith('/frames')) {
      const known = relay.frames.find((f) => f.frame_id === (body as GroupFrame).frame_id);
      const stored = known ?? { ...(body as GroupFrame), sender_user_id: me, sequence: String(relay.frames.length + 1),
        created_at: new Date(Date.now() + relay.frames.length).toISOString() };
      if (!known) relay.frames.push(stored);
      return { frame: structuredClone(stored) };
    }
    throw new ApiError('Not found', 404);
  },
}));

// A stand-in for the module's group sessions, with the same order of use.
vi.mock('../dmCrypto', () => {
  const text = (b: ArrayLike<number>) => new TextDecoder().decode(Uint8Array.from(b));
  const bytes = (s: string) => new TextEncoder().encode(s);
  class Session {
    joined = false;
    constructor(readonly group: Uint8Array, readonly local: Uint8Array) {}
    static new_group_session(group: Uint8Array, local: Uint8Array) {
      return new Session(group, local);
    }
    key_package() {
      return bytes(`kp:${text(this.local)}`);
    }
    signing_public_key() {
      return new Uint8Array(32).fill(this.local.reduce((s, b) => (s + b) & 255, 0));
    }
    start_group(offers: Uint8Array) {
      const list = JSON.parse(text(offers)) as Array<{ key_package: number[] }>;
      if (list.length === 0 || list.some((o) => !text(o.key_package).startsWith('kp:'))) throw new Error('invalid_group_offers');
      this.joined = true;
      return bytes(`welcome:${text(this.group)}`);
    }
    join_group(wire: Uint8Array, roster: Uint8Array) {
      if (text(wire) !== `welcome:${text(this.group)}` || JSON.parse(text(roster)).length === 0) throw new Error('unexpected_group');
      this.joined = true;
    }
    // Each message has a key of its own, spent once it is read, as the real ratchet's.
    spent: string[] = [];
    encrypt(content: Uint8Array) {
      if (!this.joined) throw new Error('session_not_initialized');
      return Uint8Array.from([7, ...crypto.getRandomValues(new Uint8Array(3)), ...content]);
    }
    decrypt_from(wire: Uint8Array) {
      if (!this.joined) throw new Error('session_not_initialized');
      const key = Array.from(wire.subarray(0, 4)).join();
      if (wire[0] !== 7 || this.spent.includes(key)) throw new Error('decryption_failed');
      this.spent.push(key);
      return wire.slice(4);
    }
    save_checkpoint() {
      return bytes(`TVDMCKPT\u0002${JSON.stringify({ joined: this.joined, spent: this.spent })}`);
    }
    restore_group_checkpoint(encoded: Uint8Array, roster: Uint8Array) {
      if (relay.unreadableCheckpoint) throw Object.assign(new Error('invalid_dm_checkpoint'), { name: 'DmCryptoError', code: 'invalid_dm_checkpoint' });
      if (!Array.isArray(JSON.parse(text(roster)))) throw new Error('invalid_group_roster');
      ({ joined: this.joined, spent: this.spent } = JSON.parse(text(encoded).slice(9)));
    }
    verification_code(context: Uint8Array) {
      const out = new Uint8Array(16);
      context.forEach((b, i) => (out[i % 16] = (out[i % 16] * 31 + b) & 255));
      return out;
    }
    free() {}
  }
  return { loadDmCrypto: async () => ({ DmMlsSession: Session }) };
});

const { closeDmKeyStorage, initializeDmEncryptionDevice, loadDmDeviceKeys, dmSign, b64uEncode } = await import('../dmEncryptionIdentity');
const { closeProtectedStore } = await import('./store');
const { GroupConversation, groupFrameBytes } = await import('./group');
const { blobBytes } = await import('../media/mediaCache');
const { checkpointVersion, standInWire, storeLegacyCheckpoint, UNREADABLE_PLAINTEXTS, ZERO_TAG } = await import('./testing');

const SCOPE = '0b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d';
const CHANNEL = 50;
/** `channel`: the conversation's id on the device's host (each host of a federated pair numbers its own). */
type Device = { user: number; db: IDBFactory; chat?: InstanceType<typeof GroupConversation>; host?: string; pair?: boolean; channel?: number };
let current: Device;
const token = (userId: number) => `x.${btoa(JSON.stringify({ userId, sid: 's' }))}.y`;

async function on(device: Device) {
  await Promise.all([closeDmKeyStorage(), closeProtectedStore()]);
  current = device;
  globalThis.indexedDB = device.db;
  writeSessionSecret(AUTH_TOKEN_SECRET, token(device.user));
  device.chat ??= new GroupConversation(device.channel ?? CHANNEL, device.pair);
  return device.chat;
}
const signal = () => new AbortController().signal;
const sync = async (device: Device) => (await on(device)).sync(signal());
async function say(device: Device, text: string) {
  const chat = await on(device);
  await chat.queue(text, signal());
  return chat.sync(signal());
}

let devices: Device[];
beforeEach(() => {
  relay.entries = new Map([1, 2, 3].map((u) => [u, { scope: SCOPE, user_id: u }]));
  relay.frames = [];
  relay.revision = 1;
  relay.caller = () => current.user;
  relay.callerHost = () => current.host ?? '';
  relay.federation = null;
  relay.attachments = new Map();
  relay.unreadableCheckpoint = false;
  devices = [1, 2, 3].map((user) => ({ user, db: new IDBFactory() }));
  const held = new Map<string, Promise<unknown>>();
  vi.stubGlobal('navigator', Object.assign({ userAgent: 'test', platform: 'Linux x86_64', language: 'en' }, {
    locks: {
      request: (name: string, _options: unknown, run: () => Promise<unknown>) => {
        const next = (held.get(name) ?? Promise.resolve()).catch(() => {}).then(run);
        held.set(name, next);
        return next;
      },
    },
  }));
});
afterEach(() => vi.unstubAllGlobals());

/** Every member set itself up; members offer key packages, the coordinator (user 1) welcomes, members join. */
async function handshake() {
  const [a, b, c] = devices;
  for (const device of devices) {
    await on(device);
    expect(await initializeDmEncryptionDevice(signal())).toBe('ready');
  }
  expect((await sync(a)).ready).toBe(false);
  await sync(b);
  // One key package is still missing: the coordinator waits.
  expect((await sync(a)).ready).toBe(false);
  expect(relay.frames.map((f) => f.kind)).toEqual(['key_package']);
  await sync(c);
  expect((await sync(a)).ready).toBe(true);
  expect(relay.frames.map((f) => [f.kind, f.sender_user_id])).toEqual([['key_package', 2], ['key_package', 3], ['welcome', 1]]);
  const views = [await sync(b), await sync(c)];
  expect(views.map((v) => [v.ready, v.error])).toEqual([[true, null], [true, null]]);
  return views;
}

/** A frame signed by a member's own device, as a relay would pass it on. */
async function signedBy(device: Device, fields: Partial<GroupFrame>) {
  await on(device);
  const keys = (await loadDmDeviceKeys(relay.entries.get(device.user)!))!;
  const group = relay.frames.at(-1)!.group_id;
  const f = { frame_id: crypto.randomUUID(), group_id: group, kind: 'message' as const, sender_device_id: keys.deviceId,
    mls_signing_key: null, report_tag: b64uEncode(new Uint8Array(32)), payload: b64uEncode(new Uint8Array([9, 9, 9])), ...fields };
  const frame = { ...f, signature: await dmSign(keys.keys.device.privateKey, groupFrameBytes(SCOPE, CHANNEL, device.user, f)) };
  relay.frames.push({ ...frame, sender_user_id: device.user, sequence: String(relay.frames.length + 1), created_at: new Date().toISOString() });
}

/** What a relay may serve that cannot be read, and whether it stands as a notice: from member 2. */
const UNREADABLE: Array<[string, boolean, () => Promise<void>]> = [
  ['a read message served again under a new number', false, async () => {
    const read = relay.frames.filter((f) => f.kind === 'message' && f.sender_user_id === 2).at(-1)!;
    relay.frames.push({ ...structuredClone(read), sequence: String(relay.frames.length + 1) });
  }],
  ['a key package served again under a new number', false, async () => {
    const offer = relay.frames.find((f) => f.kind === 'key_package' && f.sender_user_id === 2)!;
    relay.frames.push({ ...structuredClone(offer), sequence: String(relay.frames.length + 1) });
  }],
  // (One that cannot be decrypted at all has its own case below.)
  ...UNREADABLE_PLAINTEXTS.filter(([, plain]) => plain).map(([name, plain]): [string, boolean, () => Promise<void>] =>
    [name, true, () => signedBy(devices[1], { report_tag: ZERO_TAG, payload: b64uEncode(standInWire(plain)) })]),
];

describe('group protocol', () => {
  it.each(UNREADABLE)('%s never takes a read message\'s place, and the group goes on', async (_name, notice, serve) => {
    const [a, b, c] = devices;
    await handshake();
    await say(b, 'first');
    expect((await sync(c)).messages.map((m) => m.content)).toEqual(['first']);
    await serve();
    await say(b, 'after');
    for (const member of [c, a]) {
      const view = await sync(member);
      expect([view.error, view.ready]).toEqual([null, true]);
      expect(view.messages.map((m) => [m.content, !!m.failed])).toEqual([['first', false], ...(notice ? [['', true]] : []), ['after', false]]);
    }
    await say(c, 'answer');
    expect((await sync(b)).messages.map((m) => m.content)).toEqual(['first', 'after', 'answer']);
  });

  it('joins every member to one group; messages reach the others with their sender', async () => {
    const [a, b, c] = devices;
    const [viewB] = await handshake();
    const viewA = await sync(a);
    expect(viewA.group).toBe(true);
    expect(viewA.trust.code).toMatch(/^[0-9a-f]{4}( [0-9a-f]{4}){7}$/);
    expect(viewB.trust.code).toBe(viewA.trust.code);
    await say(a, 'hello');
    await say(c, 'from c');
    const seen = await sync(b);
    expect(seen.messages.map((m) => [m.content, m.senderId, m.fromMe])).toEqual([['hello', 1, false], ['from c', 3, false]]);
    expect(seen.messages[0].disclosure).toMatchObject({ channel_id: CHANNEL, content: 'hello', group: true });
    expect((await sync(a)).messages.map((m) => [m.content, m.fromMe])).toEqual([['hello', true], ['from c', false]]);
  });

  it('a signed message that cannot be decrypted stands as a notice; the group goes on', async () => {
    const [a, b, c] = devices;
    await handshake();
    await signedBy(b, {});
    await say(b, 'after');
    const view = await sync(c);
    expect(view.error).toBeNull();
    expect(view.messages.map((m) => [m.content, m.senderId, !!m.failed])).toEqual([['', 2, true], ['after', 2, false]]);
    expect((await sync(a)).messages.map((m) => m.content)).toEqual(['', 'after']);
  });

  it('saves a checkpoint of the earlier form again in the current one at the next sync', async () => {
    const [, b] = devices;
    await handshake();
    const chat = await on(b);
    await storeLegacyCheckpoint(chat.store);
    expect((await chat.sync(signal())).error).toBeNull();
    expect(await checkpointVersion(chat.store)).toBe(2);
  });

  it('a session whose state cannot be read stops with its own code and passes over nothing', async () => {
    const [, b, c] = devices;
    await handshake();
    await say(b, 'kept');
    relay.unreadableCheckpoint = true;
    const stopped = await sync(c);
    expect([stopped.error, stopped.ready, stopped.messages]).toEqual(['invalid_dm_checkpoint', false, []]);
    relay.unreadableCheckpoint = false;
    expect((await sync(c)).messages.map((m) => [m.content, !!m.failed])).toEqual([['kept', false]]);
  });

  it('refuses a second key package, a forged frame and a welcome not from the coordinator, applying nothing', async () => {
    const [a, b, c] = devices;
    await handshake();
    const before = (await sync(c)).messages.length;
    await signedBy(b, { payload: b64uEncode(new Uint8Array([1])), kind: 'key_package', report_tag: null, mls_signing_key: b64uEncode(new Uint8Array(32)) });
    expect((await sync(c)).error).toBe('dm_group_handshake_conflict');
    relay.frames.pop();
    await signedBy(b, { kind: 'welcome', report_tag: null, mls_signing_key: b64uEncode(new Uint8Array(32)) });
    expect((await sync(c)).error).toBe('dm_group_handshake_conflict');
    relay.frames.pop();
    await signedBy(b, {});
    relay.frames[relay.frames.length - 1].payload = b64uEncode(new Uint8Array([7, 1]));
    expect((await sync(c)).error).toBe('invalid_dm_frame_signature');
    relay.frames.pop();
    await say(a, 'still');
    const view = await sync(c);
    expect([view.error, view.messages.length - before]).toEqual([null, 1]);
  });

  it('a new member makes a new group; strict trust asks for the new code', async () => {
    const [a, b, c] = devices;
    await handshake();
    const first = await sync(a);
    await (await on(a)).setStrictTrust(true, signal());
    await (await on(a)).confirmVerificationCode(first.trust.code!.replace(/ /g, '-').toUpperCase(), signal());
    expect((await sync(a)).trust.verified).toBe(true);
    const d: Device = { user: 4, db: new IDBFactory() };
    relay.entries.set(4, { scope: SCOPE, user_id: 4 });
    relay.revision = 2;
    await on(d);
    expect(await initializeDmEncryptionDevice(signal())).toBe('ready');
    for (const device of [b, c, d, a, b, c, d]) await sync(device);
    const view = await sync(a);
    expect([view.trust.strict, view.trust.verified, view.ready]).toEqual([true, false, false]);
    expect(view.trust.code).not.toBe(first.trust.code);
    expect((await sync(d)).trust.code).toBe(view.trust.code);
    await expect((await on(a)).confirmVerificationCode(first.trust.code!, signal())).rejects.toThrow('dm_verification_code_mismatch');
    await (await on(a)).confirmVerificationCode(view.trust.code!, signal());
    await say(a, 'four');
    expect((await sync(d)).messages.map((m) => m.content)).toEqual(['four']);
  });
});

describe('federated pair', () => {
  const RELAY_SCOPE = '6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8';
  const RELAY_CHANNEL = 900;
  // Ann (user 1 of home.example) talks with Bob (user 7 of relay.example), whose host relays the pair.
  let ann: Device;
  let bob: Device;
  beforeEach(() => {
    ann = { user: 1, db: new IDBFactory(), host: 'home.example', pair: true };
    bob = { user: 7, db: new IDBFactory(), host: 'relay.example', pair: true, channel: CHANNEL + 1 };
    relay.federation = {
      host: 'relay.example', scope: RELAY_SCOPE, channelId: RELAY_CHANNEL, members: [
        { host: 'home.example', relayId: 20, entry: { scope: SCOPE, user_id: 1 }, localIds: { 'home.example': 1, 'relay.example': 20 } },
        { host: 'relay.example', relayId: 7, entry: { scope: RELAY_SCOPE, user_id: 7 }, localIds: { 'relay.example': 7, 'home.example': 70 } },
      ],
    };
    vi.stubGlobal('fetch', async (input: string) => {
      const id = /\/frames\/([^/]+)\/attachment$/.exec(new URL(input, 'http://relay').pathname)?.[1] ?? '';
      const bytes = relay.attachments.get(decodeURIComponent(id));
      if (!bytes) return new Response(null, { status: 404 });
      return new Response(bytes as BodyInit, { headers: { 'content-type': 'application/octet-stream', 'content-length': String(bytes.length) } });
    });
  });

  it('waits for the contact, then pairs under the relay: codes agree, a message and its file arrive as sent', async () => {
    await on(ann);
    expect(await initializeDmEncryptionDevice(signal())).toBe('ready');
    // Until the contact has a device the relay answers for the group; a pair shows it as the contact's.
    expect((await sync(ann)).error).toBe('dm_peer_device_unavailable');
    await on(bob);
    expect(await initializeDmEncryptionDevice(signal())).toBe('ready');
    // Bob has the lower relay id: he coordinates; Ann offers the key package.
    expect((await sync(bob)).ready).toBe(false);
    expect((await sync(ann)).ready).toBe(false);
    expect((await sync(bob)).ready).toBe(true);
    expect(relay.frames.map((f) => [f.kind, f.sender_user_id])).toEqual([['key_package', 20], ['welcome', 7]]);
    const joined = await sync(ann);
    expect([joined.ready, joined.error, joined.trust.code]).toEqual([true, null, (await sync(bob)).trust.code]);

    const content = new TextEncoder().encode('через два хоста');
    const chat = await on(ann);
    await chat.queue('с файлом', signal(), new File([content], 'note.txt', { type: 'text/plain' }));
    const sent = await chat.sync(signal());
    expect([sent.pending, sent.error]).toEqual([false, null]);
    const [got] = (await sync(bob)).messages;
    expect([got.content, got.senderId, got.fromMe, got.relay]).toEqual(['с файлом', 20, false, { channelId: RELAY_CHANNEL, scope: RELAY_SCOPE }]);
    expect(got.disclosure).toMatchObject({ channel_id: CHANNEL + 1, group: true });
    const file = await bob.chat!.downloadAttachment(got.id, signal());
    expect([file.name, new TextDecoder().decode(await blobBytes(file))]).toEqual(['note.txt', 'через два хоста']);

    await say(bob, 'ответ');
    expect((await sync(ann)).messages.map((m) => [m.content, m.fromMe, m.senderId])).toEqual([['с файлом', true, 1], ['ответ', false, 70]]);
  });

  it('a relay that moves to another host or scope pauses the pair and applies nothing', async () => {
    for (const device of [ann, bob]) {
      await on(device);
      expect(await initializeDmEncryptionDevice(signal())).toBe('ready');
    }
    for (const device of [bob, ann, bob, ann]) await sync(device);
    await say(bob, 'до');
    expect((await sync(ann)).messages.map((m) => m.content)).toEqual(['до']);
    const fed = relay.federation!;
    for (const moved of [{ host: 'other.example' }, { scope: '7a2e3d4c-5b6f-4071-8283-a4b5c6d7e8f9' }]) {
      relay.federation = { ...fed, ...moved };
      const view = await sync(ann);
      expect([view.error, view.ready, view.messages.map((m) => m.content)]).toEqual(['dm_device_binding_changed', false, ['до']]);
    }
  });
});
