// The session store: sign-in tokens, the host-session table and the media ticket. They are
// secrets, so they are sealed with AES-GCM under a device key that the page cannot export and
// kept in IndexedDB; every read after `loadSessionStore` comes from the in-memory copy.

import { decodeTokenClaims, type TokenClaims } from './jwt';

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
}

const memory = new Map<string, unknown>();
const writeQueues = new Map<string, Promise<void>>();
let databasePromise: Promise<IDBDatabase | null> | null = null;
let deviceKeyPromise: Promise<CryptoKey> | null = null;

function subtle(): SubtleCrypto {
  const value = globalThis.crypto?.subtle;
  if (!value) throw new Error('Web Crypto is not available');
  return value;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('IndexedDB request failed'));
  });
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

async function seal(db: IDBDatabase, name: string, value: unknown): Promise<SealedRecord> {
  const key = await deviceKey(db);
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
  const data = await subtle().encrypt(
    { name: 'AES-GCM', iv, additionalData: encoder.encode(name) },
    key,
    encoder.encode(JSON.stringify(value)),
  );
  return { iv, data };
}

async function unseal(db: IDBDatabase, name: string, record: unknown): Promise<unknown> {
  if (!record || typeof record !== 'object') return null;
  const { iv, data } = record as Partial<SealedRecord>;
  if (!iv || !ArrayBuffer.isView(iv) || iv.byteLength !== 12 || !data) return null;
  const ivBytes = new Uint8Array(iv.buffer.slice(iv.byteOffset, iv.byteOffset + iv.byteLength) as ArrayBuffer);
  const key = await deviceKey(db);
  const plain = await subtle().decrypt({ name: 'AES-GCM', iv: ivBytes, additionalData: encoder.encode(name) }, key, data);
  return JSON.parse(new TextDecoder().decode(plain));
}

async function readRecord(db: IDBDatabase, name: string): Promise<unknown> {
  const tx = db.transaction(VAULT_STORE, 'readonly');
  return request(tx.objectStore(VAULT_STORE).get(name));
}

async function persist(name: string, value: unknown): Promise<void> {
  const db = await openVault();
  if (!db) return;
  if (value === null || value === undefined) {
    const tx = db.transaction(VAULT_STORE, 'readwrite');
    await request(tx.objectStore(VAULT_STORE).delete(name));
    return;
  }
  const sealed = await seal(db, name, value);
  const tx = db.transaction(VAULT_STORE, 'readwrite');
  await request(tx.objectStore(VAULT_STORE).put(sealed, name));
}

function enqueueWrite(name: string, value: unknown): Promise<void> {
  const previous = writeQueues.get(name) ?? Promise.resolve();
  const next = previous
    .then(() => persist(name, value))
    .catch((error: unknown) => {
      // The memory value stays; the next write of this secret tries again.
      console.error('[SessionStore] Could not store a secret:', name, error instanceof Error ? error.message : error);
    });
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

/** Opens the vault and unseals the secrets into memory. Resolves when every secret is settled. */
export async function loadSessionStore(): Promise<void> {
  const db = await openVault();
  if (db) {
    await Promise.all(
      SESSION_SECRETS.map(async (name) => {
        try {
          const record = await readRecord(db, name);
          if (record === undefined || record === null) return;
          const value = await unseal(db, name, record);
          if (value !== null && value !== undefined && !memory.has(name)) memory.set(name, value);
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

/** Sets the memory copy at once, then seals and stores (or deletes) the record in order. */
export function writeSessionSecret(name: string, value: unknown): void {
  if (value === null || value === undefined) memory.delete(name);
  else memory.set(name, value);
  void enqueueWrite(name, value);
}

/** Resolves once every write queued so far has settled (used before a reload). */
export async function flushSessionStore(): Promise<void> {
  while (writeQueues.size > 0) {
    await Promise.all([...writeQueues.values()]);
  }
}

export function getRawToken(): string | null {
  const token = readSessionSecret<unknown>(AUTH_TOKEN_SECRET);
  return typeof token === 'string' && token ? token : null;
}

export function getTokenPayload(): TokenClaims | null {
  const token = getRawToken();
  return token ? decodeTokenClaims(token) : null;
}
