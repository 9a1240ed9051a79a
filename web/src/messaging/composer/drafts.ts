// What the user has written and attached per conversation, kept across reloads: the text part in
// local storage, the files in IndexedDB on one write chain, and a generation per draft that voids
// late results once the draft was cleared.
import { useCallback, useMemo, useSyncExternalStore } from 'react';
import { decodeTokenClaims } from '../../shell/api/jwt';
import { currentSession } from '../../shell/api/requestCore';

export interface Draft {
  text: string;
  files: File[];
  compressImages: boolean;
  spoilerForImages: boolean;
  restoring: boolean;
  storageError: boolean;
}

export type DraftKind = 'channel' | 'post';
export type DraftOption = 'compressImages' | 'spoilerForImages';

export const DRAFT_PREFIX = 'tuvimo_draft_';
export const DRAFT_DB = 'tuvimo-message-drafts';
const STORE = 'attachments';
export const RECENT_LIMIT = 24;
export const RECENT_BYTES = 134_217_728;

type DraftFile = File & { __draftId?: string; __source?: string };

interface Entry {
  value: Draft;
  listeners: Set<() => void>;
  generation: number;
  writes: number;
  textError: boolean;
  fileError: boolean;
  load: Promise<void> | null;
}

const entries = new Map<string, Entry>();
const handledLegacy = new Set<string>();
let chain: Promise<unknown> = Promise.resolve();

const defaults = (restoring: boolean): Draft => ({ text: '', files: [], compressImages: true, spoilerForImages: false, restoring, storageError: false });

function randomId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const words = new Uint32Array(4);
  if (c) c.getRandomValues(words);
  else for (let i = 0; i < 4; i += 1) words[i] = Math.floor(Math.random() * 2 ** 32);
  return Array.from(words, (w) => w.toString(16).padStart(8, '0')).join('');
}

/** The file's draft id, given on first store and kept with the object. */
export function draftFileId(file: File): string {
  const f = file as DraftFile;
  if (!f.__draftId) Object.defineProperty(f, '__draftId', { value: randomId(), writable: true, enumerable: false });
  return f.__draftId!;
}

export function setDraftFileSource(file: File, source: string): void {
  Object.defineProperty(file, '__source', { value: source, writable: true, enumerable: false });
}
export const draftFileSource = (file: File): string | undefined => (file as DraftFile).__source;

function signedInUser(): string | null {
  const id = decodeTokenClaims(currentSession().token)?.userId;
  return id === undefined || id === null || id === '' ? null : String(id);
}

/** The draft key of a conversation (moving a legacy plain-text draft over on first use). */
export function draftKey(kind: DraftKind, ids: readonly (string | number)[]): string {
  const { apiBase } = currentSession();
  const user = signedInUser();
  const key = `${DRAFT_PREFIX}v2:${apiBase}:${user ?? 'anonymous'}:${kind}:${ids.join('_')}`;
  if (user !== null && !handledLegacy.has(key)) {
    handledLegacy.add(key);
    try {
      const legacyKey = `${DRAFT_PREFIX}${apiBase}:${kind}_${ids.join('_')}`;
      const legacy = localStorage.getItem(legacyKey);
      if (legacy !== null) {
        if (legacy && localStorage.getItem(key) === null) localStorage.setItem(key, JSON.stringify({ text: legacy }));
        localStorage.removeItem(legacyKey);
      }
    } catch {
      // Storage errors of the move are ignored.
    }
  }
  return key;
}

export function recentAttachmentsKey(): string {
  return `${draftKey('channel', [])}:recent-attachments`;
}

// ---------------------------------------------------------------------------------------------
// Entries

function tell(key: string, entry: Entry): void {
  entry.value = { ...entry.value, storageError: entry.textError || entry.fileError };
  for (const listener of [...entry.listeners]) listener();
  drop(key, entry);
}

function drop(key: string, entry: Entry): void {
  if (entry.listeners.size === 0 && !entry.value.restoring && entry.writes === 0 && !entry.textError && !entry.fileError) entries.delete(key);
}

function entryOf(key: string): Entry {
  let entry = entries.get(key);
  if (entry) return entry;
  entry = { value: defaults(true), listeners: new Set(), generation: 0, writes: 0, textError: false, fileError: false, load: null };
  try {
    const raw = localStorage.getItem(key);
    if (raw !== null) {
      const parsed = JSON.parse(raw) as Record<string, unknown>;
      if (!parsed || typeof parsed !== 'object') throw new Error('not an object');
      entry.value.text = typeof parsed.text === 'string' ? parsed.text : '';
      entry.value.compressImages = parsed.compressImages !== false;
      entry.value.spoilerForImages = parsed.spoilerForImages === true;
    }
  } catch {
    entry.textError = true;
    entry.value.storageError = true;
  }
  entries.set(key, entry);
  return entry;
}

export function getDraft(key: string): Draft {
  return entryOf(key).value;
}

export function subscribeDraft(key: string, listener: () => void): () => void {
  const entry = entryOf(key);
  entry.listeners.add(listener);
  return () => {
    entry.listeners.delete(listener);
    drop(key, entry);
  };
}

function writeText(key: string, entry: Entry): void {
  const { text, compressImages, spoilerForImages } = entry.value;
  try {
    if (text !== '' || !compressImages || spoilerForImages) localStorage.setItem(key, JSON.stringify({ text, compressImages, spoilerForImages }));
    else localStorage.removeItem(key);
    entry.textError = false;
  } catch {
    entry.textError = true;
  }
}

export function setDraftText(key: string, text: string | ((old: string) => string)): void {
  const entry = entryOf(key);
  const next = typeof text === 'function' ? text(entry.value.text) : text;
  entry.value = { ...entry.value, text: next };
  writeText(key, entry);
  tell(key, entry);
}

export function setDraftOption(key: string, option: DraftOption, value: boolean | ((old: boolean) => boolean)): void {
  const entry = entryOf(key);
  const next = typeof value === 'function' ? value(entry.value[option]) : value;
  entry.value = { ...entry.value, [option]: next };
  writeText(key, entry);
  tell(key, entry);
}

// ---------------------------------------------------------------------------------------------
// The attachment part

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('IndexedDB is unavailable'));
      return;
    }
    const request = indexedDB.open(DRAFT_DB, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE, { keyPath: 'key' });
    };
    request.onblocked = () => reject(new Error('Draft database is busy'));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('Draft database failed'));
  });
}

async function withStore<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T> | void): Promise<T | undefined> {
  const db = await openDb();
  try {
    return await new Promise<T | undefined>((resolve, reject) => {
      const tx = db.transaction(STORE, mode);
      const request = work(tx.objectStore(STORE));
      tx.oncomplete = () => resolve(request ? request.result : undefined);
      tx.onerror = () => reject(tx.error ?? new Error('Draft transaction failed'));
      tx.onabort = () => reject(tx.error ?? new Error('Draft transaction aborted'));
    });
  } finally {
    db.close();
  }
}

interface StoredFile {
  id: string;
  blob: Blob;
  name: string;
  type: string;
  lastModified: number;
  source?: string;
}

function queue<T>(work: () => Promise<T>): Promise<T> {
  const run = chain.then(work, work);
  chain = run.catch(() => undefined);
  return run;
}

function writeFiles(key: string, entry: Entry): void {
  const generation = entry.generation;
  const files = entry.value.files;
  entry.writes += 1;
  void queue(async () => {
    if (files.length === 0) await withStore('readwrite', (store) => void store.delete(key));
    else {
      const record = {
        key,
        size: files.reduce((n, f) => n + f.size, 0),
        files: files.map((f): StoredFile => {
          const source = draftFileSource(f);
          return { id: draftFileId(f), blob: f, name: f.name, type: f.type, lastModified: f.lastModified, ...(source ? { source } : {}) };
        }),
      };
      await withStore('readwrite', (store) => void store.put(record));
    }
  }).then(
    () => {
      entry.writes -= 1;
      if (entry.generation === generation) entry.fileError = false;
      tell(key, entry);
    },
    () => {
      entry.writes -= 1;
      if (entry.generation === generation) entry.fileError = true;
      tell(key, entry);
    },
  );
}

export function loadDraftAttachments(key: string): Promise<void> {
  const entry = entryOf(key);
  if (!entry.value.restoring) return Promise.resolve();
  if (entry.load) return entry.load;
  const generation = entry.generation;
  entry.load = (async () => {
    try {
      await chain;
      const record = (await withStore<{ files?: StoredFile[] } | undefined>('readonly', (store) => store.get(key))) as { files?: StoredFile[] } | undefined;
      if (entry.generation !== generation) return;
      const files = (record?.files ?? []).map((stored) => {
        const file = new File([stored.blob], stored.name, { type: stored.type, lastModified: stored.lastModified });
        Object.defineProperty(file, '__draftId', { value: stored.id, writable: true, enumerable: false });
        if (stored.source) setDraftFileSource(file, stored.source);
        return file;
      });
      entry.value = { ...entry.value, files, restoring: false };
      entry.fileError = false;
    } catch {
      if (entry.generation !== generation) return;
      entry.value = { ...entry.value, restoring: false };
      entry.fileError = true;
    } finally {
      entry.load = null;
      tell(key, entry);
    }
  })();
  return entry.load;
}

export async function setDraftFiles(key: string, files: File[] | ((old: File[]) => File[])): Promise<void> {
  let entry = entryOf(key);
  if (entry.value.restoring) {
    const generation = entry.generation;
    await loadDraftAttachments(key);
    entry = entryOf(key);
    if (entry.generation !== generation) return;
  }
  const next = typeof files === 'function' ? files(entry.value.files) : files;
  for (const f of next) draftFileId(f);
  entry.value = { ...entry.value, files: next };
  writeFiles(key, entry);
  tell(key, entry);
}

/** After a send: what was sent goes, text typed meanwhile stays. */
export async function finishSentDraft(key: string, sent: { text: string; files: readonly File[] }): Promise<void> {
  let entry = entryOf(key);
  if (entry.value.restoring) {
    await loadDraftAttachments(key);
    entry = entryOf(key);
  }
  const sentIds = new Set(sent.files.map(draftFileId));
  const files = entry.value.files.filter((f) => !sentIds.has(draftFileId(f)));
  entry.value = { ...entry.value, files, text: entry.value.text === sent.text ? '' : entry.value.text };
  writeText(key, entry);
  if (sent.files.length > 0) writeFiles(key, entry);
  tell(key, entry);
}

function reset(entry: Entry): void {
  entry.generation += 1;
  entry.textError = false;
  entry.fileError = false;
  entry.load = null;
  entry.value = defaults(false);
}

export function clearDraft(key: string): void {
  const entry = entryOf(key);
  reset(entry);
  writeText(key, entry);
  writeFiles(key, entry);
  tell(key, entry);
}

export function clearAllDrafts(): Promise<void> {
  for (const [key, entry] of [...entries]) {
    reset(entry);
    tell(key, entry);
  }
  try {
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i += 1) {
      const k = localStorage.key(i);
      if (k?.startsWith(DRAFT_PREFIX)) keys.push(k);
    }
    for (const k of keys) localStorage.removeItem(k);
  } catch {
    // Nothing more to clear.
  }
  return queue(() => withStore('readwrite', (store) => void store.clear())).then(() => undefined);
}

export async function draftStorageStats(): Promise<{ size: number; count: number }> {
  await chain;
  const records = ((await withStore<unknown[]>('readonly', (store) => store.getAll())) ?? []) as { key: string; size?: number }[];
  let size = 0;
  let count = 0;
  for (const r of records) {
    size += typeof r.size === 'number' ? r.size : 0;
    let text: string | null = null;
    try {
      text = localStorage.getItem(r.key);
    } catch {
      text = null;
    }
    if (text === null) count += 1;
  }
  return { size, count };
}

// ---------------------------------------------------------------------------------------------
// Recent attachments

const identity = (file: File) => draftFileSource(file) ?? `${file.name}:${file.size}:${file.lastModified}`;

/** The sent files ahead of the old list: no repeats, at most 24 files and 128 MiB. */
export function mergeRecentAttachments(sent: readonly File[], old: readonly File[]): File[] {
  const out: File[] = [];
  const seen = new Set<string>();
  let total = 0;
  for (const file of [...sent, ...old]) {
    const id = identity(file);
    if (seen.has(id) || out.length >= RECENT_LIMIT || total + file.size > RECENT_BYTES) continue;
    seen.add(id);
    total += file.size;
    out.push(file);
  }
  return out;
}

export function rememberRecentAttachments(sent: readonly File[]): void {
  if (sent.length === 0) return;
  void setDraftFiles(recentAttachmentsKey(), (old) => mergeRecentAttachments(sent, old));
}

// ---------------------------------------------------------------------------------------------
// The hook

export interface MessageDraftView extends Draft {
  key: string | null;
  setText(text: string | ((old: string) => string)): void;
  /** Answers once the list is applied (after a restoring draft's files have loaded). */
  setFiles(files: File[] | ((old: File[]) => File[])): Promise<void>;
  setCompressImages(value: boolean): void;
  setSpoilerForImages(value: boolean): void;
  finishSent(sent: { text: string; files: readonly File[] }): Promise<void>;
}

const EMPTY: Draft = Object.freeze({ ...defaults(false) }) as Draft;
const noSubscribe = () => () => {};

export function useMessageDraft(kind: DraftKind, id: string | number | null | undefined): MessageDraftView {
  const key = id === null || id === undefined || id === '' ? null : draftKey(kind, [id]);
  const subscribe = useCallback(
    (listener: () => void) => {
      if (!key) return noSubscribe();
      const stop = subscribeDraft(key, listener);
      void loadDraftAttachments(key);
      return stop;
    },
    [key],
  );
  const value = useSyncExternalStore(subscribe, () => (key ? getDraft(key) : EMPTY));
  return useMemo(
    () => ({
      ...value,
      key,
      setText: (text) => key && setDraftText(key, text),
      setFiles: (files) => (key ? setDraftFiles(key, files) : Promise.resolve()),
      setCompressImages: (v) => key && setDraftOption(key, 'compressImages', v),
      setSpoilerForImages: (v) => key && setDraftOption(key, 'spoilerForImages', v),
      finishSent: (sent) => (key ? finishSentDraft(key, sent) : Promise.resolve()),
    }),
    [value, key],
  );
}

export function resetDraftsForTests(): void {
  entries.clear();
  handledLegacy.clear();
  chain = Promise.resolve();
}
