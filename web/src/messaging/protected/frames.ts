// The frames of protected conversations: byte fields, signed bytes, the message content and its
// plaintext, the report tag, and the checks a received frame must pass.
import { b64uDecode, b64uEncode, dmSign, dmVerify, isDmUuid } from '../dmEncryptionIdentity';

export class DmProtectedError extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}
export const fail = (code: string): never => {
  throw new DmProtectedError(code);
};

export type FrameKind = 'key_package' | 'welcome' | 'message';
export type DmFrame = {
  frame_id: string;
  group_id: string;
  kind: FrameKind;
  sender_device_id: string;
  recipient_device_id: string;
  mls_signing_key: string | null;
  report_tag: string | null;
  payload: string;
  signature: string;
};
export type StoredDmFrame = DmFrame & { sender_user_id: number; sequence: string; created_at: string };

export const FRAME_FIELDS = ['frame_id', 'group_id', 'kind', 'sender_device_id', 'recipient_device_id', 'mls_signing_key',
  'report_tag', 'payload', 'signature'] as const;
export const PAYLOAD_LIMITS: Record<FrameKind, number> = { key_package: 8192, welcome: 524_288, message: 69_632 };
export const PAIR_PAYLOAD_LIMIT = 69_632;
export const PAIR_PAYLOAD_TEXT = 93_000;
export const CONTENT_LIMIT = 4000;

/** The bytes of a b64u field of at most `limit` bytes, or "invalid_dm_bytes". */
export function dmBytes(text: unknown, limit: number): Uint8Array {
  const bytes = typeof text === 'string' && text.length <= Math.ceil((4 / 3) * limit) ? b64uDecode(text) : null;
  if (!bytes || bytes.length > limit) return fail('invalid_dm_bytes');
  return bytes;
}

/** A server sequence: decimal, no leading zero, 1 to 19 digits. */
export const isDmSequence = (value: unknown): value is string =>
  typeof value === 'string' && /^[1-9][0-9]{0,18}$/.test(value);
export const sequenceAbove = (a: string, b: string) => BigInt(a) > BigInt(b);

const utf8 = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

export type PairFrameContext = { scope: string; channelId: number; senderUserId: number; recipientUserId: number };
export const pairFrameBytes = (c: PairFrameContext, f: Omit<DmFrame, 'signature'>) =>
  utf8(['tuvimo-dm-frame-v1', c.scope, c.channelId, c.senderUserId, c.recipientUserId, f.group_id, f.frame_id, f.kind,
    f.sender_device_id, f.recipient_device_id, f.mls_signing_key, f.report_tag, f.payload]);

export async function signPairFrame(deviceKey: CryptoKey, c: PairFrameContext,
  f: Omit<DmFrame, 'signature'>): Promise<DmFrame> {
  return { ...f, signature: await dmSign(deviceKey, pairFrameBytes(c, f)) };
}

/** A lone surrogate anywhere in the text. */
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
export function isDmContent(content: unknown, hasAttachment = false): content is string {
  if (typeof content !== 'string' || content.length > CONTENT_LIMIT || content.includes('\0')) return false;
  if (LONE_SURROGATE.test(content)) return false;
  return content.trim() !== '' || (content === '' && hasAttachment);
}
export function checkDmContent(content: unknown, hasAttachment = false): string {
  return isDmContent(content, hasAttachment) ? content : fail('invalid_dm_message_content');
}

export type DmPlaintext = { v: number; content: string; report_key: string; attachment?: unknown;
  attachment_commitment?: string; emojis?: unknown };

/** The text plaintext of a message, as UTF-8 JSON. */
export function encodePlaintext(plaintext: DmPlaintext): Uint8Array {
  return utf8(plaintext);
}

export function decodePlaintext(bytes: Uint8Array, invalid: string): DmPlaintext {
  let value: DmPlaintext;
  try {
    value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return fail(invalid);
  }
  if (!value || typeof value !== 'object' || (value.v !== 1 && value.v !== 2 && value.v !== 3)) return fail(invalid);
  if (value.v === 1 && value.attachment !== undefined) return fail(invalid);
  if (!isDmContent(value.content, value.v !== 1 && value.attachment !== undefined)) return fail(invalid);
  try {
    if (dmBytes(value.report_key, 32).length !== 32) return fail(invalid);
  } catch {
    return fail(invalid);
  }
  return value;
}

export async function reportTag(label: string, reportKey: Uint8Array, channelId: number, groupId: string,
  frameId: string, content: string, commitment?: string): Promise<string> {
  const key = await crypto.subtle.importKey('raw', reportKey as BufferSource, { name: 'HMAC', hash: 'SHA-256' }, false,
    ['sign']);
  const fields: unknown[] = [label, channelId, groupId, frameId, content];
  if (commitment !== undefined) fields.push(commitment);
  return b64uEncode(new Uint8Array(await crypto.subtle.sign('HMAC', key, utf8(fields) as BufferSource)));
}

export type ExpectedFrame = {
  kind: FrameKind;
  groupId: string;
  senderUserId: number;
  senderDeviceId: string;
  senderKey: string;
  recipientDeviceId: string;
  context: PairFrameContext;
};

/** A received pair frame from the pinned side, signed by its device key. */
export async function verifyPairFrame(frame: StoredDmFrame, expected: ExpectedFrame): Promise<void> {
  if (frame.kind !== expected.kind || frame.group_id !== expected.groupId || !isDmUuid(frame.frame_id) ||
    frame.sender_user_id !== expected.senderUserId || frame.sender_device_id !== expected.senderDeviceId ||
    frame.recipient_device_id !== expected.recipientDeviceId || typeof frame.payload !== 'string' ||
    frame.payload.length > PAIR_PAYLOAD_TEXT) fail('unexpected_dm_frame');
  dmBytes(frame.payload, Math.min(PAYLOAD_LIMITS[frame.kind], PAIR_PAYLOAD_LIMIT));
  if (frame.kind === 'message' ? frame.mls_signing_key !== null : dmBytes(frame.mls_signing_key, 32).length !== 32)
    fail('unexpected_dm_frame');
  if (frame.kind === 'message' ? dmBytes(frame.report_tag, 32).length !== 32 : frame.report_tag !== null)
    fail('unexpected_dm_frame');
  if (!(await dmVerify(expected.senderKey, frame.signature, pairFrameBytes(expected.context, frame))))
    fail('invalid_dm_frame_signature');
}

/** Whether an acknowledgement repeats every field of the frame sent, from this user, numbered. */
export function isAcknowledgementOf(ack: unknown, frame: DmFrame, userId: number): ack is StoredDmFrame {
  const stored = ack as StoredDmFrame | null;
  return !!stored && typeof stored === 'object' && stored.sender_user_id === userId && isDmSequence(stored.sequence) &&
    FRAME_FIELDS.every((field) => stored[field] === frame[field]);
}

/** Group id text as the module's 16 bytes. */
export function groupIdBytes(groupId: string): Uint8Array {
  const hex = groupId.replace(/-/g, '');
  return Uint8Array.from(hex.match(/../g)!, (h) => parseInt(h, 16));
}

export const credential = (scope: string, userId: number, deviceId: string) => utf8([scope, userId, deviceId]);

export const formatVerificationCode = (hex: string) => hex.match(/.{4}/g)!.join(' ');
export const hexOf = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
