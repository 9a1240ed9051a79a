import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';

type Store = typeof import('./sessionStore');

async function freshStore(): Promise<Store> {
  vi.resetModules();
  return import('./sessionStore');
}

function idb<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function openRaw(): Promise<IDBDatabase> {
  const req = indexedDB.open('TuvimoSessionVault', 1);
  req.onupgradeneeded = () => req.result.createObjectStore('secrets');
  return idb(req);
}

async function rawGet(name: string): Promise<unknown> {
  const db = await openRaw();
  try {
    return await idb(db.transaction('secrets', 'readonly').objectStore('secrets').get(name));
  } finally {
    db.close();
  }
}

async function rawPut(name: string, value: unknown): Promise<void> {
  const db = await openRaw();
  try {
    await idb(db.transaction('secrets', 'readwrite').objectStore('secrets').put(value, name));
  } finally {
    db.close();
  }
}

async function rawDelete(name: string): Promise<void> {
  const db = await openRaw();
  try {
    await idb(db.transaction('secrets', 'readwrite').objectStore('secrets').delete(name));
  } finally {
    db.close();
  }
}

const TOKEN = 'eyJhbGciOiJIUzI1NiJ9.eyJ1c2VySWQiOjcsImVtYWlsIjoiYUBiLmMifQ.signature-part';

function bytesContain(haystack: Uint8Array, needle: string): boolean {
  const text = new TextDecoder('latin1').decode(haystack);
  return text.includes(needle) || text.includes('signature-part');
}

describe('session vault', () => {
  beforeEach(() => {
    globalThis.indexedDB = new IDBFactory();
    localStorage.clear();
  });

  it('seals each write under a fresh IV and never stores the token in clear', async () => {
    const store = await freshStore();
    await store.loadSessionStore();
    store.writeSessionSecret('auth_token', TOKEN);
    await store.flushSessionStore();
    const first = (await rawGet('auth_token')) as { iv: Uint8Array; data: ArrayBuffer };
    expect(first.iv.byteLength).toBe(12);
    expect(bytesContain(new Uint8Array(first.data), TOKEN)).toBe(false);
    expect(JSON.stringify(first)).not.toContain('signature-part');

    store.writeSessionSecret('auth_token', TOKEN);
    await store.flushSessionStore();
    const second = (await rawGet('auth_token')) as { iv: Uint8Array; data: ArrayBuffer };
    expect(Array.from(second.iv)).not.toEqual(Array.from(first.iv));

    const key = (await rawGet('device-key')) as CryptoKey;
    expect(key.extractable).toBe(false);
    expect(key.usages.sort()).toEqual(['decrypt', 'encrypt']);
    expect(localStorage.length).toBe(0);
  });

  it('restores secrets after a reload and deletes a secret set to nothing', async () => {
    let store = await freshStore();
    await store.loadSessionStore();
    store.writeSessionSecret('auth_token', TOKEN);
    store.writeSessionSecret('tuvimo.hostSessions', { 'https://a.example': 'tok-a' });
    store.writeSessionSecret('tuvimo_media_ticket', 'ticket');
    await store.flushSessionStore();

    store = await freshStore();
    expect(store.getRawToken()).toBeNull();
    await store.loadSessionStore();
    expect(store.getRawToken()).toBe(TOKEN);
    expect(store.readSessionSecret('tuvimo.hostSessions')).toEqual({ 'https://a.example': 'tok-a' });
    expect(store.getTokenPayload()).toEqual({ userId: 7, email: 'a@b.c' });

    store.writeSessionSecret('tuvimo_media_ticket', null);
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBeNull();
    await store.flushSessionStore();
    expect(await rawGet('tuvimo_media_ticket')).toBeUndefined();
  });

  it('applies writes of one secret in order, so the last write wins in the vault', async () => {
    let store = await freshStore();
    await store.loadSessionStore();
    store.writeSessionSecret('auth_token', 'one');
    store.writeSessionSecret('auth_token', null);
    store.writeSessionSecret('auth_token', 'three');
    await store.flushSessionStore();
    store = await freshStore();
    await store.loadSessionStore();
    expect(store.getRawToken()).toBe('three');
  });

  it('reads unreadable records as absent and keeps the others', async () => {
    let store = await freshStore();
    await store.loadSessionStore();
    store.writeSessionSecret('auth_token', TOKEN);
    store.writeSessionSecret('tuvimo_media_ticket', 'ticket');
    await store.flushSessionStore();
    const sealedToken = await rawGet('auth_token');

    // Garbage ciphertext, a wrong-length IV, and a record moved under another name.
    await rawPut('auth_token', { iv: new Uint8Array(12), data: new Uint8Array([1, 2, 3]).buffer });
    await rawPut('tuvimo.hostSessions', { iv: new Uint8Array(3), data: new ArrayBuffer(20) });
    store = await freshStore();
    await store.loadSessionStore();
    expect(store.getRawToken()).toBeNull();
    expect(store.readSessionSecret('tuvimo.hostSessions')).toBeNull();
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBe('ticket');

    await rawPut('tuvimo_media_ticket', sealedToken);
    store = await freshStore();
    await store.loadSessionStore();
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBeNull();
  });

  it('treats secrets as absent when the device key is gone, and makes a new key', async () => {
    let store = await freshStore();
    await store.loadSessionStore();
    store.writeSessionSecret('auth_token', TOKEN);
    await store.flushSessionStore();
    const oldKey = await rawGet('device-key');
    await rawDelete('device-key');

    store = await freshStore();
    await store.loadSessionStore();
    expect(store.getRawToken()).toBeNull();
    store.writeSessionSecret('auth_token', 'new-token');
    await store.flushSessionStore();
    const newKey = await rawGet('device-key');
    expect(newKey).toBeTruthy();
    expect(newKey).not.toBe(oldKey);
    store = await freshStore();
    await store.loadSessionStore();
    expect(store.getRawToken()).toBe('new-token');
  });

  it('keeps values in memory when IndexedDB is unavailable', async () => {
    // @ts-expect-error removing the platform object on purpose
    delete globalThis.indexedDB;
    const store = await freshStore();
    await expect(store.loadSessionStore()).resolves.toBeUndefined();
    store.writeSessionSecret('auth_token', TOKEN);
    await store.flushSessionStore();
    expect(store.getRawToken()).toBe(TOKEN);
  });

  describe('a token stored for one host', () => {
    it('is not loaded by a page that starts on another host, nor moved there by editing the record', async () => {
      let store = await freshStore();
      await store.loadSessionStore('https://a.example');
      store.writeSessionSecret('auth_token', TOKEN, 'https://a.example');
      await store.flushSessionStore();
      const sealed = (await rawGet('auth_token')) as { boundTo: string };
      expect(sealed.boundTo).toBe('https://a.example');

      store = await freshStore();
      await store.loadSessionStore('https://a.example');
      expect(store.getRawToken()).toBe(TOKEN);

      store = await freshStore();
      await store.loadSessionStore('https://b.example');
      expect(store.getRawToken()).toBeNull();

      // The binding is authenticated: a record relabelled for b does not open.
      await rawPut('auth_token', { ...sealed, boundTo: 'https://b.example' });
      store = await freshStore();
      await store.loadSessionStore('https://b.example');
      expect(store.getRawToken()).toBeNull();
    });

    it('waits briefly for the token another page is storing for the host it switched to', async () => {
      let store = await freshStore();
      await store.loadSessionStore('https://a.example');
      store.writeSessionSecret('auth_token', 'token-a', 'https://a.example');
      await store.flushSessionStore();

      const reader = await freshStore();
      const loading = reader.loadSessionStore('https://b.example');
      await new Promise((resolve) => setTimeout(resolve, 120));
      store.writeSessionSecret('auth_token', 'token-b', 'https://b.example');
      await store.flushSessionStore();
      await loading;
      expect(reader.getRawToken()).toBe('token-b');
    });

    it('reads as absent while the page has another host selected', async () => {
      const store = await freshStore();
      let base = 'https://a.example';
      store.bindTokenReadsTo(() => base);
      store.writeSessionSecret('auth_token', TOKEN, 'https://a.example');
      expect(store.getRawToken()).toBe(TOKEN);
      base = 'https://b.example';
      expect(store.getRawToken()).toBeNull();
      store.writeSessionSecret('auth_token', 'legacy-unbound');
      expect(store.getRawToken()).toBe('legacy-unbound');
    });
  });

  it('reports a deletion that did not commit instead of resolving the flush', async () => {
    const store = await freshStore();
    await store.loadSessionStore();
    store.writeSessionSecret('auth_token', TOKEN);
    await store.flushSessionStore();
    const original = IDBObjectStore.prototype.delete;
    IDBObjectStore.prototype.delete = function () {
      throw new DOMException('The disk is full', 'QuotaExceededError');
    };
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      store.writeSessionSecret('auth_token', null);
      await expect(store.flushSessionStore()).rejects.toThrow('The session store could not save auth_token: The disk is full');
    } finally {
      IDBObjectStore.prototype.delete = original;
      quiet.mockRestore();
    }
    expect(await rawGet('auth_token')).toBeTruthy();
    store.writeSessionSecret('auth_token', null);
    await expect(store.flushSessionStore()).resolves.toBeUndefined();
    expect(await rawGet('auth_token')).toBeUndefined();
  });

  describe('plain-text records left in local storage by older builds', () => {
    it('moves them into the vault and removes them', async () => {
      localStorage.setItem('auth_token', TOKEN);
      localStorage.setItem('tuvimo.hostSessions', JSON.stringify({ 'https://a.example': 'tok-a' }));
      let store = await freshStore();
      await store.loadSessionStore();
      expect(store.getRawToken()).toBe(TOKEN);
      expect(localStorage.getItem('auth_token')).toBeNull();
      expect(localStorage.getItem('tuvimo.hostSessions')).toBeNull();
      store = await freshStore();
      await store.loadSessionStore();
      expect(store.getRawToken()).toBe(TOKEN);
      expect(store.readSessionSecret('tuvimo.hostSessions')).toEqual({ 'https://a.example': 'tok-a' });
    });

    it('lets the sealed value win and still removes the plain copy', async () => {
      let store = await freshStore();
      await store.loadSessionStore();
      store.writeSessionSecret('auth_token', 'sealed');
      await store.flushSessionStore();
      localStorage.setItem('auth_token', 'stale-plain');
      store = await freshStore();
      await store.loadSessionStore();
      expect(store.getRawToken()).toBe('sealed');
      expect(localStorage.getItem('auth_token')).toBeNull();
    });

    it('keeps the plain copy when the vault cannot store it', async () => {
      // @ts-expect-error removing the platform object on purpose
      delete globalThis.indexedDB;
      localStorage.setItem('auth_token', TOKEN);
      const store = await freshStore();
      await store.loadSessionStore();
      expect(store.getRawToken()).toBe(TOKEN);
      expect(localStorage.getItem('auth_token')).toBe(TOKEN);
    });
  });
});
