// The device identity of protected direct messages: the signed device roster, the transfer
// invitation, handoffs and recovery certificates, and the verification of a peer's handoff chain.
// All signatures are ECDSA P-256 with SHA-256 through WebCrypto, as raw r‖s (64 bytes).
import { apiRequest } from '../shell/api/api';
import { currentSession } from '../shell/api/requestCore';
import { getTokenPayload } from '../shell/api/sessionStore';
import { databaseOpener } from './protected/idb';
import { base64UrlBytes } from '../shell/core/base64';

export const DM_ECDSA_KEY: EcKeyImportParams = { name: 'ECDSA', namedCurve: 'P-256' };
export const DM_ECDSA_SIGN: EcdsaParams = { name: 'ECDSA', hash: 'SHA-256' };

export type DmDevice = { id: string; public_key: string };
export type DmRoster = { revision: number; root_public_key: string; devices: DmDevice[]; signature: string };
export type DmIdentityEntry = { scope: string; user_id: number; identity?: DmRoster };
export type DmRecoveryCertificate = {
  root_public_key: string;
  revision: number;
  generation: number;
  recovery_public_key: string;
  signature: string;
};
export type DmHandoff = {
  previous_root: string;
  previous_revision: number;
  replacement: DmRoster;
  recovery?: DmRecoveryCertificate;
  authorization: string;
};
export type DmTransferInvitation = {
  scope: string;
  user_id: number;
  previous_root: string;
  previous_revision: number;
  replacement: DmRoster;
};

export const DM_MAX_REVISION = 2147483647;
export const DM_INVITATION_PREFIX = 'tuvimo-device-v1.';
export const DM_INVITATION_MAX = 2048;

export class DmIdentityError extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}

export function hasDmCryptoInterface(): boolean {
  return typeof globalThis.crypto?.subtle?.sign === 'function';
}

// base64url without padding; decoding is strict: only the alphabet, and the text must be the
// exact encoding of what it decodes to.
const B64U = /^[A-Za-z0-9_-]*$/;
export function b64uEncode(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
export function b64uDecode(text: string): Uint8Array | null {
  if (!B64U.test(text) || text.length % 4 === 1) return null;
  const bytes = base64UrlBytes(text);
  return b64uEncode(bytes) === text ? bytes : null;
}
const isB64uOf = (text: unknown, length: number, bytes: number): text is string =>
  typeof text === 'string' && text.length === length && b64uDecode(text)?.length === bytes;
export const isDmSignatureText = (text: unknown): text is string => isB64uOf(text, 86, 64);

function publicKeyBytes(text: unknown): Uint8Array {
  const bytes = isB64uOf(text, 87, 65) ? b64uDecode(text) : null;
  if (!bytes || bytes[0] !== 4) throw new DmIdentityError('invalid_dm_public_key');
  return bytes;
}
export async function importDmPublicKey(text: string): Promise<CryptoKey> {
  try {
    return await crypto.subtle.importKey('raw', publicKeyBytes(text) as BufferSource, DM_ECDSA_KEY, true, ['verify']);
  } catch {
    throw new DmIdentityError('invalid_dm_public_key');
  }
}
export async function exportDmPublicKey(key: CryptoKey): Promise<string> {
  return b64uEncode(new Uint8Array(await crypto.subtle.exportKey('raw', key)));
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
export const isDmUuid = (text: unknown): text is string => typeof text === 'string' && UUID.test(text);

const utf8 = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const sortedPairs = (devices: DmDevice[]) =>
  devices.map((d) => [d.id, d.public_key]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));

export function dmRosterBytes(scope: string, userId: number, roster: Omit<DmRoster, 'signature'>): Uint8Array {
  return utf8(['tuvimo-dm-device-roster-v1', scope, userId, roster.revision, roster.root_public_key, sortedPairs(roster.devices)]);
}

export function dmHandoffBytes(scope: string, userId: number, handoff: Omit<DmHandoff, 'authorization'>): Uint8Array {
  const r = handoff.replacement;
  const base = [
    handoff.recovery ? 'tuvimo-dm-device-recovery-v1' : 'tuvimo-dm-device-handoff-v1', scope, userId,
    handoff.previous_root, handoff.previous_revision, r.root_public_key, r.revision,
    r.devices.map((d) => [d.id, d.public_key]),
  ];
  const c = handoff.recovery;
  return utf8(c ? [...base, c.recovery_public_key, c.generation, c.signature] : base);
}

export function dmRecoveryCertificateBytes(scope: string, userId: number, c: Omit<DmRecoveryCertificate, 'signature'>) {
  return utf8(['tuvimo-dm-recovery-delegation-v1', scope, userId, c.root_public_key, c.revision, c.generation,
    c.recovery_public_key]);
}

export async function dmSign(privateKey: CryptoKey, bytes: Uint8Array): Promise<string> {
  return b64uEncode(new Uint8Array(await crypto.subtle.sign(DM_ECDSA_SIGN, privateKey, bytes as BufferSource)));
}

// A signature check that answers false for any malformed key or signature.
export async function dmVerify(publicKeyText: string, signature: unknown, bytes: Uint8Array): Promise<boolean> {
  if (!isDmSignatureText(signature)) return false;
  try {
    const key = await importDmPublicKey(publicKeyText);
    return await crypto.subtle.verify(DM_ECDSA_SIGN, key, b64uDecode(signature) as BufferSource, bytes as BufferSource);
  } catch {
    return false;
  }
}

export async function signDmRoster(rootPrivate: CryptoKey, scope: string, userId: number,
  roster: Omit<DmRoster, 'signature'>): Promise<DmRoster> {
  return { ...roster, signature: await dmSign(rootPrivate, dmRosterBytes(scope, userId, roster)) };
}

export async function verifyDmRoster(scope: string, userId: number, roster: DmRoster | undefined): Promise<boolean> {
  if (!roster || !Number.isInteger(roster.revision) || roster.revision < 1 || roster.revision > DM_MAX_REVISION) return false;
  if (!Array.isArray(roster.devices) || roster.devices.some((d) => !isDmUuid(d?.id) || typeof d.public_key !== 'string'))
    return false;
  return dmVerify(roster.root_public_key, roster.signature, dmRosterBytes(scope, userId, roster));
}

export async function validDmRecoveryCertificate(scope: string, userId: number, root: string, revision: number,
  c: DmRecoveryCertificate | undefined): Promise<boolean> {
  if (!c || c.root_public_key !== root || c.revision !== revision || c.recovery_public_key === root) return false;
  if (!Number.isInteger(c.generation) || c.generation < 1 || c.generation > DM_MAX_REVISION) return false;
  try {
    publicKeyBytes(c.recovery_public_key);
  } catch {
    return false;
  }
  return dmVerify(root, c.signature, dmRecoveryCertificateBytes(scope, userId, c));
}

// A peer's root changed from the pinned entry's to the new entry's: accepted only through the
// server's handoffs, in order, each authorised by the root before it (or its recovery key).
export async function verifyDmHandoffChain(pinned: DmIdentityEntry, next: DmIdentityEntry,
  handoffs: DmHandoff[]): Promise<boolean> {
  const { scope, user_id: userId } = pinned;
  if (!pinned.identity || !next.identity || next.scope !== scope || next.user_id !== userId) return false;
  if (!Array.isArray(handoffs) || handoffs.length === 0) return false;
  let root = pinned.identity.root_public_key;
  let revision = pinned.identity.revision;
  let device: DmDevice | undefined;
  const seen = new Set([root]);
  for (const h of handoffs) {
    const r = h?.replacement;
    if (!r || h.previous_root !== root || !Number.isInteger(h.previous_revision) || h.previous_revision < revision) return false;
    if (r.revision !== h.previous_revision + 1 || !Array.isArray(r.devices) || r.devices.length !== 1) return false;
    if (seen.has(r.root_public_key)) return false;
    seen.add(r.root_public_key);
    if (!isDmSignatureText(h.authorization)) return false;
    if (h.recovery && !(await validDmRecoveryCertificate(scope, userId, root, h.previous_revision, h.recovery))) return false;
    const signer = h.recovery ? h.recovery.recovery_public_key : root;
    if (!(await dmVerify(signer, h.authorization, dmHandoffBytes(scope, userId, h)))) return false;
    if (!(await verifyDmRoster(scope, userId, r))) return false;
    root = r.root_public_key;
    revision = r.revision;
    device = r.devices[0];
  }
  const last = next.identity;
  return last.root_public_key === root && last.revision >= revision && last.devices.length === 1 &&
    last.devices[0].id === device?.id && last.devices[0].public_key === device?.public_key &&
    (await verifyDmRoster(scope, userId, last));
}

export function encodeDmTransferInvitation(invitation: DmTransferInvitation): string {
  return DM_INVITATION_PREFIX + b64uEncode(utf8(invitation));
}

// The first 8 bytes of SHA-256 over the trimmed text, in four groups of four hex digits.
export async function dmTransferFingerprint(code: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(code.trim())));
  const hex = Array.from(digest.slice(0, 8), (b) => b.toString(16).padStart(2, '0')).join('');
  return hex.match(/.{4}/g)!.join(' ');
}

// Validates an invitation against the account's current entry (which has an identity).
export async function parseDmTransferInvitation(code: string, entry: DmIdentityEntry): Promise<DmTransferInvitation> {
  const invalid = () => new DmIdentityError('invalid_dm_handoff');
  const text = code.trim();
  if (!text.startsWith(DM_INVITATION_PREFIX) || text.length > DM_INVITATION_MAX) throw invalid();
  const bytes = b64uDecode(text.slice(DM_INVITATION_PREFIX.length));
  if (!bytes) throw invalid();
  let invitation: DmTransferInvitation;
  try {
    invitation = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw invalid();
  }
  if (!invitation || typeof invitation !== 'object') throw invalid();
  if (invitation.scope !== entry.scope || invitation.user_id !== entry.user_id) throw new DmIdentityError('dm_handoff_wrong_account');
  const current = entry.identity;
  if (!current || invitation.previous_root !== current.root_public_key || invitation.previous_revision !== current.revision)
    throw new DmIdentityError('dm_identity_revision_conflict');
  const r = invitation.replacement;
  if (!r || r.revision !== current.revision + 1 || r.root_public_key === current.root_public_key) throw invalid();
  if (!Array.isArray(r.devices) || r.devices.length !== 1 || !isDmUuid(r.devices[0]?.id) ||
    r.devices[0].public_key === r.root_public_key) throw invalid();
  if (!(await verifyDmRoster(entry.scope, entry.user_id, r))) throw invalid();
  try {
    await importDmPublicKey(r.devices[0].public_key);
  } catch {
    throw invalid();
  }
  return invitation;
}

// ---------------------------------------------------------------------------------------------
// This device's keys, the server's identity entry, and moving the identity between devices.

export type DmDeviceRecord = {
  root: CryptoKeyPair;
  device: CryptoKeyPair;
  deviceId: string;
  publishedRevision: number;
};
export type DmDeviceKeys = { deviceId: string; rootPublicKey: string; keys: { root: CryptoKeyPair; device: CryptoKeyPair } };
export type DmDeviceState = 'ready' | 'approval_required' | 'unavailable';
export type DmRecoveryMaterial = { certificate: DmRecoveryCertificate; privateKey: JsonWebKey };

export const DM_KEYS_DB = 'tuvimo-dm-keys';
const DM_KEYS_STORE = 'identities';

export const hasDmKeyStorage = () => typeof indexedDB !== 'undefined';

export function signedInDmUserId(): number | null {
  const id = Number(getTokenPayload()?.userId);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

const noStore: RequestInit = { cache: 'no-store' };
export const getOwnDmEncryptionIdentity = (signal?: AbortSignal) =>
  apiRequest<DmIdentityEntry>('/api/dm-encryption/identity', { ...noStore, signal });
const publishDmEncryptionRoster = (roster: DmRoster, signal?: AbortSignal) =>
  apiRequest<DmIdentityEntry>('/api/dm-encryption/identity', { method: 'PUT', body: JSON.stringify(roster), signal });
const approveDmDeviceHandoff = (handoff: DmHandoff, signal?: AbortSignal) =>
  apiRequest<DmIdentityEntry>('/api/dm-encryption/identity/handoff',
    { method: 'POST', body: JSON.stringify(handoff), redirect: 'error', signal });
const getDmRecoveryGeneration = (signal?: AbortSignal) =>
  apiRequest<{ generation: unknown }>('/api/dm-encryption/identity/recovery', { ...noStore, signal });
const putDmRecovery = (certificate: DmRecoveryCertificate, signal?: AbortSignal) =>
  apiRequest<{ ok?: unknown }>('/api/dm-encryption/identity/recovery',
    { method: 'PUT', body: JSON.stringify(certificate), redirect: 'error', signal });
/** A peer's handoffs; `homeHost` names the member's home host in a pair across hosts, where ids of two hosts meet. */
export const getDmDeviceHandoffs = (channelId: number, userId: number, since: number, group = false, signal?: AbortSignal,
  homeHost?: string) =>
  apiRequest<{ handoffs: DmHandoff[] }>(
    `/api/dm-encryption/${group ? 'groups' : 'channels'}/${channelId}/handoffs?user=${userId}&since=${since}` +
      (homeHost === undefined ? '' : `&host=${encodeURIComponent(homeHost)}`),
    { ...noStore, signal });

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

const keysDb = databaseOpener(DM_KEYS_DB, 1, (db) => {
  if (!db.objectStoreNames.contains(DM_KEYS_STORE)) db.createObjectStore(DM_KEYS_STORE);
});
const openKeysDb = () => keysDb.open();

/** Closes the key database (tests delete it between cases). */
export const closeDmKeyStorage = () => keysDb.close();

const recordKeyWithoutRoot = (entry: DmIdentityEntry) => `${entry.scope}:${entry.user_id}`;
const recordKeyWithRoot = (entry: DmIdentityEntry, root: string) => `${entry.scope}:${entry.user_id}:${root}`;

async function readRecord(key: string): Promise<DmDeviceRecord | undefined> {
  const db = await openKeysDb();
  return requestResult(db.transaction(DM_KEYS_STORE, 'readonly').objectStore(DM_KEYS_STORE).get(key)) as
    Promise<DmDeviceRecord | undefined>;
}

/** Read-modify-write in one transaction; writes only when the update answers another value. */
async function updateRecord(key: string,
  update: (current: DmDeviceRecord | undefined) => DmDeviceRecord | undefined): Promise<DmDeviceRecord | undefined> {
  const db = await openKeysDb();
  return new Promise((resolve, reject) => {
    const tx = db.transaction(DM_KEYS_STORE, 'readwrite');
    const store = tx.objectStore(DM_KEYS_STORE);
    let result: DmDeviceRecord | undefined;
    const read = store.get(key);
    read.onsuccess = () => {
      const current = read.result as DmDeviceRecord | undefined;
      result = update(current);
      if (result !== undefined && result !== current) store.put(result, key);
    };
    tx.oncomplete = () => resolve(result);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new DmIdentityError('dm_storage_aborted'));
  });
}

async function findRecord(entry: DmIdentityEntry): Promise<{ key: string; record: DmDeviceRecord } | null> {
  const keys = entry.identity
    ? [recordKeyWithRoot(entry, entry.identity.root_public_key), recordKeyWithoutRoot(entry)]
    : [recordKeyWithoutRoot(entry)];
  for (const key of keys) {
    const record = await readRecord(key);
    if (record) return { key, record };
  }
  return null;
}

const generatePair = (extractable = false) =>
  crypto.subtle.generateKey(DM_ECDSA_KEY, extractable, ['sign', 'verify']) as Promise<CryptoKeyPair>;

const ownsEntry = (entry: DmIdentityEntry | null | undefined): entry is DmIdentityEntry =>
  !!entry && entry.user_id === signedInDmUserId() && isDmUuid(entry.scope);

async function activeKeys(entry: DmIdentityEntry, record: DmDeviceRecord): Promise<DmDeviceKeys | undefined> {
  const roster = entry.identity;
  if (!roster) return undefined;
  const root = await exportDmPublicKey(record.root.publicKey);
  const device = await exportDmPublicKey(record.device.publicKey);
  if (roster.root_public_key !== root || roster.revision < Math.max(1, record.publishedRevision)) return undefined;
  if (!roster.devices?.some((d) => d.id === record.deviceId && d.public_key === device)) return undefined;
  if (!(await verifyDmRoster(entry.scope, entry.user_id, roster))) return undefined;
  return { deviceId: record.deviceId, rootPublicKey: root, keys: { root: record.root, device: record.device } };
}

/** This device's keys when it is the entry's active device. */
export async function loadDmDeviceKeys(entry: DmIdentityEntry): Promise<DmDeviceKeys | undefined> {
  if (!ownsEntry(entry)) return undefined;
  const found = await findRecord(entry);
  return found ? activeKeys(entry, found.record) : undefined;
}

function throwIfAborted(signal: AbortSignal): void {
  if (signal.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError');
}

export async function initializeDmEncryptionDevice(signal: AbortSignal, given?: DmIdentityEntry): Promise<DmDeviceState> {
  if (!hasDmCryptoInterface() || !hasDmKeyStorage()) return 'unavailable';
  let entry = given ?? (await getOwnDmEncryptionIdentity(signal));
  throwIfAborted(signal);
  if (!ownsEntry(entry)) return 'unavailable';
  let found = await findRecord(entry);
  if (!found && !entry.identity) {
    const [root, device] = await Promise.all([generatePair(), generatePair()]);
    const fresh: DmDeviceRecord = { root, device, deviceId: crypto.randomUUID(), publishedRevision: 0 };
    const key = recordKeyWithoutRoot(entry);
    const stored = await updateRecord(key, (current) => current ?? fresh);
    found = stored ? { key, record: stored } : null;
  }
  if (!found) return 'approval_required';
  throwIfAborted(signal);
  if (!entry.identity && found.record.publishedRevision === 0) {
    const { record } = found;
    const roster = await signDmRoster(record.root.privateKey, entry.scope, entry.user_id, {
      revision: 1,
      root_public_key: await exportDmPublicKey(record.root.publicKey),
      devices: [{ id: record.deviceId, public_key: await exportDmPublicKey(record.device.publicKey) }],
    });
    try {
      entry = await publishDmEncryptionRoster(roster, signal);
    } catch (error) {
      throwIfAborted(signal);
      const again = await getOwnDmEncryptionIdentity(signal);
      if (!again?.identity) throw error;
      entry = again;
    }
    throwIfAborted(signal);
    if (!ownsEntry(entry)) return 'unavailable';
  }
  if (!(await activeKeys(entry, found.record))) return 'approval_required';
  const revision = entry.identity!.revision;
  const updated = await updateRecord(found.key, (current) =>
    current && current.publishedRevision < revision ? { ...current, publishedRevision: revision } : current);
  return updated?.publishedRevision === revision ? 'ready' : 'approval_required';
}

// The account guard of handoff and recovery: the operation ends when aborted, and fails when the
// host or the session changed, so that keys of one account never land in another's record.
type Guard = { entry: DmIdentityEntry & { identity: DmRoster }; check: () => void };
async function accountGuard(signal: AbortSignal): Promise<Guard> {
  if (!hasDmCryptoInterface() || !hasDmKeyStorage()) throw new DmIdentityError('dm_handoff_unavailable');
  const start = currentSession();
  const check = () => {
    throwIfAborted(signal);
    const now = currentSession();
    if (!start.token || !now.token || now.token !== start.token || now.apiBase !== start.apiBase)
      throw new DmIdentityError('dm_handoff_wrong_account');
  };
  check();
  const entry = await getOwnDmEncryptionIdentity(signal);
  check();
  if (!ownsEntry(entry) || !entry.identity) throw new DmIdentityError('dm_handoff_unavailable');
  return { entry: entry as Guard['entry'], check };
}

async function newDeviceKeys(entry: Guard['entry']): Promise<{ roster: DmRoster; record: DmDeviceRecord }> {
  const revision = entry.identity.revision;
  if (revision >= DM_MAX_REVISION) throw new DmIdentityError('dm_handoff_unavailable');
  const [root, device] = await Promise.all([generatePair(), generatePair()]);
  const record: DmDeviceRecord = { root, device, deviceId: crypto.randomUUID(), publishedRevision: revision + 1 };
  const rootText = await exportDmPublicKey(root.publicKey);
  const roster = await signDmRoster(root.privateKey, entry.scope, entry.user_id, {
    revision: revision + 1,
    root_public_key: rootText,
    devices: [{ id: record.deviceId, public_key: await exportDmPublicKey(device.publicKey) }],
  });
  await updateRecord(recordKeyWithRoot(entry, rootText), () => record);
  return { roster, record };
}

async function activeGuard(signal: AbortSignal): Promise<Guard & { keys: DmDeviceKeys }> {
  const guard = await accountGuard(signal);
  const keys = await loadDmDeviceKeys(guard.entry);
  guard.check();
  if (!keys) throw new DmIdentityError('dm_device_not_authorized');
  return { ...guard, keys };
}

// Posts a handoff; a failed post counts only when the server already shows the replacement.
// The server's entry must then show exactly the replacement.
async function postHandoff(guard: Guard, handoff: DmHandoff, signal: AbortSignal): Promise<void> {
  const replacement = handoff.replacement;
  let entry: DmIdentityEntry;
  try {
    entry = await approveDmDeviceHandoff(handoff, signal);
  } catch (error) {
    guard.check();
    entry = await getOwnDmEncryptionIdentity(signal);
    if (entry?.identity?.root_public_key !== replacement.root_public_key) throw error;
  }
  guard.check();
  const shown = entry?.identity;
  const device = replacement.devices[0];
  if (!shown || shown.root_public_key !== replacement.root_public_key || shown.devices?.length !== 1 ||
    shown.devices[0].id !== device.id || shown.devices[0].public_key !== device.public_key ||
    !(await verifyDmRoster(guard.entry.scope, guard.entry.user_id, shown)))
    throw new DmIdentityError('invalid_dm_handoff');
}

export async function createDmTransferInvitation(signal: AbortSignal): Promise<{ code: string; fingerprint: string }> {
  const guard = await accountGuard(signal);
  if (await loadDmDeviceKeys(guard.entry)) throw new DmIdentityError('dm_handoff_already_active');
  guard.check();
  const { entry } = guard;
  const { roster } = await newDeviceKeys(entry);
  guard.check();
  const code = encodeDmTransferInvitation({
    scope: entry.scope, user_id: entry.user_id, previous_root: entry.identity.root_public_key,
    previous_revision: entry.identity.revision, replacement: roster,
  });
  return { code, fingerprint: await dmTransferFingerprint(code) };
}

export async function inspectDmTransferInvitation(code: string, signal: AbortSignal): Promise<string> {
  const guard = await activeGuard(signal);
  await parseDmTransferInvitation(code, guard.entry);
  guard.check();
  return dmTransferFingerprint(code);
}

export async function approveDmTransferInvitation(code: string, signal: AbortSignal): Promise<void> {
  const guard = await activeGuard(signal);
  const invitation = await parseDmTransferInvitation(code, guard.entry);
  const body = {
    previous_root: invitation.previous_root, previous_revision: invitation.previous_revision,
    replacement: invitation.replacement,
  };
  const { scope, user_id: userId } = guard.entry;
  const authorization = await dmSign(guard.keys.keys.root.privateKey, dmHandoffBytes(scope, userId, body));
  guard.check();
  await postHandoff(guard, { ...body, authorization }, signal);
}

export async function createDmRecoveryMaterial(signal: AbortSignal): Promise<DmRecoveryMaterial> {
  const guard = await activeGuard(signal);
  const { entry } = guard;
  const answer = await getDmRecoveryGeneration(signal);
  guard.check();
  const generation = answer?.generation;
  if (typeof generation !== 'number' || !Number.isInteger(generation) || generation < 0 || generation >= DM_MAX_REVISION ||
    entry.identity.revision >= DM_MAX_REVISION) throw new DmIdentityError('dm_handoff_unavailable');
  const recovery = await generatePair(true);
  const unsigned = {
    root_public_key: entry.identity.root_public_key, revision: entry.identity.revision, generation: generation + 1,
    recovery_public_key: await exportDmPublicKey(recovery.publicKey),
  };
  const signature = await dmSign(guard.keys.keys.root.privateKey,
    dmRecoveryCertificateBytes(entry.scope, entry.user_id, unsigned));
  const privateKey = await crypto.subtle.exportKey('jwk', recovery.privateKey);
  guard.check();
  return { certificate: { ...unsigned, signature }, privateKey };
}

const validForEntry = (entry: Guard['entry'], certificate: DmRecoveryCertificate | undefined) =>
  validDmRecoveryCertificate(entry.scope, entry.user_id, entry.identity.root_public_key, entry.identity.revision,
    certificate);

export async function activateDmRecovery(certificate: DmRecoveryCertificate, signal: AbortSignal): Promise<void> {
  const guard = await accountGuard(signal);
  if (!(await validForEntry(guard.entry, certificate))) throw new DmIdentityError('invalid_dm_recovery_certificate');
  guard.check();
  const answer = await putDmRecovery(certificate, signal);
  guard.check();
  if (!answer?.ok) throw new DmIdentityError('dm_handoff_unavailable');
}

export async function recoverDmDevice(material: DmRecoveryMaterial, signal: AbortSignal): Promise<void> {
  const guard = await accountGuard(signal);
  if (await loadDmDeviceKeys(guard.entry)) throw new DmIdentityError('dm_handoff_already_active');
  guard.check();
  const certificate = material?.certificate;
  if (!material?.privateKey || typeof material.privateKey !== 'object' || !(await validForEntry(guard.entry, certificate)))
    throw new DmIdentityError('invalid_dm_recovery_certificate');
  let recoveryKey: CryptoKey;
  try {
    recoveryKey = await crypto.subtle.importKey('jwk', material.privateKey, DM_ECDSA_KEY, false, ['sign']);
  } catch {
    throw new DmIdentityError('invalid_dm_recovery_certificate');
  }
  guard.check();
  const { roster } = await newDeviceKeys(guard.entry);
  guard.check();
  const { entry } = guard;
  const body = {
    previous_root: entry.identity.root_public_key, previous_revision: entry.identity.revision, replacement: roster,
    recovery: certificate,
  };
  const authorization = await dmSign(recoveryKey, dmHandoffBytes(entry.scope, entry.user_id, body));
  guard.check();
  await postHandoff(guard, { ...body, authorization }, signal);
}

// The reader of encrypted files of ordinary messages goes with the identity's exports.
export { decryptEncryptedFile, openEncryptedFile, readFileDeviceKeys } from './protected/encryptedFile';
