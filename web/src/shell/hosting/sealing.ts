// Sealing of local secrets: AES-GCM under a device key that the page cannot export, kept in
// IndexedDB beside the sealed records. A fresh 12-byte IV per write; the record's key text is the
// additional authenticated data, so a sealed value cannot be moved under another key.

export interface SealedRecord {
  iv: Uint8Array;
  data: ArrayBuffer;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function subtle(): SubtleCrypto {
  const value = globalThis.crypto?.subtle;
  if (!value) throw new Error('Web Crypto is not available');
  return value;
}

export function isCryptoKey(value: unknown): value is CryptoKey {
  return (
    !!value &&
    typeof value === 'object' &&
    typeof (value as CryptoKey).type === 'string' &&
    typeof (value as CryptoKey).algorithm === 'object'
  );
}

/**
 * The device key stored under `recordName` of `storeName`, created when missing. The fresh key is
 * generated before the transaction (a transaction cannot stay open across a crypto await); inside
 * one read-write transaction an existing key wins, so two pages always agree on one key.
 */
export async function obtainDeviceKey(db: IDBDatabase, storeName: string, recordName: string): Promise<CryptoKey> {
  const fresh = await subtle().generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  return new Promise<CryptoKey>((resolve, reject) => {
    const tx = db.transaction(storeName, 'readwrite');
    const store = tx.objectStore(storeName);
    let chosen: CryptoKey = fresh;
    const get = store.get(recordName);
    get.onsuccess = () => {
      if (isCryptoKey(get.result)) chosen = get.result;
      else store.put(fresh, recordName);
    };
    tx.oncomplete = () => resolve(chosen);
    tx.onerror = () => reject(tx.error ?? new Error('Could not store the device key'));
    tx.onabort = () => reject(tx.error ?? new Error('Could not store the device key'));
  });
}

export async function sealText(key: CryptoKey, plain: string, associated: string): Promise<SealedRecord> {
  const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
  const data = await subtle().encrypt({ name: 'AES-GCM', iv, additionalData: encoder.encode(associated) }, key, encoder.encode(plain));
  return { iv, data };
}

/** The plain text of a sealed record; throws when it is malformed or does not authenticate. */
export async function unsealText(key: CryptoKey, record: unknown, associated: string): Promise<string> {
  if (!record || typeof record !== 'object') throw new Error('Not a sealed record');
  const { iv, data } = record as Partial<SealedRecord>;
  if (!iv || !ArrayBuffer.isView(iv) || iv.byteLength !== 12 || !data) throw new Error('Not a sealed record');
  const ivBytes = new Uint8Array(iv.buffer.slice(iv.byteOffset, iv.byteOffset + iv.byteLength) as ArrayBuffer);
  const plain = await subtle().decrypt({ name: 'AES-GCM', iv: ivBytes, additionalData: encoder.encode(associated) }, key, data);
  return decoder.decode(plain);
}

export function idbRequest<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('IndexedDB request failed'));
  });
}
