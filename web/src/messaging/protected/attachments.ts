// Attachments of protected conversations: one file per message, encrypted with a fresh AES-256-GCM
// key that travels inside the encrypted message. The ciphertext is bound to the conversation, the
// group, the frame and the record, so the relay can neither move it nor swap its name or type.
import { apiRequest } from '../../shell/api/api';
import { clientHeaders, getDeviceId } from '../../shell/api/clientHeaders';
import { currentSession } from '../../shell/api/requestCore';
import { base64Bytes, bytesBase64, canonicalBase64Bytes } from '../../shell/core/base64';
import { b64uEncode } from '../dmEncryptionIdentity';
import { blobBytes } from '../media/mediaCache';
import { fail } from './frames';

export const DM_ATTACHMENT_MAX = 8_388_608;
const NAME_MAX = 255;
const TYPE_MAX = 127;
const TAG = 16;

export type DmAttachment = { name: string; type: string; size: number; key: string; iv: string };
/** Scope, channel and group are the relay's for a federated conversation. */
export type DmAttachmentBinding = { scope: string; channelId: number; groupId: string; frameId: string };

// eslint-disable-next-line no-control-regex
const UNSAFE_NAME = /[\u0000-\u001f\u007f<>:"/\\|?*\u202a-\u202e\u2066-\u2069]/g;
const LONE_SURROGATES = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** The name an attachment travels under: no path, markup or direction characters, at most 255. */
export function sanitizeDmAttachmentName(name: string): string {
  const cut = name.replace(UNSAFE_NAME, '_').trim().slice(0, NAME_MAX).replace(LONE_SURROGATES, '_');
  return cut.replace(/[\s.]+$/u, '') || 'attachment';
}

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;
const isStandardBase64Of = (text: unknown, length: number, bytes: number): text is string =>
  typeof text === 'string' && text.length === length && canonicalBase64Bytes(text)?.length === bytes;

export function isDmAttachment(value: unknown): value is DmAttachment {
  const r = value as DmAttachment | null;
  return !!r && typeof r === 'object' && !Array.isArray(r) &&
    typeof r.name === 'string' && r.name.length >= 1 && r.name.length <= NAME_MAX && sanitizeDmAttachmentName(r.name) === r.name &&
    typeof r.type === 'string' && r.type.length <= TYPE_MAX && PRINTABLE_ASCII.test(r.type) &&
    Number.isSafeInteger(r.size) && r.size >= 1 && r.size <= DM_ATTACHMENT_MAX &&
    isStandardBase64Of(r.key, 44, 32) && isStandardBase64Of(r.iv, 16, 12);
}
export const checkDmAttachment = (value: unknown): DmAttachment =>
  isDmAttachment(value) ? value : fail('invalid_dm_attachment');

const utf8 = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

const additionalData = (b: DmAttachmentBinding, r: DmAttachment) =>
  utf8(['tuvimo-dm-attachment-v1', b.scope, b.channelId, b.groupId, b.frameId, r.name, r.type, r.size]);

async function importKey(record: DmAttachment, usage: KeyUsage): Promise<CryptoKey> {
  const raw = base64Bytes(record.key);
  try {
    return await crypto.subtle.importKey('raw', raw as BufferSource, 'AES-GCM', false, [usage]);
  } finally {
    raw.fill(0);
  }
}

/** The type a file travels under: printable ASCII, at most 127 characters. */
const attachmentType = (type: string) => (PRINTABLE_ASCII.test(type) ? type.slice(0, TYPE_MAX) : '') || 'application/octet-stream';

/** Encrypts a file for sending; the frame id is made before, so the ciphertext is bound to it. */
export async function encryptDmAttachment(file: File, binding: DmAttachmentBinding):
Promise<{ record: DmAttachment; ciphertext: Uint8Array }> {
  if (!Number.isSafeInteger(file.size) || file.size < 1 || file.size > DM_ATTACHMENT_MAX) return fail('invalid_dm_attachment_size');
  const raw = crypto.getRandomValues(new Uint8Array(32));
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const record: DmAttachment = {
    name: sanitizeDmAttachmentName(file.name), type: attachmentType(file.type), size: file.size, key: bytesBase64(raw), iv: bytesBase64(iv),
  };
  raw.fill(0);
  const key = await importKey(record, 'encrypt');
  const plain = await blobBytes(file);
  if (plain.length !== record.size) return fail('invalid_dm_attachment_size');
  try {
    const ciphertext = new Uint8Array(await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv: iv as BufferSource, additionalData: additionalData(binding, record) as BufferSource }, key, plain as BufferSource));
    return { record, ciphertext };
  } finally {
    plain.fill(0);
  }
}

/** Decrypts a downloaded ciphertext into the file its record names. */
export async function decryptDmAttachment(ciphertext: Uint8Array, value: unknown, binding: DmAttachmentBinding): Promise<File> {
  const record = checkDmAttachment(value);
  if (ciphertext.length !== record.size + TAG) return fail('invalid_dm_attachment_size');
  const key = await importKey(record, 'decrypt');
  let plain: Uint8Array;
  try {
    plain = new Uint8Array(await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: base64Bytes(record.iv) as BufferSource, additionalData: additionalData(binding, record) as BufferSource },
      key, ciphertext as BufferSource));
  } catch {
    return fail('invalid_dm_attachment');
  }
  try {
    return new File([plain.slice()], record.name, { type: record.type });
  } finally {
    plain.fill(0);
  }
}

/** The commitment bound into the report tag: the record and a digest of the ciphertext. */
export async function dmAttachmentCommitment(record: DmAttachment, ciphertext: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', ciphertext as BufferSource));
  const bytes = utf8(['tuvimo-dm-report-attachment-v1', record.name, record.type, record.size, record.key, record.iv, b64uEncode(digest)]);
  return b64uEncode(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource)));
}

/** The binary body of an attachment frame: a 4-byte big-endian length, the frame's JSON, the ciphertext. */
export function dmAttachmentFrameBody(frame: unknown, ciphertext: Uint8Array): Uint8Array {
  const json = utf8(frame);
  const body = new Uint8Array(4 + json.length + ciphertext.length);
  new DataView(body.buffer).setUint32(0, json.length);
  body.set(json, 4);
  body.set(ciphertext, 4 + json.length);
  return body;
}

export const sendDmEncryptionAttachmentFrame = (path: 'channels' | 'groups', channelId: number, frame: unknown,
  ciphertext: Uint8Array, signal: AbortSignal) =>
  apiRequest<{ frame: unknown }>(`/api/dm-encryption/${path}/${channelId}/frames/attachment`, {
    method: 'POST', body: dmAttachmentFrameBody(frame, ciphertext) as BodyInit, redirect: 'error', signal,
    headers: { 'Content-Type': 'application/octet-stream' },
  });

/** Reads an attachment's ciphertext; an answer of another type or length is refused unread. */
export async function getDmEncryptionAttachment(path: 'channels' | 'groups', channelId: number, frameId: string, size: number,
  signal: AbortSignal): Promise<Uint8Array> {
  const { apiBase, token } = currentSession();
  const headers: Record<string, string> = {};
  if (token) Object.assign(headers, { Authorization: `Bearer ${token}`, ...clientHeaders(), 'X-Tuvimo-Device-Id': getDeviceId() });
  let response: Response;
  try {
    response = await fetch(`${apiBase}/api/dm-encryption/${path}/${channelId}/frames/${encodeURIComponent(frameId)}/attachment`,
      { cache: 'no-store', redirect: 'error', headers, signal });
  } catch (error) {
    if (signal.aborted) throw error;
    return fail('invalid_dm_attachment_response');
  }
  if (!response.ok || response.headers.get('content-type') !== 'application/octet-stream' ||
    response.headers.get('content-length') !== String(size + TAG)) {
    void response.body?.cancel().catch(() => undefined);
    return fail('invalid_dm_attachment_response');
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  return bytes.length === size + TAG ? bytes : fail('invalid_dm_attachment_response');
}
