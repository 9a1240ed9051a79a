import { IDBDatabase, IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SESSION_SECRETS } from '../api/sessionStore';
import { goAway } from '../testing/pageGoingAway';
import { MIRROR_DB_NAME, STAMP_KEY, UNMIRRORED_KEYS, startStorageMirror, type StorageMirror } from './storageMirror';

let factory: IDBFactory;
let running: StorageMirror | null = null;

async function start(decides = true): Promise<StorageMirror> {
  running = await startStorageMirror({ storage: localStorage, indexedDB: factory, decides });
  return running;
}

/** The session ends: its writes are in the copy and the Storage methods are the engine's again. */
async function stop(): Promise<void> {
  await running!.flushed();
  running!.uninstall();
  running = null;
}

function entries(): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i)!;
    out[key] = localStorage.getItem(key)!;
  }
  return out;
}

function replaceStore(contents: Record<string, string>): void {
  localStorage.clear();
  for (const [key, value] of Object.entries(contents)) localStorage.setItem(key, value);
}

async function readCopy(): Promise<{ stamp: unknown; items: Record<string, string> }> {
  const db = await new Promise<globalThis.IDBDatabase>((resolve, reject) => {
    const open = factory.open(MIRROR_DB_NAME);
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const tx = db.transaction(['items', 'meta']);
  const get = <T,>(req: IDBRequest<T>) => new Promise<T>((resolve) => (req.onsuccess = () => resolve(req.result)));
  const [keys, values, stamp] = await Promise.all([
    get(tx.objectStore('items').getAllKeys()),
    get(tx.objectStore('items').getAll()),
    get(tx.objectStore('meta').get('stamp')),
  ]);
  db.close();
  return { stamp, items: Object.fromEntries(keys.map((k, i) => [String(k), String(values[i])])) };
}

beforeEach(() => {
  factory = new IDBFactory();
  localStorage.clear();
  sessionStorage.clear();
});

afterEach(() => {
  running?.uninstall();
  running = null;
  vi.restoreAllMocks();
});

describe('the start of the main window', () => {
  it('seeds a new copy from local storage, leaving the vault secrets out', async () => {
    replaceStore({ 'tuvimo_settings': '{"theme":"dark"}', auth_token: 'legacy-token' });
    const mirror = await start();
    expect(mirror.decision.kind).toBe('seed');
    await stop();
    const copy = await readCopy();
    expect(copy.items).toEqual({ 'tuvimo_settings': '{"theme":"dark"}' });
    expect(copy.stamp).toBe(localStorage.getItem(STAMP_KEY));
    expect(entries()).toMatchObject({ auth_token: 'legacy-token' });
  });

  // Each case: a session left the copy and local storage in line (a=1, b=1, auth_token); the next
  // one changes them; then `between` does to local storage what the engine did before the restart.
  const earlier = { a: '1', b: '1', auth_token: 'legacy-token' };
  let midSession: Record<string, string> = {};
  const cases: Array<{
    name: string;
    session: () => void;
    between: (left: Record<string, string>, previous: Record<string, string>) => Record<string, string>;
    kind: string;
    expected: Record<string, string>;
  }> = [
    {
      name: 'local storage as the last session left it (equal stamps)',
      session: () => localStorage.setItem('a', '2'),
      between: (left) => left,
      kind: 'current',
      expected: { a: '2', b: '1', auth_token: 'legacy-token' },
    },
    {
      name: 'an unbound store that starts empty (no stamp)',
      session: () => localStorage.setItem('a', '2'),
      between: () => ({}),
      kind: 'restore',
      expected: { a: '2', b: '1' },
    },
    {
      name: "a store that missed the last session's writes (an older stamp), a removed key included",
      session: () => {
        localStorage.setItem('a', '2');
        localStorage.removeItem('b');
        localStorage.setItem('c', '1');
      },
      between: (_left, previous) => previous,
      kind: 'restore',
      expected: { a: '2', c: '1', auth_token: 'legacy-token' },
    },
    {
      // The engine stops writing local storage to disk a few seconds into a session; killed
      // then, the store holds this session's stamp and only its early writes.
      name: 'a store the engine stopped writing mid-session (the same session, fewer writes)',
      session: () => {
        localStorage.setItem('a', '2');
        midSession = entries();
        localStorage.setItem('c', '1');
        localStorage.removeItem('b');
        localStorage.setItem('a', '3');
      },
      between: () => midSession,
      kind: 'restore',
      expected: { a: '3', c: '1', auth_token: 'legacy-token' },
    },
    {
      name: 'a store that missed a clear()',
      session: () => {
        localStorage.clear();
        localStorage.setItem('c', '1');
      },
      between: (_left, previous) => previous,
      kind: 'restore',
      expected: { c: '1', auth_token: 'legacy-token' },
    },
  ];
  for (const { name, session, between, kind, expected } of cases) {
    it(name, async () => {
      replaceStore(earlier);
      await start();
      await stop();
      const previous = entries();
      await start();
      await running!.flushed();  // the session's writes come after its start is in the copy
      session();
      await stop();
      replaceStore(between(entries(), previous));

      const mirror = await start();
      expect(mirror.decision.kind).toBe(kind);
      const { [STAMP_KEY]: _stamp, ...rest } = entries();
      expect(rest).toEqual(expected);
      await stop();
      // A fresh stamp on both sides, and the copy equal to local storage without the secrets.
      const stamp = localStorage.getItem(STAMP_KEY);
      const copy = await readCopy();
      expect(copy.stamp).toBe(stamp);
      expect(stamp).not.toBe(previous[STAMP_KEY]);
      const { auth_token: _secret, ...mirrored } = expected;
      expect(copy.items).toEqual(mirrored);
    });
  }

  it('a restore cut short by a full store is finished at the next start', async () => {
    await start();
    localStorage.setItem('a', 'x'.repeat(3_000_000));
    await stop();
    replaceStore({ filler: 'y'.repeat(3_000_000) });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect((await start()).decision.kind).toBe('restore');
    await stop();
    expect(localStorage.getItem('a')).toBeNull();
    expect((await start()).decision.kind).toBe('restore');
    await stop();
    expect(localStorage.getItem('a')?.length).toBe(3_000_000);
    expect(localStorage.getItem('filler')).toBeNull();
  });

  it('brings the copy in line with a current local storage that changed behind it', async () => {
    replaceStore({ a: '1', b: '1' });
    await start();
    await stop();
    // Written while no copy was kept (the copy's transaction lost, or DevTools).
    localStorage.setItem('a', '2');
    localStorage.removeItem('b');
    expect((await start()).decision.kind).toBe('current');
    await stop();
    expect((await readCopy()).items).toEqual({ a: '2' });
  });
});

describe('the writes of a page', () => {
  it('reach the copy in order, one transaction per turn, local storage only', async () => {
    await start();
    await running!.flushed();
    const transaction = vi.spyOn(IDBDatabase.prototype, 'transaction');
    localStorage.setItem('a', '1');
    localStorage.setItem('a', '2');
    localStorage.setItem('b', '1');
    localStorage.removeItem('b');
    localStorage.setItem(STAMP_KEY, 'forged');
    localStorage.setItem('auth_token', 'legacy-token');
    sessionStorage.setItem('s', '1');
    await running!.flushed();
    expect(transaction).toHaveBeenCalledTimes(1);
    expect((await readCopy()).items).toEqual({ a: '2' });
    transaction.mockClear();
    localStorage.clear();
    localStorage.setItem('c', '1');
    await stop();
    expect(transaction).toHaveBeenCalledTimes(1);
    expect((await readCopy()).items).toEqual({ c: '1' });
  });

  it('a write local storage refuses leaves the copy as it was', async () => {
    await start();
    localStorage.setItem('a', '1');
    expect(() => localStorage.setItem('a', 'x'.repeat(6_000_000))).toThrow();
    await stop();
    expect(localStorage.getItem('a')).toBe('1');
    expect((await readCopy()).items).toEqual({ a: '1' });
  });

  it('a write made as the page goes away (a reload) is in the copy the next start restores from', async () => {
    replaceStore({ a: '1' });
    await start();
    await running!.flushed();
    await goAway(() => localStorage.setItem('a', '2'));
    running!.uninstall();
    running = null;
    vi.restoreAllMocks();
    replaceStore({}); // the engine binds the next page to no store
    const mirror = await start();
    expect(mirror.decision.kind).toBe('restore');
    expect(localStorage.getItem('a')).toBe('2');
  });
});

describe('the start of another window', () => {
  it("fills an empty store from the copy and leaves the main window's stamp alone", async () => {
    replaceStore({ a: '1' });
    await start();
    await stop();
    const stamped = entries();
    localStorage.clear();
    const mirror = await start(false);
    expect(mirror.decision.kind).toBe('filled');
    expect(entries()).toEqual({ a: '1' });
    await stop();
    expect((await readCopy()).stamp).toBe(stamped[STAMP_KEY]);
  });

  it('leaves a store with entries untouched and still mirrors its writes', async () => {
    replaceStore({ a: '1' });
    await start();
    await stop();
    localStorage.setItem('a', 'newer');
    const before = entries();
    expect((await start(false)).decision.kind).toBe('left');
    expect(entries()).toEqual(before);
    localStorage.setItem('b', '1');
    await stop();
    expect((await readCopy()).items).toEqual({ a: '1', b: '1' });
  });
});

it('leaves out exactly the secrets the session vault keeps', () => {
  expect([...UNMIRRORED_KEYS].sort()).toEqual([...SESSION_SECRETS].sort());
});

it('a copy that cannot be opened rejects with nothing installed', async () => {
  const setItem = Storage.prototype.setItem;
  const broken = { open: () => { throw new Error('no database'); } } as unknown as IDBFactory;
  await expect(startStorageMirror({ storage: localStorage, indexedDB: broken, decides: true })).rejects.toThrow('no database');
  expect(Storage.prototype.setItem).toBe(setItem);
});
