// The session store: sign-in tokens, the host-session table and the media ticket. They are
// secrets, so they are sealed with AES-GCM under a device key that the page cannot export and
// kept in IndexedDB; every read after `loadSessionStore` comes from the in-memory copy.

import { decodeTokenClaims, type TokenClaims } from './jwt';
import { committed, request } from '../core/indexedDbPromises';

export const VAULT_DB_NAME = 'TuvimoSessionVault';
export const VAULT_STORE = 'secrets';
const DEVICE_KEY_RECORD = 'device-key';

export const AUTH_TOKEN_SECRET = 'auth_token';
export const HOST_SESSIONS_SECRET = 'tuvimo.hostSessions';
export const MEDIA_TICKET_SECRET = 'tuvimo_media_ticket';
export const SESSION_SECRETS = [AUTH_TOKEN_SECRET, HOST_SESSIONS_SECRET, MEDIA_TICKET_SECRET] as const;

export interface SealedRecord {
  iv: Uint8Array;
  data: ArrayBuffer;
  /** The API base the secret belongs to (the sign-in token's host); authenticated with the data. */
  boundTo?: string;
}

/** How long a page that starts on one host waits for a token another page is storing for it. */
const BOUND_RECORD_WAIT_MS = 1500;
const BOUND_RECORD_POLL_MS = 50;

const memory = new Map<string, unknown>();
const bindings = new Map<string, string>();
const writeQueues = new Map<string, Promise<void>>();
const failedWrites = new Map<string, unknown>();
let databasePromise: Promise<IDBDatabase | null> | null = null;
let deviceKeyPromise: Promise<CryptoKey> | null = null;

function subtle(): SubtleCrypto {
  const value = globalThis.crypto?.subtle;
  if (!value) throw new Error('Web Crypto is not available');
  return value;
}



function openVault(): Promise<IDBDatabase | null> {
  if (!databasePromise) {
    databasePromise = new Promise<IDBDatabase | null>((resolve) => {
      try {
        const factory = globalThis.indexedDB;
        if (!factory) {
          resolve(null);
          return;
        }
        const req = factory.open(VAULT_DB_NAME, 1);
        req.onupgradeneeded = () => {
          if (!req.result.objectStoreNames.contains(VAULT_STORE)) req.result.createObjectStore(VAULT_STORE);
        };
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => resolve(null);
        req.onblocked = () => resolve(null);
      } catch {
        resolve(null);
      }
    });
  }
  return databasePromise;
}

function isCryptoKey(value: unknown): value is CryptoKey {
  return (
    !!value &&
    typeof value === 'object' &&
    typeof (value as CryptoKey).type === 'string' &&
    typeof (value as CryptoKey).algorithm === 'object'
  );
}

async function obtainDeviceKey(db: IDBDatabase): Promise<CryptoKey> {
  // Generated before the transaction: a transaction cannot stay open across a crypto await.
  const fresh = await subtle().generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  return new Promise<CryptoKey>((resolve, reject) => {
    const tx = db.transaction(VAULT_STORE, 'readwrite');
    const store = tx.objectStore(VAULT_STORE);
    let chosen: CryptoKey = fresh;
    const get = store.get(DEVICE_KEY_RECORD);
    get.onsuccess = () => {
      // Another page may have stored a key meanwhile: the first key stored wins.
      if (isCryptoKey(get.result)) chosen = get.result;
      else store.put(fresh, DEVICE_KEY_RECORD);
    };
    tx.oncomplete = () => resolve(chosen);
    tx.onerror = () => reject(tx.error ?? new Error('Could not store the device key'));
    tx.onabort = () => reject(tx.error ?? new Error('Could not store the device key'));
  });
}

function deviceKey(db: IDBDatabase): Promise<CryptoKey> {
  if (!deviceKeyPromise) {
    deviceKeyPromise = obtainDeviceKey(db);
    // A failure is retried on the next use.
    deviceKeyPromise.catch(() => {
      deviceKeyPromise = null;
    });
  }
  return deviceKeyPromise;
}

const encoder = new TextEncoder();

// The binding is part of the authenticated data, so a record cannot be moved to another host.
function additionalData(name: string, boundTo: string | undefined): Uint8Array<ArrayBuffer> {
  return encoder.encode(boundTo === undefined ? name : `${name}\n${boundTo}`);
}

async function seal(db: IDBDatabase, name: string, value: unknown, boundTo: string | undefined): Promise<SealedRecord> {
  const key = await deviceKey(db);
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
  const data = await subtle().encrypt(
    { name: 'AES-GCM', iv, additionalData: additionalData(name, boundTo) },
    key,
    encoder.encode(JSON.stringify(value)),
  );
  return boundTo === undefined ? { iv, data } : { iv, data, boundTo };
}

function bindingOf(record: unknown): string | undefined {
  const boundTo = record && typeof record === 'object' ? (record as SealedRecord).boundTo : undefined;
  return typeof boundTo === 'string' ? boundTo : undefined;
}

async function unseal(db: IDBDatabase, name: string, record: unknown): Promise<unknown> {
  if (!record || typeof record !== 'object') return null;
  const { iv, data } = record as Partial<SealedRecord>;
  if (!iv || !ArrayBuffer.isView(iv) || iv.byteLength !== 12 || !data) return null;
  const ivBytes = new Uint8Array(iv.buffer.slice(iv.byteOffset, iv.byteOffset + iv.byteLength) as ArrayBuffer);
  const key = await deviceKey(db);
  const plain = await subtle().decrypt(
    { name: 'AES-GCM', iv: ivBytes, additionalData: additionalData(name, bindingOf(record)) },
    key,
    data,
  );
  return JSON.parse(new TextDecoder().decode(plain));
}

async function readRecord(db: IDBDatabase, name: string): Promise<unknown> {
  const tx = db.transaction(VAULT_STORE, 'readonly');
  return request(tx.objectStore(VAULT_STORE).get(name));
}

async function persist(name: string, value: unknown, boundTo: string | undefined): Promise<void> {
  const db = await openVault();
  if (!db) return;
  if (value === null || value === undefined) {
    const tx = db.transaction(VAULT_STORE, 'readwrite');
    tx.objectStore(VAULT_STORE).delete(name);
    await committed(tx);
    return;
  }
  const sealed = await seal(db, name, value, boundTo);
  const tx = db.transaction(VAULT_STORE, 'readwrite');
  tx.objectStore(VAULT_STORE).put(sealed, name);
  await committed(tx);
}

function enqueueWrite(name: string, value: unknown, boundTo?: string): Promise<void> {
  const previous = writeQueues.get(name) ?? Promise.resolve();
  const next = previous
    .then(() => persist(name, value, boundTo))
    .then(
      () => {
        failedWrites.delete(name);
      },
      (error: unknown) => {
        // The memory value stays; the next write of this secret tries again.
        failedWrites.set(name, error);
        console.error('[SessionStore] Could not store a secret:', name, error instanceof Error ? error.message : error);
      },
    );
  writeQueues.set(name, next);
  void next.then(() => {
    if (writeQueues.get(name) === next) writeQueues.delete(name);
  });
  return next;
}

/**
 * Older builds kept these secrets in local storage as plain text. Such a record is moved into
 * the vault (unless the vault already holds a value) and removed once the sealed copy is stored.
 */
async function migrateLegacyRecord(name: string): Promise<void> {
  let text: string | null = null;
  try {
    text = localStorage.getItem(name);
  } catch {
    return;
  }
  if (text === null) return;
  let value: unknown = text;
  if (name === HOST_SESSIONS_SECRET) {
    try {
      value = JSON.parse(text);
    } catch {
      value = null;
    }
  }
  const usable = name === HOST_SESSIONS_SECRET ? !!value && typeof value === 'object' : text.trim() !== '';
  if (!memory.has(name) && usable) {
    memory.set(name, value);
    await enqueueWrite(name, value);
    const db = await openVault();
    if (!db) return;
    try {
      const sealed = await readRecord(db, name);
      if (!sealed) return; // not stored after all: keep the legacy copy rather than lose the session
    } catch {
      return;
    }
  }
  try {
    localStorage.removeItem(name);
  } catch {
    // ignored
  }
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Reads a record; when it is bound to another host than the page's, waits a little for the
 * record the other page is storing for this host (it switched host and is still writing), then
 * gives up: a secret bound elsewhere reads as absent.
 */
async function readForHost(db: IDBDatabase, name: string, apiBase: string | undefined): Promise<unknown> {
  const until = Date.now() + BOUND_RECORD_WAIT_MS;
  for (;;) {
    const record = await readRecord(db, name);
    const boundTo = bindingOf(record);
    if (apiBase === undefined || boundTo === undefined || boundTo === apiBase) return record;
    if (Date.now() >= until) return null;
    await pause(BOUND_RECORD_POLL_MS);
  }
}

/**
 * Opens the vault and unseals the secrets into memory. Resolves when every secret is settled.
 * `apiBase` is the host the page starts on: a secret bound to another host is not loaded.
 */
export async function loadSessionStore(apiBase?: string): Promise<void> {
  const db = await openVault();
  if (db) {
    await Promise.all(
      SESSION_SECRETS.map(async (name) => {
        try {
          const record = await readForHost(db, name, apiBase);
          if (record === undefined || record === null) return;
          const value = await unseal(db, name, record);
          if (value !== null && value !== undefined && !memory.has(name)) {
            memory.set(name, value);
            const boundTo = bindingOf(record);
            if (boundTo !== undefined) bindings.set(name, boundTo);
          }
        } catch {
          // A record that does not decrypt or parse reads as absent.
        }
      }),
    );
  }
  await Promise.all(SESSION_SECRETS.map((name) => migrateLegacyRecord(name)));
}

export function readSessionSecret<T = unknown>(name: string): T | null {
  const value = memory.get(name);
  return value === undefined ? null : (value as T);
}

/** The API base a secret was stored for, when it was stored for one. */
export function sessionSecretBinding(name: string): string | null {
  return memory.has(name) ? (bindings.get(name) ?? null) : null;
}

/**
 * Sets the memory copy at once, then seals and stores (or deletes) the record in order.
 * `boundTo` names the API base a secret belongs to (the sign-in token's host).
 */
export function writeSessionSecret(name: string, value: unknown, boundTo?: string): void {
  if (value === null || value === undefined) {
    memory.delete(name);
    bindings.delete(name);
  } else {
    memory.set(name, value);
    if (boundTo === undefined) bindings.delete(name);
    else bindings.set(name, boundTo);
  }
  void enqueueWrite(name, value, boundTo);
}

/**
 * Resolves once every write queued so far has committed (used before a reload); rejects when
 * the last write of a secret failed, so that a reload cannot bring back what was to be removed.
 */
export async function flushSessionStore(): Promise<void> {
  while (writeQueues.size > 0) {
    await Promise.all([...writeQueues.values()]);
  }
  const failed = [...failedWrites.entries()];
  if (failed.length > 0) {
    const [name, error] = failed[0];
    const message = error && typeof error === 'object' ? (error as { message?: unknown }).message : undefined;
    const reason = typeof message === 'string' && message ? message : String(error);
    throw new Error(`The session store could not save ${name}: ${reason}`);
  }
}

let tokenHost: (() => string) | null = null;

/** Server access names the page's API base, so a token stored for another host is never read. */
export function bindTokenReadsTo(currentApiBase: () => string): void {
  tokenHost = currentApiBase;
}

/** The sign-in token of the page's host, or null (also when it was stored for another host). */
export function getRawToken(): string | null {
  const token = readSessionSecret<unknown>(AUTH_TOKEN_SECRET);
  if (typeof token !== 'string' || !token) return null;
  const boundTo = sessionSecretBinding(AUTH_TOKEN_SECRET);
  if (boundTo !== null && tokenHost !== null && boundTo !== tokenHost()) return null;
  return token;
}

export function getTokenPayload(): TokenClaims | null {
  const token = getRawToken();
  return token ? decodeTokenClaims(token) : null;
}
