// Remembered SSH passwords of provisioned servers, sealed in IndexedDB (`TuvimoSshCredentials`).
// A password is only ever kept sealed: a record holds the IV and the AES-GCM output, never text.

import { getApiUrl } from '../api/addresses';
import { getTokenPayload } from '../api/sessionStore';
import { idbRequest, obtainDeviceKey, sealText, unsealText } from './sealing';

export const CREDENTIALS_DB_NAME = 'TuvimoSshCredentials';
export const CREDENTIALS_STORE = 'credentials';
const DEVICE_KEY_RECORD = 'device-key';
export const CREDENTIAL_STORAGE_BLOCKED = 'Credential storage is blocked';

/** Anything that names an SSH login: a form, a job. */
export interface SshAddress {
  sshHost?: unknown;
  sshPort?: unknown;
  sshUser?: unknown;
}

function portNumber(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim());
  return Number.isInteger(n) && n >= 1 && n <= 65535 ? n : 22;
}

/** The record key: current API base, the signed-in user, host, port and user of the login. */
export function credentialKey(address: SshAddress): string {
  const payload = getTokenPayload();
  const userId = payload?.userId ?? 'anonymous';
  const host = String(address.sshHost ?? '').trim().toLowerCase();
  const user = String(address.sshUser ?? '').trim() || 'root';
  return JSON.stringify([getApiUrl(), userId === null || userId === undefined || userId === '' ? 'anonymous' : userId, host, portNumber(address.sshPort), user]);
}

let databasePromise: Promise<IDBDatabase> | null = null;
let deviceKeyPromise: Promise<CryptoKey> | null = null;
const queues = new Map<string, Promise<void>>();

function forgetDatabase(): void {
  databasePromise = null;
  deviceKeyPromise = null;
}

function openDatabase(): Promise<IDBDatabase> {
  if (!databasePromise) {
    const opening = new Promise<IDBDatabase>((resolve, reject) => {
      const factory = globalThis.indexedDB;
      if (!factory) {
        reject(new Error('IndexedDB is not available'));
        return;
      }
      const req = factory.open(CREDENTIALS_DB_NAME, 1);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(CREDENTIALS_STORE)) req.result.createObjectStore(CREDENTIALS_STORE);
      };
      req.onsuccess = () => {
        const db = req.result;
        // Another page upgrades the database: let it, and open afresh next time.
        db.onversionchange = () => {
          db.close();
          forgetDatabase();
        };
        resolve(db);
      };
      req.onerror = () => reject(req.error ?? new Error('Could not open the credential storage'));
      req.onblocked = () => reject(new Error(CREDENTIAL_STORAGE_BLOCKED));
    });
    databasePromise = opening;
    opening.catch(() => {
      if (databasePromise === opening) databasePromise = null;
    });
  }
  return databasePromise;
}

function deviceKey(db: IDBDatabase): Promise<CryptoKey> {
  if (!deviceKeyPromise) {
    const obtaining = obtainDeviceKey(db, CREDENTIALS_STORE, DEVICE_KEY_RECORD);
    deviceKeyPromise = obtaining;
    // A failure is not kept: the next use tries again.
    obtaining.catch(() => {
      if (deviceKeyPromise === obtaining) deviceKeyPromise = null;
    });
  }
  return deviceKeyPromise;
}

/** Writes of one record run one after the other. */
function enqueue(key: string, work: () => Promise<void>): Promise<void> {
  const previous = queues.get(key) ?? Promise.resolve();
  const next = previous.catch(() => undefined).then(work);
  queues.set(key, next);
  void next
    .catch(() => undefined)
    .then(() => {
      if (queues.get(key) === next) queues.delete(key);
    });
  return next;
}

/** The remembered password of a login, or null (also on any failure). */
export async function readSavedPassword(address: SshAddress): Promise<string | null> {
  const key = credentialKey(address);
  try {
    await queues.get(key)?.catch(() => undefined);
    const db = await openDatabase();
    const record = await idbRequest(db.transaction(CREDENTIALS_STORE, 'readonly').objectStore(CREDENTIALS_STORE).get(key));
    if (record === undefined || record === null) return null;
    return await unsealText(await deviceKey(db), record, key);
  } catch {
    return null;
  }
}

/** Seals and stores a password; rejects when it could not be stored. */
export function savePassword(address: SshAddress, password: string): Promise<void> {
  const key = credentialKey(address);
  return enqueue(key, async () => {
    const db = await openDatabase();
    const sealed = await sealText(await deviceKey(db), password, key);
    await idbRequest(db.transaction(CREDENTIALS_STORE, 'readwrite').objectStore(CREDENTIALS_STORE).put(sealed, key));
  });
}

export function deletePassword(address: SshAddress): Promise<void> {
  const key = credentialKey(address);
  return enqueue(key, async () => {
    const db = await openDatabase();
    await idbRequest(db.transaction(CREDENTIALS_STORE, 'readwrite').objectStore(CREDENTIALS_STORE).delete(key));
  });
}

/** Stores or deletes by the remember flag. */
export function rememberPassword(address: SshAddress, password: string, remember: boolean): Promise<void> {
  return remember && password ? savePassword(address, password) : deletePassword(address);
}
