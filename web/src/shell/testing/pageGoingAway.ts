// What a page going away (a reload) does to its IndexedDB work, for unit tests over
// fake-indexeddb: the engine aborts every transaction the page began and did not commit, and no
// transaction begins afterwards.
import { IDBDatabase as FakeDatabase, IDBTransaction as FakeTransaction } from 'fake-indexeddb';
import { vi } from 'vitest';

/**
 * Runs the page's last task (`last`, e.g. dispatching `pagehide`) and the microtasks it queues,
 * then takes the page away. `vi.restoreAllMocks()` brings the next page.
 */
export async function goAway(last: () => void): Promise<void> {
  const begun: IDBTransaction[] = [];
  const committed = new Set<IDBTransaction>();
  const transaction = FakeDatabase.prototype.transaction;
  const commit = FakeTransaction.prototype.commit;
  const beginning = vi.spyOn(FakeDatabase.prototype, 'transaction').mockImplementation(function (this: IDBDatabase, ...args) {
    const tx = transaction.apply(this, args);
    begun.push(tx);
    return tx;
  });
  vi.spyOn(FakeTransaction.prototype, 'commit').mockImplementation(function (this: IDBTransaction) {
    committed.add(this);
    commit.call(this);
  });
  last();
  // The engine runs the task's microtasks before the page goes; fake-indexeddb's own work waits
  // for a later task, so nothing commits here unless asked to.
  for (let turn = 0; turn < 5; turn++) await Promise.resolve();
  for (const tx of begun) {
    if (committed.has(tx)) continue;
    try {
      tx.abort();
    } catch {
      // already finished
    }
  }
  beginning.mockImplementation(() => {
    throw new DOMException('the page is gone', 'InvalidStateError');
  });
}
