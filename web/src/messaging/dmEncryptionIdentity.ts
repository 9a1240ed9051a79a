// The device identity of protected direct messages: the signed device roster, the transfer
// invitation, handoffs and recovery certificates, and the verification of a peer's handoff chain.
// All signatures are ECDSA P-256 with SHA-256 through WebCrypto, as raw r‖s (64 bytes).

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
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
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
