import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeJwt, selectHost } from '../api/testing';

type Module = typeof import('./sshCredentials');
type Vault = typeof import('../api/sessionStore');

async function fresh(): Promise<{ creds: Module; vault: Vault }> {
  vi.resetModules();
  return { creds: await import('./sshCredentials'), vault: await import('../api/sessionStore') };
}

function idb<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function rawRecords(): Promise<Map<string, unknown>> {
  const req = indexedDB.open('TuvimoSshCredentials', 1);
  req.onupgradeneeded = () => req.result.createObjectStore('credentials');
  const db = await idb(req);
  try {
    const store = db.transaction('credentials', 'readonly').objectStore('credentials');
    const keys = (await idb(store.getAllKeys())) as string[];
    const values = await idb(store.getAll());
    return new Map(keys.map((k, i) => [k, values[i]]));
  } finally {
    db.close();
  }
}

const address = { sshHost: ' Host.Example.COM ', sshPort: '2222', sshUser: ' ' };

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  selectHost('https://home.example.com');
});

describe('remembered SSH passwords', () => {
  it('keys records by host, user and login, with "root" and port 22 as defaults', async () => {
    const { creds, vault } = await fresh();
    expect(creds.credentialKey(address)).toBe(JSON.stringify(['https://home.example.com', 'anonymous', 'host.example.com', 2222, 'root']));
    vault.writeSessionSecret('auth_token', makeJwt({ userId: 42 }));
    expect(creds.credentialKey({ sshHost: 'h', sshPort: 'x' })).toBe(JSON.stringify(['https://home.example.com', 42, 'h', 22, 'root']));
  });

  it('stores only the sealed form and reads it back', async () => {
    const { creds } = await fresh();
    await creds.savePassword(address, 'hunter2-пароль');
    expect(await creds.readSavedPassword({ sshHost: 'host.example.com', sshPort: 2222, sshUser: 'root' })).toBe('hunter2-пароль');
    const records = await rawRecords();
    const key = creds.credentialKey(address);
    const sealed = records.get(key) as { iv: Uint8Array; data: ArrayBuffer };
    expect(sealed.iv.byteLength).toBe(12);
    const bytes = new Uint8Array(sealed.data);
    expect(new TextDecoder().decode(bytes)).not.toContain('hunter2');
    expect(bytes.byteLength).toBe(new TextEncoder().encode('hunter2-пароль').byteLength + 16);
    const deviceKey = records.get('device-key') as CryptoKey;
    expect(deviceKey.extractable).toBe(false);
    expect(deviceKey.usages.sort()).toEqual(['decrypt', 'encrypt']);

    // A fresh IV each write.
    await creds.savePassword(address, 'hunter2-пароль');
    expect(((await rawRecords()).get(key) as { iv: Uint8Array }).iv).not.toEqual(sealed.iv);
  });

  it('reads nothing for another host, another account, a moved record or a lost key', async () => {
    const { creds, vault } = await fresh();
    await creds.savePassword(address, 'pw');
    selectHost('https://other.example.com');
    expect(await creds.readSavedPassword(address)).toBeNull();
    selectHost('https://home.example.com');
    vault.writeSessionSecret('auth_token', makeJwt({ userId: 7 }));
    expect(await creds.readSavedPassword(address)).toBeNull();
    vault.writeSessionSecret('auth_token', null);

    // The key text is authenticated: a record copied under another key does not open.
    const records = await rawRecords();
    const req = indexedDB.open('TuvimoSshCredentials', 1);
    const db = await idb(req);
    const moved = { sshHost: 'elsewhere', sshPort: 22, sshUser: 'root' };
    await idb(db.transaction('credentials', 'readwrite').objectStore('credentials').put(records.get(creds.credentialKey(address)), creds.credentialKey(moved)));
    await idb(db.transaction('credentials', 'readwrite').objectStore('credentials').delete('device-key'));
    db.close();
    expect(await creds.readSavedPassword(moved)).toBeNull();

    // Without the device key (a new page makes a new one), the old record reads as absent.
    const again = await fresh();
    expect(await again.creds.readSavedPassword(address)).toBeNull();
  });

  it('applies writes of one login in order and deletes on request', async () => {
    const { creds } = await fresh();
    const writes = [creds.savePassword(address, 'one'), creds.savePassword(address, 'two'), creds.deletePassword(address), creds.savePassword(address, 'three')];
    await Promise.all(writes);
    expect(await creds.readSavedPassword(address)).toBe('three');
    await creds.rememberPassword(address, 'x', false);
    expect(await creds.readSavedPassword(address)).toBeNull();
    expect([...(await rawRecords()).keys()]).toEqual(['device-key']);
  });

  it('closes and reopens when another page upgrades the database', async () => {
    const { creds } = await fresh();
    await creds.savePassword(address, 'pw');
    const upgrade = indexedDB.open('TuvimoSshCredentials', 2);
    const db = await idb(upgrade);
    db.close();
    // The page's own version is older now: opening fails, and reading gives nothing.
    expect(await creds.readSavedPassword(address)).toBeNull();
  });
});
