// The backup of protected history: the history on this device (and, on request, the recovery
// material of the identity) as one AES-256-GCM file bound to the account. Its key is shown once
// as the recovery code and never stored. On another device of the account the backup becomes
// read-only recovered history per conversation, or lets that device take over sending.
import { currentSession } from '../../shell/api/requestCore';
import {
  b64uDecode, b64uEncode, createDmRecoveryMaterial, getOwnDmEncryptionIdentity, isDmUuid, recoverDmDevice, signedInDmUserId,
  type DmRecoveryCertificate, type DmRecoveryMaterial,
} from '../dmEncryptionIdentity';
import { blobBytes } from '../media/mediaCache';
import { isDmAttachment, type DmAttachment } from './attachments';
import { validDmEmojis } from './emojis';
import { fail, isDmSequence } from './frames';
import type { HistoryItem, PairState } from './pair';
import type { BackupChat, BackupItem, RecoveredHistory } from './recoveredHistory';
import { ConversationStore, listProtectedConversations, writeRecoveredHistories } from './store';
import { isRecord } from '../../shell/core/isRecord';

export const DM_BACKUP_MAGIC = 'TUVIDMBK1';
export const DM_BACKUP_NAME = 'tuvimo-dm-history.tuvimo-dm-backup';
export const DM_BACKUP_DOCUMENT_MAX = 33_554_432;
const OVERHEAD = 9 + 12 + 16;
const MAX_CHANNEL = 2147483647;

export type BackupDocument = {
  version: 1 | 2;
  channels: Array<{ channelId: number; chats: BackupChat[] }>;
  recovery?: DmRecoveryMaterial;
};

const isPositive = (v: unknown, max = Number.MAX_SAFE_INTEGER): v is number =>
  typeof v === 'number' && Number.isSafeInteger(v) && v >= 1 && v <= max;
const bySequence = (a: { sequence: string }, b: { sequence: string }) => {
  const d = BigInt(a.sequence) - BigInt(b.sequence);
  return d < 0n ? -1 : d > 0n ? 1 : 0;
};

/** One history item of a backup, or null when it breaks a rule; an invalid emoji list is dropped. */
function backupItem(v: unknown): BackupItem | null {
  if (!isRecord(v)) return null;
  const { id, sequence, createdAt, content, fromMe, senderId, relay, attachment, emojis } = v;
  if (!isDmUuid(id) || !isDmSequence(sequence) || typeof createdAt !== 'string' || createdAt.length > 40 ||
    Number.isNaN(Date.parse(createdAt)) || typeof content !== 'string' || content.length > 4000 ||
    typeof fromMe !== 'boolean') return null;
  if (senderId !== undefined && !isPositive(senderId)) return null;
  if (relay !== undefined && (!isRecord(relay) || !isPositive(relay.channelId) || !isDmUuid(relay.scope))) return null;
  if (attachment !== undefined && !isDmAttachment(attachment)) return null;
  const item: BackupItem = { id, sequence, createdAt, content, fromMe };
  if (senderId !== undefined) item.senderId = senderId as number;
  if (relay !== undefined) item.relay = { channelId: (relay as BackupItem['relay'])!.channelId, scope: (relay as BackupItem['relay'])!.scope };
  if (attachment !== undefined) item.attachment = attachment as DmAttachment;
  const kept = emojis === undefined ? undefined : validDmEmojis(emojis);
  if (kept) item.emojis = kept;
  return item;
}

function backupChats(v: unknown): BackupChat[] | null {
  if (!Array.isArray(v) || v.length === 0) return null;
  const chats: BackupChat[] = [];
  for (const chat of v) {
    if (!isRecord(chat) || !isDmUuid(chat.groupId) || !Array.isArray(chat.messages) || chat.messages.length === 0) return null;
    const messages = chat.messages.map(backupItem);
    if (messages.some((m) => m === null)) return null;
    chats.push({ groupId: chat.groupId, messages: messages as BackupItem[] });
  }
  return chats;
}

/** The backup document as written, or "invalid_dm_backup". */
export function parseDmBackupDocument(value: unknown): BackupDocument {
  if (!isRecord(value) || (value.version !== 1 && value.version !== 2) || !Array.isArray(value.channels))
    return fail('invalid_dm_backup');
  const channels: BackupDocument['channels'] = [];
  const seen = new Set<number>();
  for (const channel of value.channels) {
    if (!isRecord(channel) || !isPositive(channel.channelId, MAX_CHANNEL) || seen.has(channel.channelId))
      return fail('invalid_dm_backup');
    seen.add(channel.channelId);
    const chats = backupChats(channel.chats);
    if (!chats) return fail('invalid_dm_backup');
    channels.push({ channelId: channel.channelId, chats });
  }
  if (value.version === 1) {
    if (channels.length === 0 || value.recovery !== undefined) return fail('invalid_dm_backup');
    return { version: 1, channels };
  }
  const recovery = value.recovery;
  if (!isRecord(recovery) || !isRecord(recovery.certificate) || !isRecord(recovery.privateKey)) return fail('invalid_dm_backup');
  return { version: 2, channels, recovery: recovery as unknown as DmRecoveryMaterial };
}

/** Merges chats by group id and items by id (the later wins), each sorted by sequence. */
export function mergeBackupChats(...lists: BackupChat[][]): BackupChat[] {
  const groups = new Map<string, Map<string, BackupItem>>();
  for (const chats of lists) {
    for (const chat of chats) {
      const items = groups.get(chat.groupId) ?? new Map<string, BackupItem>();
      groups.set(chat.groupId, items);
      for (const item of chat.messages) items.set(item.id, item);
    }
  }
  return [...groups].map(([groupId, items]) => ({ groupId, messages: [...items.values()].sort(bySequence) }))
    .filter((chat) => chat.messages.length > 0);
}

// ---- the account context ----------------------------------------------------------------------

type Context = { host: string; userId: number; scope: string; check: (signal: AbortSignal) => void };

async function accountContext(signal: AbortSignal): Promise<Context> {
  if (!crypto?.subtle || typeof navigator === 'undefined' || !navigator.locks || typeof indexedDB === 'undefined')
    return fail('dm_backup_unavailable');
  const { apiBase: host, token } = currentSession();
  const userId = signedInDmUserId();
  const check = (s: AbortSignal) => {
    if (s.aborted) throw s.reason ?? new DOMException('Aborted', 'AbortError');
    const now = currentSession();
    if (!token || !userId || now.apiBase !== host || now.token !== token || signedInDmUserId() !== userId)
      fail('dm_backup_session_changed');
  };
  check(signal);
  const entry = await getOwnDmEncryptionIdentity(signal);
  check(signal);
  if (entry?.user_id !== userId || !isDmUuid(entry.scope)) return fail('dm_backup_session_changed');
  return { host, userId: userId!, scope: entry.scope, check };
}

const additionalData = (c: Context) => new TextEncoder().encode(JSON.stringify(['tuvimo-dm-history-backup-v1', c.scope, c.userId]));
const backupLock = <T>(c: Context, signal: AbortSignal, run: () => Promise<T>) =>
  navigator.locks.request(`tuvimo-dm-backup:${JSON.stringify([c.host, c.userId])}`, { signal }, run) as Promise<T>;
const conversationLock = <T>(conversation: string, signal: AbortSignal, run: () => Promise<T>) =>
  navigator.locks.request(`tuvimo-protected-dm:${conversation}`, { signal }, run) as Promise<T>;

/** Runs under the locks of all the conversations, taken in one order so that two runs never wait on each other. */
function withConversationLocks<T>(conversations: string[], signal: AbortSignal, run: () => Promise<T>): Promise<T> {
  const sorted = [...conversations].sort();
  const take = (i: number): Promise<T> => (i === sorted.length ? run() : conversationLock(sorted[i], signal, () => take(i + 1)));
  return take(0);
}

const channelOf = (conversation: string, c: Context): number | null => {
  try {
    const [host, user, channel] = JSON.parse(conversation) as unknown[];
    return host === c.host && user === c.userId && isPositive(channel, MAX_CHANNEL) ? (channel as number) : null;
  } catch {
    return null;
  }
};
const conversationOf = (c: Context, channelId: number) => JSON.stringify([c.host, c.userId, channelId]);

const trustAllows = (state: PairState) =>
  !state.trust.strict || (state.verificationCode !== null && state.trust.verifiedCode === state.verificationCode);

/** What one conversation adds to a backup, read under its lock. */
async function conversationChats(conversation: string, c: Context): Promise<{ chats: BackupChat[]; paused: boolean }> {
  const store = new ConversationStore<PairState, HistoryItem>(conversation);
  const recovered = await store.readRecovered<RecoveredHistory>();
  const lists: BackupChat[][] = recovered?.scope === c.scope ? [recovered.chats] : [];
  const state = await store.readSession();
  let paused = false;
  if (state?.own?.entry?.scope === c.scope) {
    if (state.trust.deviceChanged || !trustAllows(state)) {
      paused = true;
    } else {
      const groups = new Map<string, BackupItem[]>();
      for (const item of await store.readHistory()) {
        if (item.undelivered || item.failed) continue;
        const groupId = item.groupId ?? state.legacyGroupId ?? state.groupId;
        const entry = backupItem({
          id: item.id, sequence: item.sequence, createdAt: item.createdAt, content: item.content, fromMe: item.fromMe,
          ...(item.senderId !== undefined ? { senderId: item.senderId } : {}), ...(item.relay ? { relay: item.relay } : {}),
          ...(item.attachment ? { attachment: item.attachment } : {}), ...(item.emojis ? { emojis: item.emojis } : {}),
        });
        if (entry) groups.set(groupId, [...(groups.get(groupId) ?? []), entry]);
      }
      lists.push([...groups].map(([groupId, messages]) => ({ groupId, messages })));
    }
  }
  return { chats: mergeBackupChats(...lists), paused };
}

// ---- create ---------------------------------------------------------------------------------

export type CreatedBackup = { code: string; file: File; paused: number; certificate?: DmRecoveryCertificate };

export async function createDmBackup(options: { recovery: boolean }, signal: AbortSignal): Promise<CreatedBackup> {
  const c = await accountContext(signal);
  return backupLock(c, signal, async () => {
    c.check(signal);
    const conversations = (await listProtectedConversations())
      .map((conversation) => ({ conversation, channelId: channelOf(conversation, c) }))
      .filter((x): x is { conversation: string; channelId: number } => x.channelId !== null)
      .sort((a, b) => a.channelId - b.channelId);
    const channels: BackupDocument['channels'] = [];
    let paused = 0;
    for (const { conversation, channelId } of conversations) {
      const found = await conversationLock(conversation, signal, () => conversationChats(conversation, c));
      c.check(signal);
      if (found.paused) paused += 1;
      if (found.chats.length > 0) channels.push({ channelId, chats: found.chats });
    }
    if (channels.length === 0 && !options.recovery) return fail(paused > 0 ? 'dm_backup_history_locked' : 'dm_backup_empty');
    const recovery = options.recovery ? await createDmRecoveryMaterial(signal) : undefined;
    c.check(signal);
    const document: BackupDocument = recovery ? { version: 2, channels, recovery } : { version: 1, channels };
    const plain = new TextEncoder().encode(JSON.stringify(document));
    const raw = crypto.getRandomValues(new Uint8Array(32));
    try {
      if (plain.length > DM_BACKUP_DOCUMENT_MAX) return fail('dm_backup_too_large');
      const key = await crypto.subtle.importKey('raw', raw as BufferSource, 'AES-GCM', false, ['encrypt']);
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const sealed = new Uint8Array(await crypto.subtle.encrypt(
        { name: 'AES-GCM', iv: iv as BufferSource, additionalData: additionalData(c) as BufferSource }, key, plain as BufferSource));
      const code = b64uEncode(raw);
      const file = new File([new TextEncoder().encode(DM_BACKUP_MAGIC), iv, sealed], DM_BACKUP_NAME, { type: 'application/octet-stream' });
      return { code, file, paused, ...(recovery ? { certificate: recovery.certificate } : {}) };
    } finally {
      raw.fill(0);
      plain.fill(0);
    }
  });
}

// ---- open -----------------------------------------------------------------------------------

/** Opens a backup for this account: size, code, magic, then decryption and the document's rules. */
export async function openDmBackup(file: Blob, code: string, signal: AbortSignal): Promise<{ c: Context; document: BackupDocument }> {
  if (file.size <= OVERHEAD) return fail('invalid_dm_backup');
  if (file.size > OVERHEAD + DM_BACKUP_DOCUMENT_MAX) return fail('dm_backup_too_large');
  const typed = code.trim();
  if (!/^[A-Za-z0-9_-]{43}$/.test(typed)) return fail('invalid_dm_backup_code');
  const c = await accountContext(signal);
  const bytes = await blobBytes(file);
  c.check(signal);
  if (new TextDecoder().decode(bytes.subarray(0, 9)) !== DM_BACKUP_MAGIC) return fail('invalid_dm_backup');
  const raw = b64uDecode(typed);
  if (!raw || raw.length !== 32 || b64uEncode(raw) !== typed) return fail('invalid_dm_backup_code');
  let plain: Uint8Array;
  try {
    const key = await crypto.subtle.importKey('raw', raw as BufferSource, 'AES-GCM', false, ['decrypt']);
    plain = new Uint8Array(await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: bytes.subarray(9, 21) as BufferSource, additionalData: additionalData(c) as BufferSource },
      key, bytes.subarray(21) as BufferSource));
  } catch {
    return fail('dm_backup_open_failed');
  } finally {
    raw.fill(0);
  }
  try {
    let value: unknown;
    try {
      value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plain));
    } catch {
      return fail('invalid_dm_backup');
    }
    return { c, document: parseDmBackupDocument(value) };
  } finally {
    plain.fill(0);
  }
}

/** Restores the backup's history as recovered history; answers the number of conversations. */
export async function restoreDmBackupHistory(file: Blob, code: string, signal: AbortSignal): Promise<number> {
  const { c, document } = await openDmBackup(file, code, signal);
  if (document.channels.length === 0) return 0;
  return backupLock(c, signal, async () => {
    const conversations = document.channels.map((channel) => conversationOf(c, channel.channelId));
    await withConversationLocks(conversations, signal, async () => {
      c.check(signal);
      const records: Array<{ conversation: string; value: RecoveredHistory }> = [];
      for (const [i, channel] of document.channels.entries()) {
        const store = new ConversationStore(conversations[i]);
        const stored = await store.readRecovered<RecoveredHistory>().catch(() => null);
        const chats = mergeBackupChats(stored?.scope === c.scope ? stored.chats : [], channel.chats);
        records.push({ conversation: conversations[i], value: { scope: c.scope, chats } });
      }
      c.check(signal);
      await writeRecoveredHistories(records);
    });
    return document.channels.length;
  });
}

/** Lets this device take over sending with the backup's recovery material. */
export async function recoverDmSendingFromBackup(file: Blob, code: string, signal: AbortSignal): Promise<void> {
  const { c, document } = await openDmBackup(file, code, signal);
  if (!document.recovery) fail('dm_backup_history_only');
  await backupLock(c, signal, async () => {
    c.check(signal);
    await recoverDmDevice(document.recovery!, signal);
  });
}
