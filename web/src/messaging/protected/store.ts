// The local store of protected conversations: per conversation a non-extractable AES-GCM key,
// and under it the sealed session state and history. Every change of a conversation is one
// strict read-write transaction, so a failed write leaves the previous state.
import { fail } from './frames';
import { databaseOpener } from './idb';

export const PROTECTED_DB = 'tuvimo-protected-dms';
const VERSION = 3;
const KEYS = 'keys';
const SESSIONS = 'sessions';
const HISTORY = 'history';
const PENDING_ATTACHMENTS = 'pendingAttachments';
const RECOVERED = 'recoveredHistory';

type Sealed = { iv: Uint8Array; ciphertext: ArrayBuffer };
type HistoryRecord = { id: string; session: string; sealed: Sealed };

const database = databaseOpener(PROTECTED_DB, VERSION, (db, oldVersion) => {
  if (oldVersion < 1) {
    db.createObjectStore(KEYS);
    db.createObjectStore(SESSIONS);
    db.createObjectStore(HISTORY).createIndex('session', 'session');
  }
  if (oldVersion < 2) db.createObjectStore(PENDING_ATTACHMENTS);
  if (oldVersion < 3) db.createObjectStore(RECOVERED);
});
const openStore = () => database.open();

/** Closes the store (tests delete the database between cases). */
export const closeProtectedStore = () => database.close();

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('dm_storage_aborted'));
    tx.onabort = () => reject(new Error('dm_storage_aborted'));
  });
}
const result = <T>(request: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });

const strict = (db: IDBDatabase, stores: string[]) =>
  db.transaction(stores, 'readwrite', { durability: 'strict' } as IDBTransactionOptions);

async function conversationKey(db: IDBDatabase, conversation: string, create: boolean): Promise<CryptoKey> {
  const found = (await result(db.transaction(KEYS, 'readonly').objectStore(KEYS).get(conversation))) as CryptoKey | undefined;
  if (found) return found;
  if (!create) return fail('dm_local_storage_key_missing');
  const fresh = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  // Another tab may have made one meanwhile: the stored key wins.
  const tx = strict(db, [KEYS]);
  const store = tx.objectStore(KEYS);
  let key: CryptoKey = fresh;
  const read = store.get(conversation);
  read.onsuccess = () => {
    if (read.result) key = read.result as CryptoKey;
    else store.put(fresh, conversation);
  };
  await done(tx);
  return key;
}

const additionalData = (conversation: string, kind: string, item: string) =>
  new TextEncoder().encode(JSON.stringify(['tuvimo-dm-local-v1', conversation, kind, item]));

async function seal(key: CryptoKey, conversation: string, kind: string, item: string, value: unknown): Promise<Sealed> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const plain = new TextEncoder().encode(JSON.stringify(value));
  try {
    const ciphertext = await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv: iv as BufferSource, additionalData: additionalData(conversation, kind, item) as BufferSource },
      key, plain as BufferSource);
    return { iv, ciphertext };
  } finally {
    plain.fill(0);
  }
}

async function open<T>(key: CryptoKey, conversation: string, kind: string, item: string, sealed: Sealed): Promise<T> {
  const plain = new Uint8Array(await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: sealed.iv as BufferSource, additionalData: additionalData(conversation, kind, item) as BufferSource },
    key, sealed.ciphertext));
  try {
    return JSON.parse(new TextDecoder().decode(plain)) as T;
  } finally {
    plain.fill(0);
  }
}

export type HistoryItemBase = { id: string; sequence: string };
export type AttachmentChange = { key: IDBValidKey; value: unknown } | { key: IDBValidKey; delete: true };

/** The sealed store of one conversation. */
export class ConversationStore<State, Item extends HistoryItemBase> {
  constructor(readonly conversation: string) {}

  async readSession(): Promise<State | null> {
    const db = await openStore();
    const sealed = (await result(db.transaction(SESSIONS, 'readonly').objectStore(SESSIONS).get(this.conversation))) as
      Sealed | undefined;
    if (!sealed) return null;
    const key = await conversationKey(db, this.conversation, false);
    return open<State>(key, this.conversation, 'session', '', sealed);
  }

  /** The history, sorted by sequence as a big integer. */
  async readHistory(): Promise<Item[]> {
    const db = await openStore();
    const records = (await result(
      db.transaction(HISTORY, 'readonly').objectStore(HISTORY).index('session').getAll(this.conversation))) as HistoryRecord[];
    if (records.length === 0) return [];
    const key = await conversationKey(db, this.conversation, false);
    const items = await Promise.all(records.map((r) => open<Item>(key, this.conversation, 'message', r.id, r.sealed)));
    return items.sort((a, b) => {
      const d = BigInt(a.sequence) - BigInt(b.sequence);
      return d < 0n ? -1 : d > 0n ? 1 : 0;
    });
  }

  /** The ids of the stored history items, read without opening them. */
  async historyIds(): Promise<Set<string>> {
    const db = await openStore();
    const keys = await result(db.transaction(HISTORY, 'readonly').objectStore(HISTORY).index('session').getAllKeys(this.conversation));
    return new Set(keys.map((k) => String((k as [string, string])[1])));
  }

  /** The recovered history of this conversation (restored from a backup), or null. */
  async readRecovered<Recovered>(): Promise<Recovered | null> {
    const db = await openStore();
    const sealed = (await result(db.transaction(RECOVERED, 'readonly').objectStore(RECOVERED).get(this.conversation))) as
      Sealed | undefined;
    if (!sealed) return null;
    const key = await conversationKey(db, this.conversation, false);
    return open<Recovered>(key, this.conversation, 'recovered', '', sealed);
  }

  async hasRecovered(): Promise<boolean> {
    const db = await openStore();
    const count = await result(db.transaction(RECOVERED, 'readonly').objectStore(RECOVERED).count(this.conversation));
    return count > 0;
  }

  async readAttachment(key: IDBValidKey): Promise<unknown> {
    const db = await openStore();
    return result(db.transaction(PENDING_ATTACHMENTS, 'readonly').objectStore(PENDING_ATTACHMENTS).get(key));
  }

  /**
   * Writes the state, the items and the attachment changes in one transaction: "strict" unless
   * `relaxed` says that a lost last write costs nothing, as for what the server still holds (a
   * frame applied again from the state before reads the same). Either way it is all or nothing,
   * and in order: a later strict write makes every earlier one durable.
   */
  async write(state: State, items: Item[] = [], attachments: AttachmentChange[] = [], relaxed = false): Promise<void> {
    const db = await openStore();
    const key = await conversationKey(db, this.conversation, true);
    const sealedState = await seal(key, this.conversation, 'session', '', state);
    const sealedItems = await Promise.all(items.map(async (item) => ({
      id: item.id, session: this.conversation, sealed: await seal(key, this.conversation, 'message', item.id, item),
    })));
    const stores = [SESSIONS, HISTORY, PENDING_ATTACHMENTS];
    const tx = relaxed ? db.transaction(stores, 'readwrite', { durability: 'relaxed' } as IDBTransactionOptions) : strict(db, stores);
    tx.objectStore(SESSIONS).put(sealedState, this.conversation);
    for (const record of sealedItems) tx.objectStore(HISTORY).put(record, [this.conversation, record.id]);
    for (const change of attachments) {
      if ('delete' in change) tx.objectStore(PENDING_ATTACHMENTS).delete(change.key);
      else tx.objectStore(PENDING_ATTACHMENTS).put(change.value, change.key);
    }
    await done(tx);
  }
}

export const conversationId = (host: string, userId: number, channelId: number) => JSON.stringify([host, userId, channelId]);

/** The conversations that have a session or recovered history on this device. */
export async function listProtectedConversations(): Promise<string[]> {
  const db = await openStore();
  const tx = db.transaction([SESSIONS, RECOVERED], 'readonly');
  const [sessions, recovered] = await Promise.all([
    result(tx.objectStore(SESSIONS).getAllKeys()), result(tx.objectStore(RECOVERED).getAllKeys()),
  ]);
  return [...new Set([...sessions, ...recovered].filter((k): k is string => typeof k === 'string'))];
}

/** Seals and stores the recovered history of several conversations in one strict transaction. */
export async function writeRecoveredHistories(records: Array<{ conversation: string; value: unknown }>): Promise<void> {
  const db = await openStore();
  const sealed: Array<[string, Sealed]> = [];
  for (const { conversation, value } of records) {
    const key = await conversationKey(db, conversation, true);
    sealed.push([conversation, await seal(key, conversation, 'recovered', '', value)]);
  }
  const tx = strict(db, [RECOVERED]);
  for (const [conversation, record] of sealed) tx.objectStore(RECOVERED).put(record, conversation);
  await done(tx);
}
