// A copy of the origin's local storage in IndexedDB, kept by the desktop shell's pages. Under load
// the engine sometimes starts a page on a local storage that is not the profile's (empty, and
// nothing written to it reaches the disk) while IndexedDB stays sound. Every write of local
// storage also goes to the copy; at start a session stamp, written to both, tells whether local
// storage is the one the last session left; when it is not, it is made equal to the copy before
// any other module reads it. The stamp counts the session's writes ("<session>:<count>", bumped in
// local storage as each write is made and in the copy with the write): the engine may stop
// writing local storage to disk a few seconds into a session, and after a kill the store then
// holds this session's stamp with an older count, so the copy, which has every write, wins.
import { committed, request } from './indexedDbPromises';

export const MIRROR_DB_NAME = 'TuvimoLocalStorageMirror';
const ITEMS = 'items';
const META = 'meta';
const STAMP_RECORD = 'stamp';
/** The session stamp in local storage; the copy keeps its own in its meta store. */
export const STAMP_KEY = 'tuvimo.storageStamp';
/**
 * The session vault's secrets: kept sealed in its own database, and in local storage only as an
 * older build's plain copy waiting to be moved there. Never copied, never restored or removed.
 */
export const UNMIRRORED_KEYS: ReadonlySet<string> = new Set(['auth_token', 'tuvimo.hostSessions', 'tuvimo_media_ticket']);
/** Past this the start goes on without the copy rather than hang on a stalled database. */
const OPEN_TIMEOUT_MS = 5000;

const mirrored = (key: string) => key !== STAMP_KEY && !UNMIRRORED_KEYS.has(key);

export interface MirrorSnapshot {
  /** Null when the copy has never been started: it is seeded from local storage. */
  stamp: string | null;
  items: Map<string, string>;
}

export type Decision =
  | { kind: 'seed' | 'current' }
  | { kind: 'restore'; set: Array<[string, string]>; remove: string[] };

interface Stamp {
  session: string;
  count: number;
}

/** "<session>:<count>"; an older build's bare session stamp counts 0. */
export function readStamp(text: string | null | undefined): Stamp | null {
  if (typeof text !== 'string' || !text) return null;
  const match = /^(.*):(\d{1,15})$/.exec(text);
  return match ? { session: match[1]!, count: Number(match[2]) } : { session: text, count: 0 };
}

const writeStamp = (stamp: Stamp) => `${stamp.session}:${stamp.count}`;

/** What the start does, from local storage's entries (its stamp included) and the copy. */
export function decide(local: Map<string, string>, mirror: MirrorSnapshot): Decision {
  if (mirror.stamp === null) return { kind: 'seed' };
  const mine = readStamp(local.get(STAMP_KEY));
  const copy = readStamp(mirror.stamp);
  // The same session with as many writes or more (some written while no copy was kept): local
  // storage is current. Fewer writes, or another session: the copy holds what the store lost.
  if (mine && copy && mine.session === copy.session && mine.count >= copy.count) return { kind: 'current' };
  const set: Array<[string, string]> = [];
  for (const [key, value] of mirror.items) if (mirrored(key) && local.get(key) !== value) set.push([key, value]);
  const remove = [...local.keys()].filter((key) => mirrored(key) && !mirror.items.has(key));
  return { kind: 'restore', set, remove };
}

type Op = ['set', string, string] | ['remove', string] | ['clear'];

function openMirror(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const open = factory.open(MIRROR_DB_NAME, 1);
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      reject(new Error('the local-storage copy did not open in time'));
    }, OPEN_TIMEOUT_MS);
    open.onupgradeneeded = () => {
      open.result.createObjectStore(ITEMS);
      open.result.createObjectStore(META);
    };
    open.onsuccess = () => {
      clearTimeout(timer);
      if (late) open.result.close();
      else resolve(open.result);
    };
    open.onerror = () => {
      clearTimeout(timer);
      reject(open.error ?? new Error('the local-storage copy could not be opened'));
    };
  });
}

async function readMirror(db: IDBDatabase): Promise<MirrorSnapshot> {
  const tx = db.transaction([ITEMS, META], 'readonly');
  const items = tx.objectStore(ITEMS);
  const [keys, values, stamp] = await Promise.all([
    request(items.getAllKeys()),
    request(items.getAll()),
    request(tx.objectStore(META).get(STAMP_RECORD)),
  ]);
  const map = new Map<string, string>();
  keys.forEach((key, i) => map.set(String(key), String(values[i])));
  return { stamp: typeof stamp === 'string' ? stamp : null, items: map };
}

function entriesOf(storage: Storage): Map<string, string> {
  const map = new Map<string, string>();
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null) map.set(key, storage.getItem(key) ?? '');
  }
  return map;
}

function freshStamp(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export interface MirrorOptions {
  storage: Storage;
  indexedDB: IDBFactory;
  /**
   * The main window decides and stamps. Another window's start must not undo the main window's
   * writes: it only copies the mirror into a store that starts empty (never the case for a store
   * the main window has stamped) and mirrors its own writes.
   */
  decides: boolean;
}

export interface StorageMirror {
  decision: Decision | { kind: 'filled' | 'left' };
  /** Settles once every write queued so far is in the copy (tests, and a page about to close). */
  flushed(): Promise<void>;
  /** Puts the original Storage methods back. */
  uninstall(): void;
}

/**
 * Brings local storage and its copy in line, then sends every later write of `storage` to the
 * copy as well. Rejects (with nothing installed) when the copy cannot be opened or read.
 */
export async function startStorageMirror({ storage, indexedDB, decides }: MirrorOptions): Promise<StorageMirror> {
  const proto = Object.getPrototypeOf(storage) as Storage;
  const original = { setItem: proto.setItem, removeItem: proto.removeItem, clear: proto.clear };
  const db = await openMirror(indexedDB);
  let snapshot: MirrorSnapshot;
  try {
    snapshot = await readMirror(db);
  } catch (failure) {
    db.close();
    throw failure;
  }
  const local = entriesOf(storage);
  let decision: StorageMirror['decision'];
  const start: Op[] = [];
  let stamp: string | null = null;
  let restoredAll = true;
  if (decides) {
    decision = decide(local, snapshot);
    if (decision.kind === 'restore') {
      for (const [key, value] of decision.set) {
        try {
          original.setItem.call(storage, key, value);
        } catch (failure) {
          restoredAll = false;
          console.warn('[Tuvimo] Local storage not restored:', key, failure);
        }
      }
      for (const key of decision.remove) original.removeItem.call(storage, key);
    } else {
      // Local storage is the last session's (or the copy is new): the copy follows it.
      for (const [key, value] of local) if (mirrored(key) && snapshot.items.get(key) !== value) start.push(['set', key, value]);
      for (const key of snapshot.items.keys()) if (!local.has(key) || !mirrored(key)) start.push(['remove', key]);
    }
    stamp = writeStamp({ session: freshStamp(), count: 0 });
  } else if (storage.length === 0 && snapshot.items.size > 0) {
    decision = { kind: 'filled' };
    try {
      for (const [key, value] of snapshot.items) if (mirrored(key)) original.setItem.call(storage, key, value);
    } catch (failure) {
      console.warn('[Tuvimo] Local storage not filled from its copy:', failure);
    }
  } else {
    decision = { kind: 'left' };
  }

  let queue: Op[] = start;
  let queuedStamp: string | null = null;
  let last: Promise<void> = Promise.resolve();
  const flush = (stampToWrite: string | null, onCommit?: () => void) => {
    const ops = queue;
    queue = [];
    queuedStamp = null;
    let tx: IDBTransaction;
    try {
      tx = db.transaction(stampToWrite === null ? [ITEMS] : [ITEMS, META], 'readwrite');
    } catch (failure) {
      console.warn('[Tuvimo] Local-storage copy not written:', failure);
      return;
    }
    const items = tx.objectStore(ITEMS);
    for (const op of ops) {
      if (op[0] === 'set') items.put(op[2], op[1]);
      else if (op[0] === 'remove') items.delete(op[1]);
      else items.clear();
    }
    if (stampToWrite !== null) tx.objectStore(META).put(stampToWrite, STAMP_RECORD);
    // Committed now, not when the engine gets round to it: a page going away (a reload right
    // after a write) aborts what it has not committed, and the copy would miss its last writes.
    tx.commit();
    // Transactions on the same stores run in the order they were made, so the copy sees the
    // writes in order without waiting for one to commit before the next.
    last = committed(tx)
      .then(onCommit)
      .catch((failure) => console.warn('[Tuvimo] Local-storage copy not written:', failure));
  };
  let scheduled = false;
  let pending: Stamp | null = stamp === null ? null : readStamp(stamp);
  // The write's count, in local storage at once and in the copy with the write. Local storage
  // holds the one count of every window of the origin.
  const countWrite = (): string | null => {
    if (pending) {
      pending.count += 1;
      return writeStamp(pending);
    }
    const now = readStamp(storage.getItem(STAMP_KEY));
    if (!now) return null;
    const next = writeStamp({ session: now.session, count: now.count + 1 });
    try {
      original.setItem.call(storage, STAMP_KEY, next);
    } catch {
      return null;  // a full store: the count stays behind the copy's, which then wins
    }
    return next;
  };
  const enqueue = (op: Op) => {
    queue.push(op);
    queuedStamp = countWrite() ?? queuedStamp;
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => {
      scheduled = false;
      flush(queuedStamp);
    });
  };
  // The start's own changes and the stamp in one transaction, before any later write. Local
  // storage gets the stamp only once the copy holds it: a start cut short between the two leaves
  // the stamps apart, and the next start then takes the copy, which is already brought in line.
  // After a restore that did not take whole, neither is the stamp written: the next start restores.
  // Until then the start's writes are counted here, in the new session.
  const newStamp = stamp;
  if (newStamp !== null) {
    flush(newStamp, () => {
      if (!restoredAll) return;
      try {
        original.setItem.call(storage, STAMP_KEY, writeStamp(pending!));
        pending = null;
      } catch {
        // A full store keeps its old stamp, which differs from the copy's: the next start restores.
      }
    });
  }

  const isTarget = (target: unknown) => target === storage;
  proto.setItem = function setItem(this: Storage, ...args: [string, string]) {
    original.setItem.apply(this, args);
    const key = String(args[0]);
    if (isTarget(this) && mirrored(key)) enqueue(['set', key, String(args[1])]);
  };
  proto.removeItem = function removeItem(this: Storage, ...args: [string]) {
    original.removeItem.apply(this, args);
    const key = String(args[0]);
    if (isTarget(this) && mirrored(key)) enqueue(['remove', key]);
  };
  proto.clear = function clear(this: Storage) {
    const stampBefore = isTarget(this) ? this.getItem(STAMP_KEY) : null;
    original.clear.call(this);
    if (!isTarget(this)) return;
    // The stamp is the copy's bookkeeping, not the page's: it outlives a clear.
    if (stampBefore !== null) original.setItem.call(this, STAMP_KEY, stampBefore);
    enqueue(['clear']);
  };

  return {
    decision,
    flushed: async () => {
      await Promise.resolve();
      await last;
    },
    uninstall: () => {
      Object.assign(proto, original);
      db.close();
    },
  };
}
