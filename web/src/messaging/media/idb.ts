// Small promise helpers over IndexedDB for the media caches.

export function idbRequest<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export function idbDone(tx: IDBTransaction): Promise<boolean> {
  return new Promise((resolve) => {
    tx.oncomplete = () => resolve(true);
    tx.onerror = () => resolve(false);
    tx.onabort = () => resolve(false);
  });
}

export interface OpenSpec {
  name: string;
  version: number;
  /** Text of the error when another tab blocks the upgrade. */
  blockedText: string;
  upgrade(db: IDBDatabase, oldVersion: number): void;
  /** Called when another tab upgrades: the connection is closed, the next use reopens. */
  onVersionChange(): void;
}

export function openDatabase(factory: IDBFactory, spec: OpenSpec): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(spec.name, spec.version);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = (event) => spec.upgrade(request.result, event.oldVersion);
    request.onblocked = () => reject(new Error(spec.blockedText));
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      db.onversionchange = () => {
        db.close();
        spec.onVersionChange();
      };
      resolve(db);
    };
  });
}

export function defaultIndexedDb(): IDBFactory | null {
  try {
    return typeof indexedDB === 'undefined' ? null : indexedDB;
  } catch {
    return null;
  }
}
