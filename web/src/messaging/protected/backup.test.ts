import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../../shell/api/sessionStore';

const account = vi.hoisted(() => ({ scope: '0b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d', userId: 1, recovered: [] as unknown[] }));
vi.mock('../dmEncryptionIdentity', async (original) => ({
  ...(await original<typeof import('../dmEncryptionIdentity')>()),
  getOwnDmEncryptionIdentity: async () => ({ scope: account.scope, user_id: account.userId }),
  createDmRecoveryMaterial: async () => ({ certificate: { generation: 1 }, privateKey: { kty: 'EC' } }),
  recoverDmDevice: async (material: unknown) => void account.recovered.push(material),
}));

const { getApiUrl } = await import('../../shell/api/addresses');
const { blobBytes } = await import('../media/mediaCache');
const { closeProtectedStore, ConversationStore, conversationId } = await import('./store');
const { createDmBackup, openDmBackup, parseDmBackupDocument, recoverDmSendingFromBackup, restoreDmBackupHistory } =
  await import('./backup');

const token = (userId: number) => `x.${btoa(JSON.stringify({ userId, sid: 's' }))}.y`;
const signal = () => new AbortController().signal;
const code = async (run: () => Promise<unknown>) => run().then(() => 'ok', (e: Error) => e.message);
const GROUP = '5d9f3a10-2b4c-4d6e-8f01-23456789abcd';
const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function signIn(userId: number, scope = account.scope) {
  account.userId = userId;
  account.scope = scope;
  writeSessionSecret(AUTH_TOKEN_SECRET, token(userId));
}
async function device() {
  await closeProtectedStore();
  globalThis.indexedDB = new IDBFactory();
}

// A pair session of this device with history, as the protocol leaves it.
async function seedChat(channelId: number, contents: string[], trust = { strict: false, verifiedCode: null as string | null, deviceChanged: false }) {
  const store = new ConversationStore(conversationId(getApiUrl(), account.userId, channelId));
  const side = { entry: { scope: account.scope, user_id: account.userId }, deviceId: id(900), rootPublicKey: 'r' };
  await store.write(
    { groupId: GROUP, own: side, peer: side, checkpoint: '', cursor: String(contents.length), ready: true, pending: null,
      verificationCode: 'c'.repeat(32), trust, legacyGroupId: null, replacing: null },
    contents.map((content, i) => ({ id: id(channelId * 100 + i), sequence: String(i + 1), createdAt: new Date(i).toISOString(),
      content, fromMe: i % 2 === 0, groupId: GROUP })));
}

beforeEach(async () => {
  account.recovered = [];
  signIn(1, '0b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d');
  await device();
  const held = new Map<string, Promise<unknown>>();
  vi.stubGlobal('navigator', {
    userAgent: 'test', platform: 'Linux x86_64', language: 'en',
    locks: {
      request: (name: string, _options: unknown, run: () => Promise<unknown>) => {
        const next = (held.get(name) ?? Promise.resolve()).catch(() => {}).then(run);
        held.set(name, next.catch(() => {}));
        return next;
      },
    },
  });
});

describe('history backup', () => {
  it('restores on another device of the account, twice the same as once; opens for no other account', async () => {
    await seedChat(5, ['one', 'two']);
    await seedChat(3, ['three']);
    const made = await createDmBackup({ recovery: false }, signal());
    expect([made.code.length, made.paused, made.file.name]).toEqual([43, 0, 'tuvimo-dm-history.tuvimo-dm-backup']);
    const opened = await openDmBackup(made.file, `  ${made.code}\n`, signal());
    expect(opened.document.channels.map((c) => [c.channelId, c.chats[0].messages.map((m) => m.content)]))
      .toEqual([[3, ['three']], [5, ['one', 'two']]]);

    await device();
    expect(await restoreDmBackupHistory(made.file, made.code, signal())).toBe(2);
    const store = new ConversationStore(conversationId(getApiUrl(), 1, 5));
    const once = await store.readRecovered();
    expect(await restoreDmBackupHistory(made.file, made.code, signal())).toBe(2);
    expect(await store.readRecovered()).toEqual(once);
    expect((once as { chats: Array<{ messages: unknown[] }> }).chats[0].messages).toHaveLength(2);

    // Another well-formed code, another user, or another scope cannot open it.
    const other = made.code.startsWith('A') ? `B${made.code.slice(1)}` : `A${made.code.slice(1)}`;
    expect(await code(() => openDmBackup(made.file, other, signal()))).toBe('dm_backup_open_failed');
    signIn(2);
    expect(await code(() => openDmBackup(made.file, made.code, signal()))).toBe('dm_backup_open_failed');
    signIn(1, '1b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d');
    expect(await code(() => openDmBackup(made.file, made.code, signal()))).toBe('dm_backup_open_failed');
  });

  it('refuses a file or a code out of shape before decrypting', async () => {
    await seedChat(5, ['one']);
    const { file, code: good } = await createDmBackup({ recovery: false }, signal());
    const bytes = (await blobBytes(file)) as Uint8Array<ArrayBuffer>;
    const cases: Array<[Blob, string, string]> = [
      [new Blob([bytes.subarray(0, 37)]), good, 'invalid_dm_backup'],
      [new Blob([bytes]), good.slice(1), 'invalid_dm_backup_code'],
      [new Blob([bytes]), `${good}A`, 'invalid_dm_backup_code'],
      [new Blob([bytes]), `${good.slice(0, 42)}+`, 'invalid_dm_backup_code'],
      // The last character carries unused bits: a code that does not encode back is refused.
      [new Blob([bytes]), `${good.slice(0, 42)}${good.at(-1) === 'B' ? 'C' : 'B'}`, ''],
      [new Blob([new TextEncoder().encode('TUVIDMBK2'), bytes.subarray(9)]), good, 'invalid_dm_backup'],
    ];
    for (const [blob, text, want] of cases) {
      const got = await code(() => openDmBackup(blob, text, signal()));
      if (want) expect(got, text).toBe(want);
      else expect(['invalid_dm_backup_code', 'dm_backup_open_failed']).toContain(got);
    }
  });

  it('pauses an unverified strict chat; with recovery it still makes a version-2 backup', async () => {
    expect(await code(() => createDmBackup({ recovery: false }, signal()))).toBe('dm_backup_empty');
    await seedChat(5, ['secret'], { strict: true, verifiedCode: null, deviceChanged: false });
    expect(await code(() => createDmBackup({ recovery: false }, signal()))).toBe('dm_backup_history_locked');
    const made = await createDmBackup({ recovery: true }, signal());
    expect([made.paused, made.certificate]).toEqual([1, { generation: 1 }]);
    const { document } = await openDmBackup(made.file, made.code, signal());
    expect([document.version, document.channels]).toEqual([2, []]);
    expect(await restoreDmBackupHistory(made.file, made.code, signal())).toBe(0);
    await recoverDmSendingFromBackup(made.file, made.code, signal());
    expect(account.recovered).toEqual([{ certificate: { generation: 1 }, privateKey: { kty: 'EC' } }]);
  });

  it('takes a document only when it follows the rules', () => {
    const item = { id: id(1), sequence: '1', createdAt: '2026-01-01T00:00:00Z', content: 'x', fromMe: true };
    const doc = (channels: unknown, extra = {}) => ({ version: 1, channels, ...extra });
    const chat = (messages: unknown[]) => [{ channelId: 4, chats: [{ groupId: GROUP, messages }] }];
    expect(parseDmBackupDocument(doc(chat([item]))).channels[0].chats[0].messages).toEqual([item]);
    // An invalid emoji list is dropped; the item stays.
    expect(parseDmBackupDocument(doc(chat([{ ...item, emojis: [{ reference: 'x', webp: 'y' }] }]))).channels[0].chats[0].messages)
      .toEqual([item]);
    const bad = [
      doc([]), { version: 3, channels: chat([item]) }, doc(chat([])), doc([{ channelId: 4, chats: [] }]),
      doc([...chat([item]), ...chat([item])]), doc([{ channelId: 2147483648, chats: chat([item])[0].chats }]),
      ...[{ id: 'x' }, { sequence: '01' }, { sequence: '1'.repeat(20) }, { createdAt: 'later' }, { createdAt: 'x'.repeat(41) },
        { content: 'x'.repeat(4001) }, { fromMe: 1 }, { senderId: 0 }, { relay: { channelId: 1, scope: 'x' } },
        { attachment: { name: 'a/b' } }].map((change) => doc(chat([{ ...item, ...change }]))),
      { version: 2, channels: [] }, doc(chat([item]), { recovery: { certificate: {}, privateKey: {} } }),
    ];
    for (const value of bad) expect(() => parseDmBackupDocument(value), JSON.stringify(value).slice(0, 120)).toThrow('invalid_dm_backup');
  });
});
