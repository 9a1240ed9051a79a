// One open connection to a database of the protected conversations, reopened after another
// tab's upgrade closed it; a failed open is forgotten so that the next call tries again.
export function databaseOpener(name: string, version: number,
  upgrade: (db: IDBDatabase, oldVersion: number) => void): { open(): Promise<IDBDatabase>; close(): Promise<void> } {
  let opening: Promise<IDBDatabase> | null = null;
  return {
    open() {
      opening ??= new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open(name, version);
        request.onupgradeneeded = (event) => upgrade(request.result, event.oldVersion);
        request.onsuccess = () => {
          const db = request.result;
          db.onversionchange = () => {
            db.close();
            opening = null;
          };
          resolve(db);
        };
        request.onerror = () => reject(request.error);
        request.onblocked = () => reject(new Error('dm_storage_blocked'));
      }).catch((error) => {
        opening = null;
        throw error;
      });
      return opening;
    },
    async close() {
      const pending = opening;
      opening = null;
      (await pending?.catch(() => null))?.close();
    },
  };
}
