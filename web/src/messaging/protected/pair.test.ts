import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../shell/api/requestCore';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../../shell/api/sessionStore';
import type { DmIdentityEntry, DmRoster } from '../dmEncryptionIdentity';
import type { DmFrame, StoredDmFrame } from './frames';

// A relay like the server's: identities, frames numbered per conversation, pages of 50.
const relay = vi.hoisted(() => ({
  entries: new Map<number, DmIdentityEntry>(),
  frames: [] as StoredDmFrame[],
  caller: (): number => 0,
  alterNextAck: null as null | ((f: StoredDmFrame) => StoredDmFrame),
  // A relay gone bad serves frames of every group in one page.
  mixed: false,
  attachments: new Map<string, Uint8Array>(),
  cutAnswer: false,
}));
vi.mock('../../shell/api/api', () => ({
  apiRequest: async (path: string, init: RequestInit = {}) => {
    const me = relay.caller();
    const method = init.method ?? 'GET';
    const raw = init.body instanceof Uint8Array ? (init.body as Uint8Array) : null;
    let body = init.body && !raw ? JSON.parse(String(init.body)) : undefined;
    if (raw) {
      const n = new DataView(raw.buffer).getUint32(0);
      body = JSON.parse(new TextDecoder().decode(raw.subarray(4, 4 + n)));
      relay.attachments.set(body.frame_id, raw.slice(4 + n));
    }
    const url = new URL(path, 'http://relay');
    const entry = relay.entries.get(me)!;
    if (url.pathname === '/api/dm-encryption/identity') {
      if (method === 'PUT') entry.identity = body as DmRoster;
      return structuredClone(entry);
    }
    if (url.pathname.endsWith('/identities')) return { participants: structuredClone([...relay.entries.values()]) };
    if (url.pathname.endsWith('/frames') && method === 'GET') {
      const current = relay.frames.filter((f) => f.kind === 'key_package').at(-1)?.group_id ?? null;
      const group = url.searchParams.get('group_id') ?? current;
      const after = BigInt(url.searchParams.get('after') ?? '0');
      const frames = relay.frames.filter((f) => (relay.mixed || f.group_id === group) && BigInt(f.sequence) > after).slice(0, 50);
      return { group_id: group, frames: structuredClone(frames), replacement_required: false, replaced: false };
    }
    if (url.pathname.endsWith('/frames') || url.pathname.endsWith('/frames/attachment')) {
      const known = relay.frames.find((f) => f.frame_id === (body as DmFrame).frame_id);
      const stored = known ?? { ...(body as DmFrame), sender_user_id: me, sequence: String(relay.frames.length + 1),
        created_at: new Date(Date.now() + relay.frames.length).toISOString() };
      if (!known) relay.frames.push(stored);
      const alter = relay.alterNextAck;
      relay.alterNextAck = null;
      return { frame: alter ? alter(structuredClone(stored)) : structuredClone(stored) };
    }
    throw new ApiError('Not found', 404);
  },
}));

// A stand-in for the encryption module with the same order of use: bytes in, bytes out.
vi.mock('../dmCrypto', () => {
  const text = (b: ArrayLike<number>) => new TextDecoder().decode(Uint8Array.from(b));
  class Session {
    joined = false;
    broken = false;
    constructor(readonly group: Uint8Array, readonly local: Uint8Array, readonly peer: Uint8Array) {}
    key_package() {
      return new TextEncoder().encode(`kp:${text(this.local)}`);
    }
    signing_public_key() {
      return new Uint8Array(32).fill(this.local.length);
    }
    start(pkg: Uint8Array) {
      if (text(pkg) !== `kp:${text(this.peer)}`) throw new Error('unexpected_peer_credential');
      this.joined = true;
      return new TextEncoder().encode(`welcome:${text(this.group)}`);
    }
    join(wire: Uint8Array) {
      if (text(wire) !== `welcome:${text(this.group)}`) throw new Error('invalid_welcome');
      this.joined = true;
    }
    // Each message has a key of its own, spent once it is read, as the real ratchet's.
    spent: string[] = [];
    encrypt(content: Uint8Array) {
      if (!this.joined) throw new Error('session_not_initialized');
      return Uint8Array.from([7, ...crypto.getRandomValues(new Uint8Array(3)), ...content]);
    }
    decrypt(wire: Uint8Array) {
      if (!this.joined) throw new Error('session_not_initialized');
      const key = Array.from(wire.subarray(0, 4)).join();
      if (wire[0] !== 7 || this.spent.includes(key)) throw new Error('decryption_failed');
      this.spent.push(key);
      return wire.slice(4);
    }
    save_checkpoint() {
      return new TextEncoder().encode(`TVDMCKPT\u0002${JSON.stringify({ joined: this.joined, spent: this.spent })}`);
    }
    restore_checkpoint(encoded: Uint8Array) {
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

const { b64uEncode, closeDmKeyStorage, initializeDmEncryptionDevice, loadDmDeviceKeys } = await import('../dmEncryptionIdentity');
const { signPairFrame } = await import('./frames');
const { checkpointVersion, standInWire, storeLegacyCheckpoint, UNREADABLE_PLAINTEXTS, ZERO_TAG } = await import('./testing');
const { closeProtectedStore } = await import('./store');
const { PairConversation } = await import('./pair');
const { blobBytes } = await import('../media/mediaCache');

const SCOPE = '0b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d';
const CHANNEL = 40;
type Device = { user: number; peer: number; db: IDBFactory; chat?: InstanceType<typeof PairConversation> };
let current: Device;
const token = (userId: number) => `x.${btoa(JSON.stringify({ userId, sid: 's' }))}.y`;

// Each account is a device with its own profile; the page's globals follow the one in use.
async function on(device: Device) {
  await Promise.all([closeDmKeyStorage(), closeProtectedStore()]);
  current = device;
  globalThis.indexedDB = device.db;
  writeSessionSecret(AUTH_TOKEN_SECRET, token(device.user));
  device.chat ??= new PairConversation(CHANNEL, device.peer);
  return device.chat;
}
const signal = () => new AbortController().signal;
const sync = async (device: Device) => (await on(device)).sync(signal());
async function say(device: Device, text: string) {
  const chat = await on(device);
  await chat.queue(text, signal());
  return chat.sync(signal());
}

let a: Device;
let b: Device;
beforeEach(() => {
  relay.entries = new Map([[1, { scope: SCOPE, user_id: 1 }], [2, { scope: SCOPE, user_id: 2 }]]);
  relay.frames = [];
  relay.caller = () => current.user;
  relay.alterNextAck = null;
  relay.mixed = false;
  relay.attachments = new Map();
  a = { user: 1, peer: 2, db: new IDBFactory() };
  b = { user: 2, peer: 1, db: new IDBFactory() };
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

async function handshake() {
  // Each device set itself up after sign-in.
  for (const device of [a, b]) {
    await on(device);
    expect(await initializeDmEncryptionDevice(signal())).toBe('ready');
  }
  const first = await sync(a);
  expect([first.ready, first.error]).toEqual([false, null]); // key package sent
  const answered = await sync(b);
  expect(answered.error).toBeNull();
  expect(answered.ready).toBe(true); // answered with the welcome
  expect((await sync(a)).ready).toBe(true); // joined
}

/** A message frame signed by the peer's own device around `plain`, as the relay passes it on. */
async function signedByB(plain: Uint8Array | null) {
  await on(b);
  const keys = (await loadDmDeviceKeys(relay.entries.get(2)!))!;
  const frame = await signPairFrame(keys.keys.device.privateKey, { scope: SCOPE, channelId: CHANNEL, senderUserId: 2, recipientUserId: 1 }, {
    frame_id: crypto.randomUUID(), group_id: relay.frames.at(-1)!.group_id, kind: 'message', sender_device_id: keys.deviceId,
    recipient_device_id: relay.entries.get(1)!.identity!.devices[0].id, mls_signing_key: null, report_tag: ZERO_TAG,
    payload: b64uEncode(standInWire(plain)),
  });
  relay.frames.push({ ...frame, sender_user_id: 2, sequence: String(relay.frames.length + 1), created_at: new Date().toISOString() });
}

/** What a relay may serve that cannot be read, and whether it stands as a notice. */
const UNREADABLE: Array<[string, boolean, () => Promise<void>]> = [
  ['a read message served again under a new number', false, async () => {
    const read = relay.frames.filter((f) => f.kind === 'message' && f.sender_user_id === 2).at(-1)!;
    relay.frames.push({ ...structuredClone(read), sequence: String(relay.frames.length + 1) });
  }],
  ...UNREADABLE_PLAINTEXTS.map(([name, plain]): [string, boolean, () => Promise<void>] => [name, true, () => signedByB(plain)]),
];

describe('pair protocol', () => {
  it.each(UNREADABLE)('%s never takes a read message\'s place, and the chat goes on', async (_name, notice, serve) => {
    await handshake();
    await say(b, 'first');
    expect((await sync(a)).messages.map((m) => m.content)).toEqual(['first']);
    await serve();
    await say(b, 'after');
    const view = await sync(a);
    expect([view.error, view.ready]).toEqual([null, true]);
    expect(view.messages.map((m) => [m.content, !!m.failed])).toEqual([['first', false], ...(notice ? [['', true]] : []), ['after', false]]);
    // Both ways on: the peer reads the answer.
    await say(a, 'answer');
    expect((await sync(b)).messages.map((m) => m.content)).toEqual(['first', 'after', 'answer']);
    expect((await sync(a)).messages.filter((m) => !m.failed).map((m) => m.content)).toEqual(['first', 'after', 'answer']);
  });

  it('connects, and reads every page across its own frames without losing the peer\'s', async () => {
    await handshake();
    // Own and peer frames interleave over more than two pages.
    for (let i = 0; i < 60; i++) await say(i % 3 === 0 ? a : b, `m${i}`);
    let view = await sync(a);
    for (let i = 0; i < 3; i++) view = await sync(a);
    expect(view.error).toBeNull();
    expect(view.messages.map((m) => m.content)).toEqual(Array.from({ length: 60 }, (_, i) => `m${i}`));
    expect(view.messages.filter((m) => m.fromMe)).toHaveLength(20);
    expect(view.messages[1].disclosure?.content).toBe('m1');
    const viewB = await sync(b);
    expect(viewB.trust.code).toBe(view.trust.code);
    expect(viewB.trust.code).toMatch(/^[0-9a-f]{4}( [0-9a-f]{4}){7}$/);
  });

  it('saves a checkpoint of the earlier form again in the current one at the next sync', async () => {
    await handshake();
    const chat = await on(a);
    await storeLegacyCheckpoint(chat.store);
    expect((await chat.sync(signal())).error).toBeNull();
    expect(await checkpointVersion(chat.store)).toBe(2);
  });

  it('sends a queued message at once and says so once it is acknowledged', async () => {
    await handshake();
    const chat = await on(a);
    let told = 0;
    chat.onSent = () => told++;
    await chat.queue('now', signal());
    expect([relay.frames.filter((f) => f.kind === 'message').length, told]).toEqual([1, 1]);
    expect(((await chat.store.readSession())?.pending ?? null)).toBeNull();
    expect((await chat.store.readHistory()).map((m) => m.content)).toEqual(['now']);
    // A sync after it sends nothing again and tells no one.
    await chat.sync(signal());
    expect([relay.frames.filter((f) => f.kind === 'message').length, told]).toEqual([1, 1]);
  });

  it('keeps a frame whose acknowledgement changed a field pending, and sends nothing twice', async () => {
    await handshake();
    await on(a);
    relay.alterNextAck = (f) => ({ ...f, report_tag: null });
    // Queueing sends at once; the answer that does not repeat the frame leaves it pending.
    const chat = await on(a);
    await chat.queue('hello', signal());
    const held = await chat.store.readSession();
    expect([held?.pending?.content, (await chat.store.readHistory()).length]).toEqual(['hello', 0]);
    const again = await sync(a);
    expect([again.error, again.pending, again.messages.map((m) => m.content)]).toEqual([null, false, ['hello']]);
    expect(relay.frames.filter((f) => f.kind === 'message')).toHaveLength(1);
    expect((await sync(b)).messages.map((m) => m.content)).toEqual(['hello']);
  });

  it('refuses a bad frame without applying it or moving the cursor', async () => {
    await handshake();
    await say(b, 'first');
    await say(b, 'second');
    const bad: Array<[(f: StoredDmFrame) => Partial<StoredDmFrame>, string]> = [
      [(f) => ({ payload: `${f.payload}A` }), 'invalid_dm_frame_signature'],
      [(f) => ({ sequence: `0${f.sequence}` }), 'unexpected_dm_frame'],
      [(f) => ({ sequence: `${f.sequence}`.padStart(20, '9') }), 'unexpected_dm_frame'],
      [() => ({ group_id: crypto.randomUUID() }), 'unexpected_dm_frame'],
      [() => ({ recipient_device_id: crypto.randomUUID() }), 'unexpected_dm_frame'],
    ];
    for (const [change, code] of bad) {
      const saved = relay.frames.at(-1)!;
      relay.frames[relay.frames.length - 1] = { ...saved, ...change(saved) } as StoredDmFrame;
      relay.mixed = true;
      const view = await sync(a);
      expect(view.error, JSON.stringify(change(saved))).toBe(code);
      expect(view.messages.map((m) => m.content)).toEqual(['first']);
      relay.frames[relay.frames.length - 1] = saved;
      relay.mixed = false;
    }
    expect((await sync(a)).messages.map((m) => m.content)).toEqual(['first', 'second']);
  });

  it('under strict trust stops before a message until the code is confirmed, blanks, hyphens and case aside', async () => {
    await handshake();
    const chatB = await on(b);
    await chatB.setStrictTrust(true, signal());
    await say(a, 'secret');
    const view = await sync(b);
    expect([view.messages, view.ready, view.trust.verified]).toEqual([[], false, false]);
    const code = view.trust.code!;
    await on(b);
    await expect(chatB.queue('blocked', signal())).rejects.toThrow('dm_verification_required');
    const wrong = code.replace(/^./, (c) => (c === '0' ? '1' : '0'));
    await expect(chatB.confirmVerificationCode(wrong, signal())).rejects.toThrow('dm_verification_code_mismatch');
    await chatB.confirmVerificationCode(` ${code.toUpperCase().replace(/ /g, '-')} `, signal());
    const after = await sync(b);
    expect([after.messages.map((m) => m.content), after.ready, after.trust.verified]).toEqual([['secret'], true, true]);
  });

  it('refuses content outside the rules before anything is sent', async () => {
    await handshake();
    const chat = await on(a);
    for (const text of ['', '   ', 'a\uD800', 'x'.repeat(4001)])
      await expect(chat.queue(text, signal())).rejects.toThrow('invalid_dm_message_content');
    expect(relay.frames.filter((f) => f.kind === 'message')).toHaveLength(0);
  });

  it('sends a file with a message; the peer decrypts it from the server, and a wrong answer is refused', async () => {
    await handshake();
    vi.stubGlobal('fetch', async (url: string) => {
      const id = decodeURIComponent(url.split('/frames/')[1].split('/')[0]);
      const bytes = relay.attachments.get(id)!;
      const length = relay.cutAnswer ? bytes.length - 1 : bytes.length;
      return new Response(bytes.slice(0, length), { headers: { 'content-type': 'application/octet-stream', 'content-length': String(length) } });
    });
    const bytes = crypto.getRandomValues(new Uint8Array(4096));
    const chatA = await on(a);
    await chatA.queue('', signal(), new File([bytes], 'notes.bin', { type: 'application/x-notes' }));
    const sent = await chatA.sync(signal());
    expect([sent.error, sent.messages[0]?.attachment?.name]).toEqual([null, 'notes.bin']);
    expect(relay.attachments.size).toBe(1);
    // The relay holds the ciphertext only.
    const stored = [...relay.attachments.values()][0];
    expect(stored.length).toBe(4096 + 16);
    expect(Buffer.from(stored).includes(Buffer.from(bytes.subarray(0, 32)))).toBe(false);

    const viewB = await sync(b);
    const item = viewB.messages[0];
    expect([viewB.error, item.content, item.attachment?.size, item.disclosure?.attachment_commitment?.length]).toEqual([null, '', 4096, 43]);
    const chatB = await on(b);
    const file = await chatB.downloadAttachment(item.id, signal());
    expect([file.name, file.type]).toEqual(['notes.bin', 'application/x-notes']);
    expect(await blobBytes(file)).toEqual(bytes);
    relay.cutAnswer = true;
    await expect(chatB.downloadAttachment(item.id, signal())).rejects.toThrow('invalid_dm_attachment_response');
    relay.cutAnswer = false;
    await expect(chatB.downloadAttachment(crypto.randomUUID(), signal())).rejects.toThrow('dm_attachment_unavailable');
    // The sender reads its own file back from the server too.
    expect(await blobBytes(await (await on(a)).downloadAttachment(item.id, signal()))).toEqual(bytes);
  });

  it('refuses an empty or an over-large file before anything is sent', async () => {
    await handshake();
    const chat = await on(a);
    for (const file of [new File([], 'empty'), new File([new Uint8Array(8_388_609)], 'big')])
      await expect(chat.queue('text', signal(), file)).rejects.toThrow('invalid_dm_attachment_size');
    expect((await sync(a)).pending).toBe(false);
  });

  it('carries the images of its custom emoji, so the peer shows them without fetching', async () => {
    await handshake();
    const image = new Uint8Array(40);
    image.set(new TextEncoder().encode('RIFF'), 0);
    image.set(new TextEncoder().encode('WEBP'), 8);
    const asked: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      asked.push(url);
      return url.endsWith('/emoji/12/image') ? new Response(image, { headers: { 'content-type': 'image/webp' } }) : new Response(null, { status: 404 });
    });
    await say(a, 'hi <:wave:12> <:gone:13>');
    expect(asked.map((u) => u.replace(/^.*\/api/, '/api'))).toEqual(['/api/expressions/emoji/12/image', '/api/expressions/emoji/13/image']);
    const [item] = (await sync(b)).messages;
    expect(item.emojis).toEqual([{ reference: '<:wave:12>', webp: Buffer.from(image).toString('base64') }]);
    expect(asked).toHaveLength(2);
  });
});
