import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../shell/api/requestCore';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../shell/api/sessionStore';
import type { DmHandoff, DmIdentityEntry, DmRecoveryCertificate, DmRoster } from './dmEncryptionIdentity';

// A small identity server: one account, its roster, handoffs and the recovery generation.
const server = vi.hoisted(() => ({
  entry: null as unknown as DmIdentityEntry,
  generation: 0,
  recovery: null as DmRecoveryCertificate | null,
  calls: [] as string[],
  enabled: true,
  failNext: 0,
  onGet: null as null | (() => void),
  loseAnswer: false,
}));
const fakeApi = vi.hoisted(() => ({
  apiRequest: async (path: string, init: RequestInit = {}) => {
    const method = init.method ?? 'GET';
    server.calls.push(`${method} ${path}`);
    if (!server.enabled) throw new ApiError('Not found', 404);
    if (server.failNext > 0) {
      server.failNext -= 1;
      throw new ApiError('HTTP 503', 503);
    }
    const body = init.body ? JSON.parse(String(init.body)) : undefined;
    const copy = () => structuredClone(server.entry);
    const conflict = () => new ApiError('dm_identity_revision_conflict', 409);
    if (path === '/api/dm-encryption/identity' && method === 'GET') {
      server.onGet?.();
      return copy();
    }
    if (path === '/api/dm-encryption/identity' && method === 'PUT') {
      if (server.entry.identity) throw conflict();
      server.entry.identity = body as DmRoster;
      if (server.loseAnswer) throw new ApiError('HTTP 502', 502);
      return copy();
    }
    if (path === '/api/dm-encryption/identity/handoff') {
      const h = body as DmHandoff;
      const current = server.entry.identity!;
      if (h.previous_root !== current.root_public_key || h.previous_revision !== current.revision) throw conflict();
      server.entry.identity = h.replacement;
      return copy();
    }
    if (path === '/api/dm-encryption/identity/recovery' && method === 'GET') return { generation: server.generation };
    if (path === '/api/dm-encryption/identity/recovery' && method === 'PUT') {
      server.recovery = body;
      server.generation = body.generation;
      return { ok: true };
    }
    throw new ApiError('Not found', 404);
  },
}));
vi.mock('../shell/api/api', () => fakeApi);

const identity = await import('./dmEncryptionIdentity');
const availability = await import('./dmEncryptionAvailability');

const SCOPE = '0b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d';
const token = (userId: number, sid = 's1') => `x.${btoa(JSON.stringify({ userId, sid }))}.y`;
const signal = () => new AbortController().signal;
const code = (promise: Promise<unknown>) => promise.then(() => 'ok', (e: Error) => e.message);

// Each device is a browser profile of its own: its own IndexedDB.
const devices = new Map<string, IDBFactory>();
async function on(device: string): Promise<void> {
  await identity.closeDmKeyStorage();
  if (!devices.has(device)) devices.set(device, new IDBFactory());
  globalThis.indexedDB = devices.get(device)!;
}

beforeEach(async () => {
  devices.clear();
  Object.assign(server, { entry: { scope: SCOPE, user_id: 7 }, generation: 0, recovery: null, calls: [], enabled: true,
    failNext: 0, onGet: null, loseAnswer: false });
  writeSessionSecret(AUTH_TOKEN_SECRET, token(7));
  await on('A1');
});
afterEach(() => {
  availability.stopDmEncryptionAvailability();
  vi.useRealTimers();
});

describe('device set-up', () => {
  it('publishes revision 1 on the first device; a second device waits for approval and publishes nothing', async () => {
    expect(await identity.initializeDmEncryptionDevice(signal())).toBe('ready');
    expect(server.entry.identity?.revision).toBe(1);
    const keys = await identity.loadDmDeviceKeys(server.entry);
    expect(keys?.deviceId).toBe(server.entry.identity?.devices[0].id);
    expect(await identity.initializeDmEncryptionDevice(signal())).toBe('ready');
    await on('A2');
    server.calls = [];
    expect(await identity.initializeDmEncryptionDevice(signal())).toBe('approval_required');
    expect(server.calls).toEqual(['GET /api/dm-encryption/identity']);
    expect(await identity.loadDmDeviceKeys(server.entry)).toBeUndefined();
  });

  it('answers unavailable for another account\'s entry or a scope that is no UUID, and keys of no one else', async () => {
    expect(await identity.initializeDmEncryptionDevice(signal(), { scope: SCOPE, user_id: 8 })).toBe('unavailable');
    expect(await identity.initializeDmEncryptionDevice(signal(), { scope: 'not-a-uuid', user_id: 7 })).toBe('unavailable');
    expect(server.calls).toEqual([]);
    await identity.initializeDmEncryptionDevice(signal());
    writeSessionSecret(AUTH_TOKEN_SECRET, token(8));
    expect(await identity.loadDmDeviceKeys({ ...server.entry, user_id: 8 })).toBeUndefined();
  });

  it('a publication whose answer was lost ends ready when the server shows the roster, else fails', async () => {
    server.loseAnswer = true;
    expect(await identity.initializeDmEncryptionDevice(signal())).toBe('ready');
    await on('B1');
    server.entry = { scope: SCOPE, user_id: 7 };
    server.failNext = 1;
    expect(await code(identity.initializeDmEncryptionDevice(signal(), { scope: SCOPE, user_id: 7 }))).toBe('HTTP 503');
  });
});

describe('handoff to a new device', () => {
  it('moves the identity once the old device approves the invitation it verified', async () => {
    await identity.initializeDmEncryptionDevice(signal());
    expect(await code(identity.createDmTransferInvitation(signal()))).toBe('dm_handoff_already_active');
    await on('A2');
    const { code: invitation, fingerprint } = await identity.createDmTransferInvitation(signal());
    expect(fingerprint).toMatch(/^[0-9a-f]{4}( [0-9a-f]{4}){3}$/);
    expect(await identity.initializeDmEncryptionDevice(signal())).toBe('approval_required');
    expect(await code(identity.inspectDmTransferInvitation(invitation, signal()))).toBe('dm_device_not_authorized');
    await on('A1');
    expect(await identity.inspectDmTransferInvitation(`  ${invitation}\n`, signal())).toBe(fingerprint);
    await identity.approveDmTransferInvitation(invitation, signal());
    expect(server.entry.identity?.revision).toBe(2);
    expect(await identity.loadDmDeviceKeys(server.entry)).toBeUndefined();
    await on('A2');
    expect(await identity.initializeDmEncryptionDevice(signal())).toBe('ready');
    expect((await identity.loadDmDeviceKeys(server.entry))?.rootPublicKey).toBe(server.entry.identity?.root_public_key);
  });

  it('refuses an invitation made before another handoff advanced the revision', async () => {
    await identity.initializeDmEncryptionDevice(signal());
    await on('A2');
    const first = await identity.createDmTransferInvitation(signal());
    await on('A3');
    const stale = await identity.createDmTransferInvitation(signal());
    await on('A1');
    await identity.approveDmTransferInvitation(first.code, signal());
    await on('A2');
    await identity.initializeDmEncryptionDevice(signal());
    expect(await code(identity.approveDmTransferInvitation(stale.code, signal()))).toBe('dm_identity_revision_conflict');
  });

  it('stops with dm_handoff_wrong_account when the session changes during the operation', async () => {
    await identity.initializeDmEncryptionDevice(signal());
    await on('A2');
    server.onGet = () => writeSessionSecret(AUTH_TOKEN_SECRET, token(7, 's2'));
    expect(await code(identity.createDmTransferInvitation(signal()))).toBe('dm_handoff_wrong_account');
  });
});

describe('recovery', () => {
  it('recovers the identity on a new device with the material of the active one', async () => {
    await identity.initializeDmEncryptionDevice(signal());
    const material = await identity.createDmRecoveryMaterial(signal());
    expect(material.certificate.generation).toBe(1);
    await identity.activateDmRecovery(material.certificate, signal());
    expect(server.recovery).toEqual(material.certificate);
    await on('A2');
    const bad = { ...material, certificate: { ...material.certificate, generation: 0 } };
    expect(await code(identity.recoverDmDevice(bad, signal()))).toBe('invalid_dm_recovery_certificate');
    await identity.recoverDmDevice(JSON.parse(JSON.stringify(material)), signal());
    expect(server.entry.identity?.revision).toBe(2);
    expect(await identity.initializeDmEncryptionDevice(signal())).toBe('ready');
    // The material belongs to the previous root: it no longer validates.
    await on('A3');
    expect(await code(identity.recoverDmDevice(material, signal()))).toBe('invalid_dm_recovery_certificate');
  });
});

describe('availability after sign-in', () => {
  it('is unavailable on a 404, retries other failures every 5 seconds and then sets the device up', async () => {
    server.enabled = false;
    availability.startDmEncryptionAvailability();
    await vi.waitFor(() => expect(availability.dmEncryptionAvailability()).toBe('unavailable'));
    availability.stopDmEncryptionAvailability();
    server.enabled = true;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    server.failNext = 1;
    availability.startDmEncryptionAvailability();
    await vi.waitFor(() => expect(server.calls.length).toBe(2));
    expect(availability.dmEncryptionAvailability()).toBe('checking');
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(availability.dmEncryptionAvailability()).toBe('available'));
    await vi.waitFor(() => expect(server.entry.identity?.revision).toBe(1));
  });
});
