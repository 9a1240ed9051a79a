// The group protocol of a protected group conversation: one MLS group per membership revision
// under the first member as coordinator. Every other member offers a key package, the coordinator
// answers with one welcome, and from then on members send application messages in signed frames.
// Operations run under the conversation's named lock, check host and session before each step,
// and free every module session they open.
import { apiRequest } from '../../shell/api/api';
import { loadDmCrypto, type DmMlsSession } from '../dmCrypto';
import {
  b64uDecode, b64uEncode, dmSign, dmVerify, getDmDeviceHandoffs, initializeDmEncryptionDevice, isDmUuid, loadDmDeviceKeys,
} from '../dmEncryptionIdentity';
import { checkDmAttachment, decryptDmAttachment, getDmEncryptionAttachment } from './attachments';
import { validDmEmojis } from './emojis';
import {
  checkDmContent, credential, decodePlaintext, dmBytes, fail, formatVerificationCode, groupIdBytes, hexOf, isDmSequence, PAYLOAD_LIMITS,
  reportTag, sequenceAbove, type FrameKind,
} from './frames';
import { checkGroupContext, type CheckedGroup, type GroupMember, type GroupPageContext, type GroupRelay } from './groupContext';
import {
  CHECKING_VIEW, codeOf, DM_PAGE_SIZE, hasPlatform, isLegacyCheckpoint, HELD, ProtectedConversation, trustAllows, type HistoryItem, type PendingMessage,
  type ProtectedView,
} from './conversationBase';

export type GroupFrame = {
  frame_id: string; group_id: string; kind: FrameKind; sender_device_id: string; mls_signing_key: string | null;
  report_tag: string | null; payload: string; signature: string;
};
export type StoredGroupFrame = GroupFrame & { sender_user_id: number; sequence: string; created_at: string };
const GROUP_FIELDS = ['frame_id', 'group_id', 'kind', 'sender_device_id', 'mls_signing_key', 'report_tag', 'payload', 'signature'] as const;
type GroupPage = GroupPageContext & { frames: StoredGroupFrame[] };
type PendingGroupFrame = PendingMessage<GroupFrame>;

export type GroupState = {
  groupId: string;
  revision: string;
  own: GroupMember;
  members: GroupMember[];
  relay: GroupRelay | null;
  checkpoint: string;
  cursor: string;
  /** The accepted "key_package" and "welcome" frames, own ones included. */
  controls: StoredGroupFrame[];
  ownControl: string | null;
  verificationCode: string | null;
  trust: { strict: boolean; verifiedCode: string | null; deviceChanged?: false };
  pending: PendingGroupFrame | null;
};

const LABEL_TEXT = 'tuvimo-dm-group-report-v1';
const LABEL_FILE = 'tuvimo-dm-group-report-v2';
const noStore: RequestInit = { cache: 'no-store' };
const framesPath = (channelId: number) => `/api/dm-encryption/groups/${channelId}/frames`;
const utf8 = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

export const groupFrameBytes = (scope: string, channelId: number, sender: number, f: Omit<GroupFrame, 'signature'>) =>
  utf8(['tuvimo-dm-group-frame-v1', scope, channelId, sender, f.group_id, f.frame_id, f.kind, f.sender_device_id,
    f.mls_signing_key, f.report_tag, f.payload]);

const memberCredential = (m: GroupMember) => credential(m.entry.scope, m.entry.user_id, m.deviceId);
const deviceKeyOf = (m: GroupMember) => m.entry.identity!.devices[0].public_key;
const bytesArray = (b: Uint8Array) => Array.from(b);

/** Whether an acknowledgement repeats every field of the frame sent, from this member, numbered. */
function isGroupAcknowledgement(ack: unknown, frame: GroupFrame, sender: number): ack is StoredGroupFrame {
  const stored = ack as StoredGroupFrame | null;
  return !!stored && typeof stored === 'object' && stored.sender_user_id === sender && isDmSequence(stored.sequence) &&
    GROUP_FIELDS.every((field) => stored[field] === frame[field]);
}

/** One open protected chat of a group conversation (or a federated pair, with `pair`). */
export class GroupConversation extends ProtectedConversation<GroupState> {
  private deviceReady = false;

  constructor(channelId: number, readonly pair = false) {
    super(channelId, 'groups');
  }

  // ---- the server -------------------------------------------------------------------------------

  private async readPage(after: string, signal: AbortSignal): Promise<GroupPage> {
    const read = () => apiRequest<GroupPage>(`${framesPath(this.channelId)}?after=${after}${this.pair ? '&pair=true' : ''}`,
      { ...noStore, signal });
    try {
      return await read();
    } catch (error) {
      // This device may not have published itself yet: once it has, the page is read again.
      if (codeOf(error) !== 'dm_group_device_unavailable' || this.deviceReady) throw error;
      const device = await initializeDmEncryptionDevice(signal);
      if (device === 'approval_required') fail('dm_device_approval_required');
      if (device !== 'ready') fail('dm_device_not_authorized');
      this.deviceReady = true;
      this.guard(signal);
      return read();
    }
  }

  private async checked(page: GroupPage, state: GroupState | null, signal: AbortSignal): Promise<CheckedGroup> {
    const known = state ? { revision: state.revision, members: state.members, relay: state.relay } : null;
    const result = await checkGroupContext(page, this.channelId, this.userId, known, async (userId, since, homeHost) =>
      (await getDmDeviceHandoffs(this.channelId, userId, since, true, signal, homeHost)).handoffs);
    this.guard(signal);
    return result;
  }

  // ---- the module -------------------------------------------------------------------------------

  /** The other members' credentials and MLS signing keys, from the accepted control frames. */
  private roster(state: GroupState) {
    return state.controls
      .filter((c) => c.sender_user_id !== state.own.relayUserId)
      .map((c) => {
        const member = state.members.find((m) => m.relayUserId === c.sender_user_id)!;
        return { credential: bytesArray(memberCredential(member)), signing_key: bytesArray(dmBytes(c.mls_signing_key, 32)) };
      });
  }

  /** A module group session: fresh, or restored from the checkpoint with the roster. */
  private async session<T>(state: GroupState, use: (session: DmMlsSession) => T | Promise<T>, restore = true): Promise<T> {
    const module = await loadDmCrypto();
    const session = module.DmMlsSession.new_group_session(groupIdBytes(state.groupId), memberCredential(state.own));
    try {
      if (restore && state.checkpoint) {
        const checkpoint = b64uDecode(state.checkpoint) ?? fail('invalid_dm_checkpoint');
        session.restore_group_checkpoint(checkpoint, utf8(this.roster(state)));
      }
      return await use(session);
    } finally {
      session.free();
    }
  }

  private code(state: GroupState, session: DmMlsSession): string {
    return hexOf(session.verification_code(new TextEncoder().encode(state.groupId)));
  }

  private scope(state: GroupState): string {
    return state.relay?.scope ?? state.own.entry.scope;
  }

  private frameChannel(state: GroupState): number {
    return state.relay?.channelId ?? this.channelId;
  }

  private async sign(state: GroupState, f: Omit<GroupFrame, 'signature'>): Promise<GroupFrame> {
    const keys = (await loadDmDeviceKeys(state.own.entry)) ?? fail('dm_device_not_authorized');
    if (keys.deviceId !== state.own.deviceId) fail('dm_device_binding_changed');
    const bytes = groupFrameBytes(this.scope(state), this.frameChannel(state), state.own.relayUserId, f);
    return { ...f, signature: await dmSign(keys.keys.device.privateKey, bytes) };
  }

  private async verify(state: GroupState, frame: StoredGroupFrame): Promise<GroupMember> {
    const member = state.members.find((m) => m.relayUserId === frame.sender_user_id);
    if (!member || frame.sender_device_id !== member.deviceId || frame.group_id !== state.groupId || !isDmUuid(frame.frame_id) ||
      !(frame.kind in PAYLOAD_LIMITS) || typeof frame.payload !== 'string') fail('unexpected_dm_frame');
    dmBytes(frame.payload, PAYLOAD_LIMITS[frame.kind]);
    if (frame.kind === 'message' ? frame.mls_signing_key !== null || dmBytes(frame.report_tag, 32).length !== 32
      : dmBytes(frame.mls_signing_key, 32).length !== 32 || frame.report_tag !== null) fail('unexpected_dm_frame');
    const bytes = groupFrameBytes(this.scope(state), this.frameChannel(state), frame.sender_user_id, frame);
    if (!(await dmVerify(deviceKeyOf(member!), frame.signature, bytes))) fail('invalid_dm_frame_signature');
    return member!;
  }

  // ---- the handshake and the pages --------------------------------------------------------------

  private fresh(checked: CheckedGroup, previous: GroupState | null): GroupState {
    const state: GroupState = {
      groupId: checked.groupId, revision: checked.revision, own: checked.own, members: checked.members, relay: checked.relay,
      checkpoint: '', cursor: '0', controls: [], ownControl: null, verificationCode: null,
      trust: { strict: previous?.trust.strict ?? false, verifiedCode: null }, pending: null,
    };
    return state;
  }

  private coordinator(state: GroupState): GroupMember {
    return state.members[0];
  }

  private keyPackagesIn(state: GroupState): boolean {
    return state.controls.filter((c) => c.kind === 'key_package').length === state.members.length - 1;
  }

  /** This member's key package, or the coordinator's welcome once every key package is in. */
  private async control(state: GroupState, signal: AbortSignal): Promise<GroupState> {
    if (state.ownControl || state.pending) return state;
    const coordinating = this.coordinator(state).relayUserId === state.own.relayUserId;
    if (coordinating && !this.keyPackagesIn(state)) return state;
    const made = await this.session(state, (s) => {
      if (!coordinating) return { kind: 'key_package' as const, payload: s.key_package(), key: s.signing_public_key(), checkpoint: s.save_checkpoint(), code: null };
      const offers = state.controls.map((c) => {
        const member = state.members.find((m) => m.relayUserId === c.sender_user_id)!;
        return {
          peer: { credential: bytesArray(memberCredential(member)), signing_key: bytesArray(dmBytes(c.mls_signing_key, 32)) },
          key_package: bytesArray(dmBytes(c.payload, PAYLOAD_LIMITS.key_package)),
        };
      });
      const payload = s.start_group(utf8(offers));
      return { kind: 'welcome' as const, payload, key: s.signing_public_key(), checkpoint: s.save_checkpoint(), code: this.code(state, s) };
    }, false);
    this.guard(signal);
    const frame = await this.sign(state, {
      frame_id: crypto.randomUUID(), group_id: state.groupId, kind: made.kind, sender_device_id: state.own.deviceId,
      mls_signing_key: b64uEncode(made.key), report_tag: null, payload: b64uEncode(made.payload),
    });
    const next: GroupState = { ...state, checkpoint: b64uEncode(made.checkpoint), ownControl: frame.frame_id,
      verificationCode: made.code ?? state.verificationCode, pending: { frame, content: '' } };
    await this.store.write(next);
    return next;
  }

  private async flush(state: GroupState, frames: StoredGroupFrame[], signal: AbortSignal): Promise<GroupState> {
    const pending = state.pending;
    if (!pending) return state;
    const ack = await this.acknowledgePending(pending, frames, trustAllows(state), signal);
    if (ack === HELD) return state;
    if (!isGroupAcknowledgement(ack, pending.frame, state.own.relayUserId)) fail('unexpected_dm_frame');
    const stored = ack as StoredGroupFrame;
    await this.verify(state, stored);
    const next: GroupState = { ...state, pending: null,
      controls: pending.frame.kind === 'message' ? state.controls : [...state.controls.filter((c) => c.frame_id !== stored.frame_id), stored] };
    await this.recordSent(next, pending, stored, { senderId: this.userId, groupId: state.groupId });
    return next;
  }

  /** Applies frames in order; each advances the cursor and is written with its item. */
  private async apply(state: GroupState, frames: StoredGroupFrame[], signal: AbortSignal): Promise<GroupState> {
    let seen: Set<string> | undefined;
    let unwritten = false;
    for (const frame of frames) {
      if (!isDmSequence(frame?.sequence)) fail('unexpected_dm_frame');
      if (!sequenceAbove(frame.sequence, state.cursor)) continue;
      const sender = await this.verify(state, frame);
      const own = sender.relayUserId === state.own.relayUserId;
      const coordinator = this.coordinator(state).relayUserId === sender.relayUserId;
      let next: GroupState = { ...state, cursor: frame.sequence };
      const items: HistoryItem[] = [];
      let cursorOnly = false;
      if (frame.kind === 'message') {
        if (!state.verificationCode) fail('dm_group_handshake_conflict');
        // A frame already in the history (a replay under a new number) only moves the cursor on.
        seen ??= await this.store.historyIds();
        cursorOnly = own || seen.has(frame.frame_id);
        if (!cursorOnly) {
          seen.add(frame.frame_id);
          const item = await this.open(state, frame, sender);
          items.push(item.item);
          if (item.checkpoint) next = { ...next, checkpoint: item.checkpoint };
        }
      } else if (!own && state.controls.some((c) => c.frame_id === frame.frame_id)) {
        // A control frame accepted before, served again.
      } else if (own) {
        if (frame.frame_id !== state.ownControl) fail('dm_group_local_session_missing');
        if (!state.controls.some((c) => c.frame_id === frame.frame_id)) next = { ...next, controls: [...state.controls, frame] };
      } else if (frame.kind === 'key_package') {
        if (state.verificationCode || coordinator || state.controls.some((c) => c.sender_user_id === sender.relayUserId))
          fail('dm_group_handshake_conflict');
        next = { ...next, controls: [...state.controls, frame] };
      } else {
        if (!coordinator || !this.keyPackagesIn(state) || state.verificationCode) fail('dm_group_handshake_conflict');
        const joining: GroupState = { ...state, controls: [...state.controls, frame] };
        const joined = await this.session(joining, (s) => {
          s.join_group(dmBytes(frame.payload, PAYLOAD_LIMITS.welcome), utf8(this.roster(joining)));
          return { checkpoint: s.save_checkpoint(), code: this.code(joining, s) };
        });
        next = { ...joining, cursor: frame.sequence, checkpoint: b64uEncode(joined.checkpoint), verificationCode: joined.code };
      }
      this.guard(signal);
      // A frame that only moves the cursor is written with the next one (or after the page).
      if (!cursorOnly) await this.store.write(next, items, [], true);
      unwritten = cursorOnly;
      state = next;
    }
    if (unwritten) await this.store.write(state, [], [], true);
    return state;
  }

  /**
   * Decrypts another member's message. One that cannot be read stands as a notice: a failed
   * decryption leaves the session as it was; a decrypted one with bad content still spends its key.
   */
  private async open(state: GroupState, frame: StoredGroupFrame, sender: GroupMember): Promise<{ item: HistoryItem; checkpoint?: string }> {
    const base = { id: frame.frame_id, sequence: frame.sequence, createdAt: frame.created_at, fromMe: false,
      senderId: sender.entry.local_user_id ?? sender.entry.user_id, groupId: state.groupId };
    // Only the decryption may fail here: a checkpoint that cannot be restored is the session's own fault.
    const opened = await this.session(state, (s) => {
      try {
        return { plain: s.decrypt_from(dmBytes(frame.payload, PAYLOAD_LIMITS.message), memberCredential(sender)), checkpoint: s.save_checkpoint() };
      } catch {
        return null;
      }
    });
    if (!opened) return { item: { ...base, content: '', failed: true } };
    const checkpoint = b64uEncode(opened.checkpoint);
    try {
      const plaintext = decodePlaintext(opened.plain, 'invalid_dm_group_message');
      if (plaintext.v !== 1 && plaintext.v !== 3) fail('invalid_dm_group_message');
      const attachment = plaintext.attachment === undefined ? undefined : checkDmAttachment(plaintext.attachment);
      const commitment = plaintext.v === 3 ? plaintext.attachment_commitment : undefined;
      if (plaintext.v === 3 && (!attachment || dmBytes(commitment, 32).length !== 32)) fail('invalid_dm_attachment_commitment');
      const emojis = plaintext.emojis === undefined ? undefined : validDmEmojis(plaintext.emojis);
      // The tag names the conversation both sides share: the relay's for a federated pair.
      const tag = await reportTag(commitment ? LABEL_FILE : LABEL_TEXT, dmBytes(plaintext.report_key, 32), this.frameChannel(state), state.groupId,
        frame.frame_id, plaintext.content, commitment);
      if (tag !== frame.report_tag) fail('invalid_dm_group_message');
      return {
        checkpoint,
        item: {
          ...base, content: plaintext.content, ...(attachment ? { attachment } : {}), ...(emojis ? { emojis } : {}),
          ...(state.relay ? { relay: { channelId: state.relay.channelId, scope: state.relay.scope } } : {}),
          disclosure: { channel_id: this.channelId, frame_id: frame.frame_id, content: plaintext.content, report_key: plaintext.report_key,
            ...(commitment ? { attachment_commitment: commitment } : {}), group: true },
        },
      };
    } catch {
      // Decrypted but not a valid message: its key is spent all the same.
      return { checkpoint, item: { ...base, content: '', failed: true } };
    } finally {
      opened.plain.fill(0);
    }
  }

  // ---- the operations of the chat ---------------------------------------------------------------

  /** Brings the conversation up to date; never throws: a failure is the view's error. */
  async sync(signal: AbortSignal): Promise<ProtectedView> {
    if (!hasPlatform()) return { ...CHECKING_VIEW, mode: 'unavailable', error: 'dm_local_storage_unavailable', group: true };
    let state: GroupState | null = null;
    try {
      return await this.locked(signal, async () => {
        state = await this.store.readSession();
        let page = await this.readPage(state?.cursor ?? '0', signal);
        let checked = await this.checked(page, state, signal);
        if (!state || checked.groupId !== state.groupId) {
          if (state && state.cursor !== '0') {
            page = await this.readPage('0', signal);
            checked = await this.checked(page, state, signal);
          }
          const made = this.fresh(checked, state);
          const { items, moves } = await this.carryOver(state, { senderId: this.userId });
          await this.store.write(made, items, moves);
          state = made;
        } else {
          // Newer rosters of the same members replace the pinned ones.
          state = { ...state, members: checked.members, own: checked.own };
          if (state.checkpoint && isLegacyCheckpoint(state.checkpoint)) {
            const saved = await this.session(state, (s) => s.save_checkpoint());
            state = { ...state, checkpoint: b64uEncode(saved) };
            await this.store.write(state);
          }
        }
        const frames = page.frames ?? [];
        if (!state.pending && frames.length === 0 && state.verificationCode) return this.remember(await this.view(state, null));
        state = await this.flush(state, frames, signal);
        for (;;) {
          if (page.group_id !== state.groupId || page.membership_revision !== state.revision) fail('dm_group_membership_changed');
          const list = page.frames ?? [];
          state = await this.apply(state, list, signal);
          if (list.length < DM_PAGE_SIZE) break;
          page = await this.readPage(state.cursor, signal);
        }
        state = await this.control(state, signal);
        if (state.pending && state.pending.frame.kind !== 'message') state = await this.flush(state, [], signal);
        return this.remember(await this.view(state, null));
      });
    } catch (error) {
      let code = codeOf(error);
      state = await this.store.readSession().catch(() => state);
      if (!state && (code === 'dm_group_encryption_host_unavailable' || code === 'dm_group_encryption_size_unavailable'))
        return this.remember({ ...CHECKING_VIEW, mode: 'legacy', error: null, group: true });
      if (this.pair && code === 'dm_group_device_unavailable') code = 'dm_peer_device_unavailable';
      if (!state) return this.remember({ ...CHECKING_VIEW, mode: 'unavailable', error: code, group: true });
      return this.remember(await this.view(state, code).catch(() => ({ ...this.lastView, ready: false, error: code })));
    }
  }

  private async view(state: GroupState, error: string | null): Promise<ProtectedView> {
    const allowed = trustAllows(state);
    const key = JSON.stringify([state.groupId, state.cursor, state.pending?.frame.frame_id ?? null]);
    // Until the current session's code is confirmed only its own messages wait: what earlier
    // sessions brought was read under the trust of its time and stays.
    const history = await this.historyFor(key);
    const messages = allowed ? history : history.filter((m) => m.groupId !== state.groupId);
    const recovered = allowed && (await this.store.hasRecovered().catch(() => false));
    return {
      mode: 'protected',
      ready: !!state.verificationCode && !state.pending && !error && allowed,
      pending: state.pending?.frame.kind === 'message',
      error,
      messages,
      trust: {
        strict: state.trust.strict,
        verified: state.trust.strict && allowed && !!state.verificationCode,
        code: state.verificationCode ? formatVerificationCode(state.verificationCode) : null,
      },
      recovered,
      group: true,
    };
  }

  /** Encrypts a message and keeps it pending; the chat syncs at once to send it. */
  queue(text: string, signal: AbortSignal, file?: File): Promise<void> {
    return this.locked(signal, async () => {
      const state = await this.store.readSession();
      if (!state?.verificationCode || state.pending || !trustAllows(state)) return fail('dm_protection_unavailable');
      const message = await this.sealMessage(text, file,
        { scope: this.scope(state), channelId: this.frameChannel(state), groupId: state.groupId }, checkDmContent, signal);
      const { plaintext, reportKey, frameId, commitment, sent } = message;
      const sealed = await this.session(state, (s) => ({ payload: s.encrypt(plaintext), checkpoint: s.save_checkpoint() }));
      plaintext.fill(0);
      const tag = await reportTag(sent ? LABEL_FILE : LABEL_TEXT, reportKey, this.frameChannel(state), state.groupId, frameId, message.content,
        commitment);
      const frame = await this.sign(state, {
        frame_id: frameId, group_id: state.groupId, kind: 'message', sender_device_id: state.own.deviceId, mls_signing_key: null,
        report_tag: tag, payload: b64uEncode(sealed.payload),
      });
      this.guard(signal);
      const { pending, changes } = this.pendingOf(frame, message);
      const queued: GroupState = { ...state, checkpoint: b64uEncode(sealed.checkpoint), pending };
      await this.store.write(queued, [], changes);
      this.forgetHistory();
      // Sent at once; should that fail, the next sync sends it again.
      await this.flush(queued, [], signal).catch(() => {});
    });
  }

  /** The server's current group must still be this device's one. */
  private async sameGroup(state: GroupState, code: string, signal: AbortSignal): Promise<void> {
    const page = await this.readPage(state.cursor, signal);
    this.guard(signal);
    if (page.group_id !== state.groupId) fail(code);
  }

  downloadAttachment(messageId: string, signal: AbortSignal): Promise<File> {
    return this.locked(signal, async () => {
      const state = await this.store.readSession();
      if (!state?.verificationCode) return fail('dm_attachment_unavailable');
      const item = (await this.store.readHistory()).find((m) => m.id === messageId);
      if (!item?.attachment || !item.groupId) return fail('dm_attachment_unavailable');
      if (state.trust.strict) {
        if (!trustAllows(state)) fail('dm_verification_required');
        await this.sameGroup(state, 'dm_verification_required', signal);
      }
      const record = checkDmAttachment(item.attachment);
      const ciphertext = item.undelivered
        ? ((await this.store.readAttachment([this.conversation, item.id])) as Uint8Array | undefined) ?? fail('dm_attachment_unavailable')
        : await getDmEncryptionAttachment('groups', this.channelId, item.id, record.size, signal);
      this.guard(signal);
      return decryptDmAttachment(new Uint8Array(ciphertext), record, {
        scope: item.relay?.scope ?? this.scope(state), channelId: item.relay?.channelId ?? this.frameChannel(state), groupId: item.groupId, frameId: item.id,
      });
    });
  }

  setStrictTrust(strict: boolean, signal: AbortSignal): Promise<void> {
    return this.locked(signal, async () => {
      const state = await this.store.readSession();
      if (!state?.verificationCode) return fail('dm_verification_code_unavailable');
      await this.store.write({ ...state, trust: { ...state.trust, strict } });
    });
  }

  confirmVerificationCode(code: string, signal: AbortSignal): Promise<void> {
    return this.locked(signal, async () => {
      const state = await this.store.readSession();
      const typed = code.replace(/[\s-]/g, '').toLowerCase();
      if (!state?.trust.strict || !state.verificationCode || typed !== state.verificationCode) return fail('dm_verification_code_mismatch');
      await this.sameGroup(state, 'dm_group_membership_changed', signal);
      await this.store.write({ ...state, trust: { ...state.trust, verifiedCode: typed } });
    });
  }
}
