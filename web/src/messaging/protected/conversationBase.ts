// What the pair and the group conversation share: the host and session they were opened under
// (checked before every step), the conversation's named lock, the last view with its history, the
// sealing of an outgoing message, its sending and its record once acknowledged, the pending message
// carried into a new session, and recovered history with its files.
import { apiRequest } from '../../shell/api/api';
import { currentSession } from '../../shell/api/requestCore';
import type { DmCryptoError } from '../dmCrypto';
import { b64uDecode, b64uEncode, getOwnDmEncryptionIdentity, signedInDmUserId } from '../dmEncryptionIdentity';
import {
  checkDmAttachment, decryptDmAttachment, dmAttachmentCommitment, encryptDmAttachment, getDmEncryptionAttachment,
  sendDmEncryptionAttachmentFrame, type DmAttachment, type DmAttachmentBinding,
} from './attachments';
import { collectDmEmojis, type DmEmbeddedEmoji } from './emojis';
import { DmProtectedError, encodePlaintext, fail } from './frames';
import { readRecoveredHistory, type BackupItem } from './recoveredHistory';
import { ConversationStore, conversationId, type AttachmentChange } from './store';

export const DM_PAGE_SIZE = 50;

export type Disclosure = {
  channel_id: number; frame_id: string; content: string; report_key: string; attachment_commitment?: string; group?: true;
};
export type HistoryItem = {
  id: string;
  sequence: string;
  createdAt: string;
  content: string;
  fromMe: boolean;
  groupId: string;
  attachment?: DmAttachment;
  emojis?: DmEmbeddedEmoji[];
  disclosure?: Disclosure;
  undelivered?: boolean;
  /** Group messages: the sender's user id, and the relay of a federated conversation. */
  senderId?: number;
  relay?: { channelId: number; scope: string };
  /** A group message that could not be decrypted: shown as a notice, never backed up. */
  failed?: true;
};
export type ProtectedView = {
  mode: 'checking' | 'protected' | 'unavailable' | 'legacy';
  ready: boolean;
  pending: boolean;
  error: string | null;
  messages: HistoryItem[];
  trust: { strict: boolean; verified: boolean; code: string | null };
  recovered: boolean;
  group: boolean;
};
/** A message of recovered history, with the group of the chat it came from. */
export type RecoveredItem = BackupItem & { groupId: string };
/** An outgoing message as it waits for its acknowledgement. */
export type PendingMessage<F> = { frame: F; content: string; attachment?: DmAttachment; emojis?: DmEmbeddedEmoji[] };
/** The ciphertext of the pending outgoing attachment, kept beside the sealed state until acknowledged. */
export type PendingCiphertext = { frameId: string; ciphertext: Uint8Array };
/** What `acknowledgePending` answers while a message may not be sent yet. */
export const HELD = Symbol('held');
/** A message sealed for sending: the plaintext still to encrypt and what the frame's report tag needs. */
export type SealedMessage = {
  plaintext: Uint8Array; reportKey: Uint8Array; frameId: string; commitment?: string; emojis?: DmEmbeddedEmoji[];
  sent: { record: DmAttachment; ciphertext: Uint8Array } | null;
};

export const CHECKING_VIEW: ProtectedView = {
  mode: 'checking', ready: false, pending: false, error: null, messages: [],
  trust: { strict: false, verified: false, code: null }, recovered: false, group: false,
};

const KNOWN_CODES = /^(dm_|invalid_dm_|unexpected_dm_)/;
const MODULE_CODE = /^[a-z][a-z0-9_]{0,63}$/;
/** The code a failure shows as: one of the protocol's own or the module's, else the general one. */
export function codeOf(error: unknown): string {
  if (error instanceof DmProtectedError) return error.message;
  if (!(error instanceof Error)) return 'dm_protection_unavailable';
  const code = (error as Partial<DmCryptoError>).code;
  if (typeof code === 'string' && MODULE_CODE.test(code)) return code;
  return KNOWN_CODES.test(error.message) ? error.message : 'dm_protection_unavailable';
}

/**
 * Whether a stored module checkpoint is of the earlier form (version 1, after the 8-byte magic),
 * which kept the epoch's encryption secret: such a one is saved again in the current form.
 */
export function isLegacyCheckpoint(encoded: string): boolean {
  const bytes = b64uDecode(encoded);
  return !!bytes && bytes.length > 8 && bytes[8] === 1;
}

/** Messages are sent and shown only while trust is not strict or the verified code is current. */
export const trustAllows = (state: { trust: { strict: boolean; verifiedCode: string | null }; verificationCode: string | null }) =>
  !state.trust.strict || (state.verificationCode !== null && state.trust.verifiedCode === state.verificationCode);

export function hasPlatform(): boolean {
  return typeof navigator !== 'undefined' && !!navigator.locks && typeof indexedDB !== 'undefined' && !!crypto?.subtle;
}

export abstract class ProtectedConversation<S> {
  readonly store: ConversationStore<S, HistoryItem>;
  protected readonly host: string;
  private readonly token: string | null;
  protected readonly userId: number;
  protected lastView: ProtectedView;
  /** Called once the server has acknowledged an own message. */
  onSent: (() => void) | null = null;
  private historyKey = '';
  private history: HistoryItem[] = [];

  constructor(readonly channelId: number, private readonly path: 'channels' | 'groups') {
    const session = currentSession();
    this.host = session.apiBase;
    this.token = session.token;
    this.userId = signedInDmUserId() ?? 0;
    this.store = new ConversationStore(conversationId(this.host, this.userId, channelId));
    this.lastView = { ...CHECKING_VIEW, group: path === 'groups' };
  }

  get conversation(): string {
    return this.store.conversation;
  }

  protected guard(signal: AbortSignal): void {
    if (signal.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError');
    const now = currentSession();
    if (now.apiBase !== this.host || now.token !== this.token || !this.token) throw new Error('Host session changed');
  }

  protected locked<T>(signal: AbortSignal, run: () => Promise<T>): Promise<T> {
    if (!hasPlatform()) return Promise.reject(new DmProtectedError('dm_local_storage_unavailable'));
    return navigator.locks.request(`tuvimo-protected-dm:${this.conversation}`, { signal }, async () => {
      this.guard(signal);
      return run();
    }) as Promise<T>;
  }

  protected remember(view: ProtectedView): ProtectedView {
    this.lastView = view;
    return view;
  }

  /** The stored history, read again only when `key` (what it depends on) changed since the last read. */
  protected async historyFor(key: string): Promise<HistoryItem[]> {
    if (key !== this.historyKey) {
      this.history = await this.store.readHistory();
      this.historyKey = key;
    }
    return this.history;
  }

  /** The next view reads the history again (the pending message changed). */
  protected forgetHistory(): void {
    this.historyKey = '';
  }

  /** The plaintext of an outgoing message with its encrypted file and embedded emoji images. */
  protected async sealMessage(text: string, file: File | undefined, binding: Omit<DmAttachmentBinding, 'frameId'>,
    checkContent: (text: string, withFile: boolean) => string, signal: AbortSignal): Promise<SealedMessage & { content: string }> {
    const content = checkContent(text, !!file);
    const reportKey = crypto.getRandomValues(new Uint8Array(32));
    const frameId = crypto.randomUUID();
    const sent = file ? await encryptDmAttachment(file, { ...binding, frameId }) : null;
    const commitment = sent ? await dmAttachmentCommitment(sent.record, sent.ciphertext) : undefined;
    const found = await collectDmEmojis(content, this.host, signal);
    const emojis = found.length > 0 ? found : undefined;
    this.guard(signal);
    const plaintext = encodePlaintext({
      ...(sent
        ? { v: 3, content, report_key: b64uEncode(reportKey), attachment: sent.record, attachment_commitment: commitment }
        : { v: 1, content, report_key: b64uEncode(reportKey) }),
      ...(emojis ? { emojis } : {}),
    });
    return { content, plaintext, reportKey, frameId, sent, ...(commitment ? { commitment } : {}), ...(emojis ? { emojis } : {}) };
  }

  /** The pending record of a sealed message and, with a file, its ciphertext kept beside the state. */
  protected pendingOf<F>(frame: F, sealed: SealedMessage & { content: string }): { pending: PendingMessage<F>; changes: AttachmentChange[] } {
    const { content, sent, emojis } = sealed;
    return {
      pending: { frame, content, ...(sent ? { attachment: sent.record } : {}), ...(emojis ? { emojis } : {}) },
      changes: sent ? [{ key: this.conversation, value: { frameId: sealed.frameId, ciphertext: sent.ciphertext } satisfies PendingCiphertext }] : [],
    };
  }

  /** The ciphertext of the pending message's file, which must be the one kept for that frame. */
  protected async pendingCiphertext(frameId: string): Promise<Uint8Array> {
    const held = (await this.store.readAttachment(this.conversation)) as PendingCiphertext | undefined;
    return held?.frameId === frameId ? held.ciphertext : fail('dm_attachment_unavailable');
  }

  /**
   * The server's acknowledgement of the pending frame: among the frames just read, or else the
   * answer to sending it now (with its file's ciphertext where it has one). HELD while a message
   * may not go out yet (`allowed` false).
   */
  protected async acknowledgePending(pending: PendingMessage<{ frame_id: string; kind: string }>, frames: readonly { frame_id: string }[],
    allowed: boolean, signal: AbortSignal): Promise<unknown> {
    const found = frames.find((f) => f.frame_id === pending.frame.frame_id);
    if (found) return found;
    if (pending.frame.kind === 'message' && !allowed) return HELD;
    let ack: unknown;
    if (pending.attachment) {
      const ciphertext = await this.pendingCiphertext(pending.frame.frame_id);
      ack = (await sendDmEncryptionAttachmentFrame(this.path, this.channelId, pending.frame, ciphertext, signal))?.frame;
    } else {
      ack = (await apiRequest<{ frame: unknown }>(`/api/dm-encryption/${this.path}/${this.channelId}/frames`,
        { method: 'POST', body: JSON.stringify(pending.frame), signal }))?.frame;
    }
    this.guard(signal);
    return ack;
  }

  /**
   * The pending frame acknowledged: a message joins the history (with `fields` of its item), the
   * other readers are told, and `next` is written with the file's kept ciphertext dropped.
   */
  protected async recordSent(next: S, pending: PendingMessage<{ kind: string }>, stored: { frame_id: string; sequence: string; created_at: string },
    fields: { senderId?: number; groupId: string }): Promise<void> {
    const items: HistoryItem[] = pending.frame.kind === 'message'
      ? [{ id: stored.frame_id, sequence: stored.sequence, createdAt: stored.created_at, content: pending.content, fromMe: true, ...fields,
        ...(pending.attachment ? { attachment: pending.attachment } : {}), ...(pending.emojis ? { emojis: pending.emojis } : {}) }]
      : [];
    // The frame is on the server: the other readers may read it while this device writes.
    if (items.length > 0) this.onSent?.();
    // Relaxed: should it be lost, the frame is found on the server again.
    await this.store.write(next, items, pending.attachment ? [{ key: this.conversation, delete: true }] : [], true);
  }

  /**
   * A pending message of a session being left stays on this device as an undelivered item (after
   * the session's cursor), its file's ciphertext moved under the message so it can still be opened.
   */
  protected async carryOver(previous: { groupId: string; cursor: string; pending: PendingMessage<{ frame_id: string; kind: string }> | null } | null,
    extra: Partial<HistoryItem> = {}): Promise<{ items: HistoryItem[]; moves: AttachmentChange[] }> {
    const carried = previous?.pending;
    if (!previous || carried?.frame.kind !== 'message') return { items: [], moves: [] };
    const { frame, content, attachment, emojis } = carried;
    const items: HistoryItem[] = [{
      id: frame.frame_id, groupId: previous.groupId, sequence: previous.cursor === '0' ? '1' : previous.cursor,
      createdAt: new Date().toISOString(), fromMe: true, content, undelivered: true, ...extra,
      ...(attachment ? { attachment } : {}), ...(emojis ? { emojis } : {}),
    }];
    const moves: AttachmentChange[] = [];
    if (attachment) {
      const held = (await this.store.readAttachment(this.conversation)) as PendingCiphertext | undefined;
      if (held?.frameId === frame.frame_id) moves.push({ key: [this.conversation, frame.frame_id], value: held.ciphertext });
      moves.push({ key: this.conversation, delete: true });
    }
    return { items, moves };
  }

  /** The recovered history of all its chats, oldest first, for the account still signed in. */
  loadRecoveredHistory(signal: AbortSignal): Promise<RecoveredItem[]> {
    return this.locked(signal, async () => {
      const recovered = await this.recoveredFor(signal);
      const items = recovered.chats.flatMap((chat) => chat.messages.map((m) => ({ ...m, groupId: chat.groupId })));
      return items.sort((a, b) => {
        const d = BigInt(a.sequence) - BigInt(b.sequence);
        return d < 0n ? -1 : d > 0n ? 1 : 0;
      });
    });
  }

  /** Decrypts a recovered message's attachment, bound as it was sent (the relay's binding when it has one). */
  downloadRecoveredAttachment(item: RecoveredItem, signal: AbortSignal): Promise<File> {
    return this.locked(signal, async () => {
      const recovered = await this.recoveredFor(signal);
      const stored = recovered.chats.find((c) => c.groupId === item.groupId)?.messages.find((m) => m.id === item.id);
      if (!stored?.attachment) return fail('dm_attachment_unavailable');
      const record = checkDmAttachment(stored.attachment);
      const ciphertext = await getDmEncryptionAttachment(this.path, this.channelId, stored.id, record.size, signal);
      this.guard(signal);
      return decryptDmAttachment(ciphertext, record, {
        scope: stored.relay?.scope ?? recovered.scope, channelId: stored.relay?.channelId ?? this.channelId,
        groupId: item.groupId, frameId: stored.id,
      });
    });
  }

  private async recoveredFor(signal: AbortSignal) {
    const entry = await getOwnDmEncryptionIdentity(signal);
    this.guard(signal);
    if (entry?.user_id !== this.userId) fail('dm_backup_session_changed');
    return (await readRecoveredHistory(this.store, entry.scope, this.userId)) ?? fail('dm_attachment_unavailable');
  }
}
