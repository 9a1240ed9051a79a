// The pair protocol of a protected direct conversation: the handshake, the order in which frames
// are sent and applied, session replacement after a device change, the verification code and
// strict trust. Every operation runs under the conversation's named lock, checks that host and
// session are unchanged before each step, and frees every module session it opens.
import { apiRequest } from '../../shell/api/api';
import { loadDmCrypto, type DmMlsSession } from '../dmCrypto';
import {
  b64uDecode, b64uEncode, exportDmPublicKey, getDmDeviceHandoffs, initializeDmEncryptionDevice, isDmUuid, loadDmDeviceKeys,
  verifyDmHandoffChain, verifyDmRoster, type DmDeviceKeys, type DmIdentityEntry,
} from '../dmEncryptionIdentity';
import {
  checkDmContent, credential, decodePlaintext, dmBytes, fail, formatVerificationCode,
  groupIdBytes, hexOf, isAcknowledgementOf, isDmSequence, reportTag, sequenceAbove, signPairFrame, verifyPairFrame,
  type DmFrame, type FrameKind, type PairFrameContext, type StoredDmFrame,
} from './frames';
import { checkDmAttachment, decryptDmAttachment, getDmEncryptionAttachment } from './attachments';
import { validDmEmojis } from './emojis';
import {
  CHECKING_VIEW, codeOf, DM_PAGE_SIZE, isLegacyCheckpoint, HELD, ProtectedConversation, trustAllows, type HistoryItem, type PendingMessage, type ProtectedView,
} from './conversationBase';

export {
  CHECKING_VIEW, DM_PAGE_SIZE, trustAllows, type Disclosure, type HistoryItem, type ProtectedView, type RecoveredItem,
} from './conversationBase';

export type Side = { entry: DmIdentityEntry; deviceId: string; rootPublicKey: string };
export type Trust = { strict: boolean; verifiedCode: string | null; deviceChanged: boolean };
export type PendingFrame = PendingMessage<DmFrame>;
export type PairState = {
  groupId: string;
  own: Side;
  peer: Side;
  checkpoint: string;
  cursor: string;
  ready: boolean;
  pending: PendingFrame | null;
  verificationCode: string | null;
  trust: Trust;
  legacyGroupId: string | null;
  replacing: string | null;
};
type FramesPage = { group_id: string | null; frames: StoredDmFrame[]; replacement_required: boolean; replaced: boolean };

const noStore: RequestInit = { cache: 'no-store' };
const framesPath = (channelId: number) => `/api/dm-encryption/channels/${channelId}/frames`;
const getParticipants = (channelId: number, signal: AbortSignal) =>
  apiRequest<{ participants: DmIdentityEntry[] }>(`/api/dm-encryption/channels/${channelId}/identities`, { ...noStore, signal });
const getFrames = (channelId: number, after: string, signal: AbortSignal, groupId?: string) =>
  apiRequest<FramesPage>(`${framesPath(channelId)}?after=${after}${groupId ? `&group_id=${groupId}` : ''}`, { ...noStore, signal });

/** One open protected chat with a peer on this host. */
export class PairConversation extends ProtectedConversation<PairState> {
  private lastCursor: string | null = null;

  constructor(channelId: number, readonly peerUserId: number) {
    super(channelId, 'channels');
  }

  // ---- sessions of the module -------------------------------------------------------------------

  private async session<T>(state: { groupId: string; own: Side; peer: Side; checkpoint?: string },
    use: (session: DmMlsSession) => T): Promise<T> {
    const module = await loadDmCrypto();
    const own = credential(state.own.entry.scope, state.own.entry.user_id, state.own.deviceId);
    const peer = credential(state.peer.entry.scope, state.peer.entry.user_id, state.peer.deviceId);
    const session = new module.DmMlsSession(groupIdBytes(state.groupId), own, peer);
    try {
      if (state.checkpoint) session.restore_checkpoint(b64uDecode(state.checkpoint) ?? fail('invalid_dm_checkpoint'));
      return use(session);
    } finally {
      session.free();
    }
  }

  private frameContext(state: PairState, fromMe: boolean): PairFrameContext {
    return {
      scope: state.own.entry.scope, channelId: this.channelId,
      senderUserId: fromMe ? this.userId : this.peerUserId, recipientUserId: fromMe ? this.peerUserId : this.userId,
    };
  }

  private verificationCode(state: { groupId: string; own: Side; peer: Side }, session: DmMlsSession): string {
    const member = (side: Side) => {
      const device = side.entry.identity!.devices.find((d) => d.id === side.deviceId)!;
      return [side.entry.user_id, side.deviceId, side.rootPublicKey, device.public_key];
    };
    const members = [member(state.own), member(state.peer)].sort((a, b) => Number(a[0]) - Number(b[0]));
    const context = new TextEncoder().encode(JSON.stringify([state.own.entry.scope, this.channelId, state.groupId, members]));
    return hexOf(session.verification_code(context));
  }

  // ---- identities -------------------------------------------------------------------------------

  private async ownKeys(signal: AbortSignal): Promise<{ own: DmIdentityEntry; peer: DmIdentityEntry; keys: DmDeviceKeys }> {
    const { participants } = await getParticipants(this.channelId, signal);
    this.guard(signal);
    const own = participants?.find((p) => p.user_id === this.userId);
    const peer = participants?.find((p) => p.user_id === this.peerUserId);
    if (!own?.identity || !peer?.identity) fail('dm_peer_device_unavailable');
    const keys = await loadDmDeviceKeys(own!);
    if (!keys) fail('dm_device_not_authorized');
    return { own: own!, peer: peer!, keys: keys! };
  }

  private async requireReady(signal: AbortSignal): Promise<void> {
    const device = await initializeDmEncryptionDevice(signal);
    // A device the account has not approved yet is told so, and offered the transfer.
    if (device === 'approval_required') fail('dm_device_approval_required');
    if (device !== 'ready') fail('dm_device_not_authorized');
    this.guard(signal);
  }

  /** The roster binds the device: listed, under the pinned root, validly signed. */
  private async bound(side: Side): Promise<boolean> {
    const { entry } = side;
    return !!entry.identity && entry.identity.root_public_key === side.rootPublicKey && isDmUuid(side.deviceId) &&
      isDmUuid(entry.scope) && Number.isSafeInteger(entry.user_id) && entry.user_id > 0 &&
      entry.identity.devices.some((d) => d.id === side.deviceId) &&
      (await verifyDmRoster(entry.scope, entry.user_id, entry.identity));
  }

  /** The devices of both sides still stand, or changed through a valid chain of handoffs. */
  private async checkHandoff(state: PairState, requireChange: boolean, signal: AbortSignal): Promise<boolean> {
    const { participants } = await getParticipants(this.channelId, signal);
    this.guard(signal);
    let changed = false;
    for (const side of [state.own, state.peer]) {
      const pinned = side.entry;
      const now = participants?.find((p) => p.user_id === pinned.user_id);
      if (!now?.identity || now.scope !== pinned.scope || now.identity.revision < pinned.identity!.revision)
        fail('dm_device_binding_changed');
      if (now!.identity!.root_public_key === side.rootPublicKey) {
        const key = pinned.identity!.devices.find((d) => d.id === side.deviceId)?.public_key;
        const listed = now!.identity!.devices.some((d) => d.id === side.deviceId && d.public_key === key);
        if (!listed || !(await verifyDmRoster(now!.scope, now!.user_id, now!.identity))) fail('dm_device_binding_changed');
      } else {
        const { handoffs } = await getDmDeviceHandoffs(this.channelId, pinned.user_id, pinned.identity!.revision, false, signal);
        this.guard(signal);
        if (!(await verifyDmHandoffChain(pinned, now!, handoffs))) fail('dm_device_binding_changed');
        changed = true;
      }
    }
    if (requireChange && !changed) fail('dm_device_binding_changed');
    return changed;
  }

  /** Re-reads the participants; a vanished device key, another scope or a lower revision pauses the chat. */
  private async refreshBindings(state: PairState, signal: AbortSignal): Promise<PairState> {
    const { participants } = await getParticipants(this.channelId, signal);
    this.guard(signal);
    const next = { ...state };
    for (const name of ['own', 'peer'] as const) {
      const side = state[name];
      const now = participants?.find((p) => p.user_id === side.entry.user_id);
      const key = side.entry.identity!.devices.find((d) => d.id === side.deviceId)?.public_key;
      const standing = !!now?.identity && now.scope === side.entry.scope &&
        now.identity.revision >= side.entry.identity!.revision &&
        now.identity.root_public_key === side.rootPublicKey &&
        now.identity.devices.some((d) => d.id === side.deviceId && d.public_key === key);
      if (!standing) {
        await this.store.write({ ...state, trust: { ...state.trust, strict: true, deviceChanged: true } });
        fail('dm_device_binding_changed');
      }
      if (now!.identity!.revision > side.entry.identity!.revision && (await verifyDmRoster(now!.scope, now!.user_id, now!.identity)))
        next[name] = { ...side, entry: now! };
    }
    if (next.own !== state.own || next.peer !== state.peer) await this.store.write(next);
    return next;
  }

  // ---- the handshake ----------------------------------------------------------------------------

  private async begin(signal: AbortSignal, keyPackage: StoredDmFrame | null,
    options: { strict: boolean; previous: PairState | null; replacing: string | null }): Promise<PairState> {
    await this.requireReady(signal);
    const { own, peer, keys } = await this.ownKeys(signal);
    let peerDevice = keyPackage?.sender_device_id;
    if (!peerDevice) {
      if (peer.identity!.devices.length !== 1) fail('dm_peer_device_unavailable');
      peerDevice = peer.identity!.devices[0].id;
    }
    if (keyPackage && (keyPackage.sender_user_id !== this.peerUserId || keyPackage.recipient_device_id !== keys.deviceId))
      fail('dm_peer_device_unavailable');
    const groupId = keyPackage?.group_id ?? crypto.randomUUID();
    if (!Number.isSafeInteger(this.channelId) || this.channelId <= 0 || !isDmUuid(groupId) || own.scope !== peer.scope ||
      own.user_id === peer.user_id) fail('invalid_dm_session');
    const ownSide: Side = { entry: own, deviceId: keys.deviceId, rootPublicKey: keys.rootPublicKey };
    const peerSide: Side = { entry: peer, deviceId: peerDevice, rootPublicKey: peer.identity!.root_public_key };
    if (!(await this.bound(ownSide)) || !(await this.bound(peerSide))) fail('dm_device_binding_changed');
    const ownDeviceKey = own.identity!.devices.find((d) => d.id === keys.deviceId)!.public_key;
    if (ownDeviceKey !== (await exportDmPublicKey(keys.keys.device.publicKey))) fail('dm_device_binding_changed');
    this.guard(signal);

    const base = { groupId, own: ownSide, peer: peerSide };
    const context: PairFrameContext = { scope: own.scope, channelId: this.channelId, senderUserId: this.userId,
      recipientUserId: this.peerUserId };
    let kind: FrameKind;
    let made: { payload: Uint8Array; signingKey: Uint8Array; checkpoint: Uint8Array; code: string | null };
    if (keyPackage) {
      const peerKey = peer.identity!.devices.find((d) => d.id === peerDevice)!.public_key;
      await verifyPairFrame(keyPackage, {
        kind: 'key_package', groupId, senderUserId: this.peerUserId, senderDeviceId: peerDevice, senderKey: peerKey,
        recipientDeviceId: keys.deviceId,
        context: { ...context, senderUserId: this.peerUserId, recipientUserId: this.userId },
      });
      kind = 'welcome';
      made = await this.session(base, (s) => {
        const payload = s.start(dmBytes(keyPackage.payload, 8192), dmBytes(keyPackage.mls_signing_key, 32));
        return { payload, signingKey: s.signing_public_key(), checkpoint: s.save_checkpoint(), code: this.verificationCode(base, s) };
      });
    } else {
      kind = 'key_package';
      made = await this.session(base, (s) => ({
        payload: s.key_package(), signingKey: s.signing_public_key(), checkpoint: s.save_checkpoint(), code: null,
      }));
    }
    const frame = await signPairFrame(keys.keys.device.privateKey, context, {
      frame_id: crypto.randomUUID(), group_id: groupId, kind, sender_device_id: keys.deviceId,
      recipient_device_id: peerDevice, mls_signing_key: b64uEncode(made.signingKey), report_tag: null,
      payload: b64uEncode(made.payload),
    });
    this.guard(signal);
    const previous = options.previous;
    const { items, moves } = await this.carryOver(previous);
    const state: PairState = {
      ...base, checkpoint: b64uEncode(made.checkpoint), cursor: keyPackage ? keyPackage.sequence : '0',
      ready: !!keyPackage, pending: { frame, content: '' }, verificationCode: made.code,
      trust: { strict: options.strict, verifiedCode: null, deviceChanged: false },
      legacyGroupId: previous ? previous.legacyGroupId ?? (previous.ready ? previous.groupId : null) : null,
      replacing: options.replacing,
    };
    await this.store.write(state, items, moves);
    return state;
  }

  // ---- sending and applying ---------------------------------------------------------------------

  private async flush(state: PairState, frames: StoredDmFrame[], signal: AbortSignal): Promise<PairState> {
    const pending = state.pending;
    if (!pending) return state;
    const ack = await this.acknowledgePending(pending, frames, trustAllows(state), signal);
    if (ack === HELD) return state;
    if (!isAcknowledgementOf(ack, pending.frame, this.userId)) fail('dm_frame_acknowledgement_invalid');
    const stored = ack as StoredDmFrame;
    const next = { ...state, pending: null };
    await this.recordSent(next, pending, stored, { groupId: state.groupId });
    return next;
  }

  /** Applies a page of the state's group in order; answers the state after the last frame applied. */
  private async apply(state: PairState, frames: StoredDmFrame[], signal: AbortSignal): Promise<PairState> {
    let seen: Set<string> | undefined;
    let unwritten = false;
    for (const frame of frames) {
      if (!isDmSequence(frame?.sequence) || frame.group_id !== state.groupId) fail('unexpected_dm_frame');
      if (!sequenceAbove(frame.sequence, state.cursor)) continue;
      if (frame.kind === 'message' && !trustAllows(state)) break;
      const fromMe = frame.sender_user_id === this.userId;
      const side = fromMe ? state.own : state.peer;
      const other = fromMe ? state.peer : state.own;
      const key = side.entry.identity!.devices.find((d) => d.id === side.deviceId)?.public_key ?? '';
      const expected = {
        groupId: state.groupId, senderUserId: side.entry.user_id, senderDeviceId: side.deviceId, senderKey: key,
        recipientDeviceId: other.deviceId, context: this.frameContext(state, fromMe),
      };
      let next: PairState = { ...state, cursor: frame.sequence };
      const items: HistoryItem[] = [];
      let cursorOnly = false;
      if (fromMe) {
        cursorOnly = true;
        // Our own frames were applied when made: they only move the cursor on.
        if (!['key_package', 'welcome', 'message'].includes(frame.kind)) fail('unexpected_dm_frame');
        await verifyPairFrame(frame, { ...expected, kind: frame.kind });
      } else if (frame.kind === 'welcome' && !state.ready) {
        await verifyPairFrame(frame, { ...expected, kind: 'welcome' });
        const joined = await this.session(state, (s) => {
          s.join(dmBytes(frame.payload, 524_288), dmBytes(frame.mls_signing_key, 32));
          return { checkpoint: s.save_checkpoint(), code: this.verificationCode(state, s) };
        });
        next = { ...next, ready: true, checkpoint: b64uEncode(joined.checkpoint), verificationCode: joined.code };
      } else if (frame.kind === 'message' && state.ready) {
        await verifyPairFrame(frame, { ...expected, kind: 'message' });
        // A frame already in the history (a replay under a new number) only moves the cursor on.
        seen ??= await this.store.historyIds();
        cursorOnly = seen.has(frame.frame_id);
        if (!cursorOnly) {
          const read = await this.read(state, frame);
          items.push(read.item);
          seen.add(frame.frame_id);
          if (read.checkpoint) next = { ...next, checkpoint: read.checkpoint };
        }
      } else {
        fail('unexpected_dm_frame');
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
   * Decrypts the peer's signed message. One that cannot be read stands as a notice in its place:
   * a failed decryption leaves the session as it was; a decrypted one with bad content still
   * consumes its key. A checkpoint that cannot be restored is the session's own fault and throws.
   */
  private async read(state: PairState, frame: StoredDmFrame): Promise<{ item: HistoryItem; checkpoint?: string }> {
    const base = { id: frame.frame_id, sequence: frame.sequence, createdAt: frame.created_at, fromMe: false, groupId: state.groupId };
    const opened = await this.session(state, (s) => {
      try {
        return { plain: s.decrypt(dmBytes(frame.payload, 69_632)), checkpoint: s.save_checkpoint() };
      } catch {
        return null;
      }
    });
    if (!opened) return { item: { ...base, content: '', failed: true } };
    const checkpoint = b64uEncode(opened.checkpoint);
    try {
      const plaintext = decodePlaintext(opened.plain, 'invalid_dm_message_content');
      const attachment = plaintext.attachment === undefined ? undefined : checkDmAttachment(plaintext.attachment);
      const emojis = plaintext.emojis === undefined ? undefined : validDmEmojis(plaintext.emojis);
      // Version 3 commits to the attachment in the report tag; version 2 carries it without.
      const commitment = plaintext.v === 3 ? plaintext.attachment_commitment : undefined;
      if (plaintext.v === 3 && (!attachment || dmBytes(commitment, 32).length !== 32)) fail('invalid_dm_message_content');
      const tag = await reportTag(commitment ? 'tuvimo-dm-report-v2' : 'tuvimo-dm-report-v1', dmBytes(plaintext.report_key, 32),
        this.channelId, state.groupId, frame.frame_id, plaintext.content, commitment);
      if (tag !== frame.report_tag) fail('invalid_dm_report_tag');
      return {
        checkpoint,
        item: {
          ...base, content: plaintext.content, ...(attachment ? { attachment } : {}), ...(emojis ? { emojis } : {}),
          disclosure: { channel_id: this.channelId, frame_id: frame.frame_id, content: plaintext.content,
            report_key: plaintext.report_key, ...(commitment ? { attachment_commitment: commitment } : {}) },
        },
      };
    } catch {
      return { checkpoint, item: { ...base, content: '', failed: true } };
    } finally {
      opened.plain.fill(0);
    }
  }

  /** Reads the rest of a replaced session, page by page, before the new one begins. */
  private async finish(state: PairState, signal: AbortSignal): Promise<PairState> {
    for (;;) {
      const page = await getFrames(this.channelId, state.cursor, signal, state.groupId);
      this.guard(signal);
      if (page.group_id !== state.groupId) fail('dm_encryption_session_changed');
      const frames = page.frames ?? [];
      if (frames.length === 0) return state;
      if (!sequenceAbove(frames[frames.length - 1].sequence ?? '0', state.cursor)) fail('unexpected_dm_frame');
      if (state.pending && frames.some((f) => f.frame_id === state.pending!.frame.frame_id))
        state = await this.flush(state, frames, signal);
      const cursor = state.cursor;
      state = await this.apply(state, frames, signal);
      if (frames.length < DM_PAGE_SIZE || state.cursor === cursor) return state;
    }
  }

  private async peerKeyPackage(page: FramesPage): Promise<StoredDmFrame | undefined> {
    return page.frames?.find((f) => f.kind === 'key_package' && f.group_id === page.group_id &&
      f.sender_user_id === this.peerUserId);
  }

  // ---- the operations of the chat ---------------------------------------------------------------

  /** Brings the conversation up to date; never throws: a failure is the view's error. */
  async sync(signal: AbortSignal): Promise<ProtectedView> {
    let state: PairState | null = null;
    let serverGroup = false;
    try {
      return await this.locked(signal, async () => {
        // The page at the cursor this object last saw is asked for while the state is read.
        const guess = this.lastCursor;
        const early = guess === null ? null : getFrames(this.channelId, guess, signal);
        early?.catch(() => {});
        state = await this.store.readSession();
        const cursor = state?.cursor ?? '0';
        const page = early && guess === cursor ? await early : await getFrames(this.channelId, cursor, signal);
        this.guard(signal);
        serverGroup = !!page.group_id;
        state = await this.renew(state, page, signal, (next) => {
          state = next;
        });
        if (state.checkpoint && isLegacyCheckpoint(state.checkpoint)) {
          const saved = await this.session(state, (s) => s.save_checkpoint());
          state = { ...state, checkpoint: b64uEncode(saved) };
          await this.store.write(state);
        }
        if (state.trust.deviceChanged) fail('dm_device_binding_changed');
        if (state.trust.strict) state = await this.refreshBindings(state, signal);
        if (state.ready && !state.verificationCode) {
          const code = await this.session(state, (s) => this.verificationCode(state!, s));
          state = { ...state, verificationCode: code };
          await this.store.write(state);
        }
        state = await this.flush(state, page.frames ?? [], signal);
        if (page.group_id === state.groupId) state = await this.apply(state, page.frames ?? [], signal);
        this.lastCursor = state.cursor;
        return this.remember(await this.view(state, serverGroup, null));
      });
    } catch (error) {
      // What was applied before the failure stays applied: show the stored state.
      state = await this.store.readSession().catch(() => state);
      return this.remember(await this.view(state, serverGroup, codeOf(error)).catch(() => ({
        ...this.lastView, mode: this.lastView.mode === 'protected' ? 'protected' : 'unavailable', ready: false,
        error: codeOf(error),
      } as ProtectedView)));
    }
  }

  /** The session to continue with: the local one, a replacement, or a first one. */
  private async renew(state: PairState | null, page: FramesPage, signal: AbortSignal,
    progress: (state: PairState) => void): Promise<PairState> {
    const serverGroup = page.group_id;
    if (!state) {
      await this.requireReady(signal);
      if (page.replacement_required && serverGroup)
        return this.begin(signal, null, { strict: true, previous: null, replacing: serverGroup });
      if (!serverGroup) return this.begin(signal, null, { strict: false, previous: null, replacing: null });
      const keyPackage = await this.peerKeyPackage(page);
      if (!keyPackage) fail('dm_local_session_missing');
      return this.begin(signal, keyPackage!, { strict: page.replaced, previous: null, replacing: null });
    }
    const waiting = !state.ready && state.pending?.frame.kind === 'key_package';
    if (page.replacement_required && serverGroup) {
      const waitingForOther = waiting && state.groupId !== serverGroup;
      const changed = await this.checkHandoff(state, !waitingForOther, signal);
      if (state.replacing === serverGroup && !changed) return state;
      await this.requireReady(signal);
      if (!waitingForOther) progress((state = await this.finish(state, signal)));
      return this.begin(signal, null, { strict: true, previous: state, replacing: serverGroup });
    }
    if (!serverGroup || serverGroup === state.groupId || serverGroup === state.replacing) return state;
    // The peer has started a new session.
    const keyPackage = await this.peerKeyPackage(page);
    if (!keyPackage) fail('dm_encryption_session_changed');
    if (page.replaced && !waiting) {
      await this.checkHandoff(state, true, signal);
      await this.requireReady(signal);
      progress((state = await this.finish(state, signal)));
      return this.begin(signal, keyPackage!, { strict: true, previous: state, replacing: null });
    }
    if (!waiting) fail('dm_encryption_session_changed');
    const changed = await this.checkHandoff(state, false, signal);
    return this.begin(signal, keyPackage!, { strict: changed || page.replaced || state.trust.strict, previous: state,
      replacing: null });
  }

  private async view(state: PairState | null, serverGroup: boolean, error: string | null): Promise<ProtectedView> {
    const recovered = await this.store.hasRecovered().catch(() => false);
    if (!state) return { ...CHECKING_VIEW, mode: serverGroup || recovered ? 'protected' : 'unavailable', error, recovered };
    const allowed = trustAllows(state);
    const changed = state.trust.deviceChanged;
    const key = JSON.stringify([state.groupId, state.cursor, state.ready, state.pending?.frame.frame_id ?? null]);
    // Until the current session's code is confirmed only its own messages wait: what earlier
    // sessions brought was read under the trust of its time and stays.
    const history = await this.historyFor(key);
    const messages = allowed ? history : history.filter((m) => m.groupId !== state.groupId);
    return {
      mode: 'protected',
      ready: state.ready && !state.pending && !error && !changed && allowed,
      pending: state.pending?.frame.kind === 'message',
      error,
      messages,
      trust: {
        strict: state.trust.strict,
        verified: !changed && state.trust.strict && allowed,
        code: changed || !state.verificationCode ? null : formatVerificationCode(state.verificationCode),
      },
      recovered,
      group: false,
    };
  }

  /** Encrypts a message and keeps it pending; the chat syncs at once to send it. */
  queue(text: string, signal: AbortSignal, file?: File): Promise<void> {
    return this.locked(signal, async () => {
      let state = await this.store.readSession();
      if (!state?.ready || state.pending) return fail('dm_encryption_send_pending');
      if (state.trust.deviceChanged) fail('dm_device_binding_changed');
      if (state.trust.strict) {
        if (!trustAllows(state)) fail('dm_verification_required');
        state = await this.refreshBindings(state, signal);
      }
      const keys = (await loadDmDeviceKeys(state.own.entry)) ?? fail('dm_device_not_authorized');
      const message = await this.sealMessage(text, file, { scope: state.own.entry.scope, channelId: this.channelId, groupId: state.groupId },
        checkDmContent, signal);
      const { plaintext, reportKey, frameId, commitment, sent } = message;
      const sealed = await this.session(state, (s) => ({ payload: s.encrypt(plaintext), checkpoint: s.save_checkpoint() }));
      plaintext.fill(0);
      const tag = await reportTag(sent ? 'tuvimo-dm-report-v2' : 'tuvimo-dm-report-v1', reportKey, this.channelId, state.groupId,
        frameId, message.content, commitment);
      const frame = await signPairFrame(keys.keys.device.privateKey, this.frameContext(state, true), {
        frame_id: frameId, group_id: state.groupId, kind: 'message', sender_device_id: state.own.deviceId,
        recipient_device_id: state.peer.deviceId, mls_signing_key: null, report_tag: tag, payload: b64uEncode(sealed.payload),
      });
      this.guard(signal);
      const { pending, changes } = this.pendingOf(frame, message);
      const queued: PairState = { ...state, checkpoint: b64uEncode(sealed.checkpoint), pending };
      await this.store.write(queued, [], changes);
      // The pending frame changed since the last view: its history is read again.
      this.forgetHistory();
      // Sent at once; should that fail, the next sync sends it again.
      await this.flush(queued, [], signal).catch(() => {});
    });
  }

  /** Decrypts a message's attachment: from this device while undelivered, else from the server. */
  downloadAttachment(messageId: string, signal: AbortSignal): Promise<File> {
    return this.locked(signal, async () => {
      let state = await this.store.readSession();
      if (!state?.ready) return fail('dm_attachment_unavailable');
      if (state.trust.deviceChanged) fail('dm_device_binding_changed');
      if (state.trust.strict) {
        if (!trustAllows(state)) fail('dm_verification_required');
        state = await this.refreshBindings(state, signal);
      }
      const item = (await this.store.readHistory()).find((m) => m.id === messageId);
      if (!item?.attachment) return fail('dm_attachment_unavailable');
      const record = checkDmAttachment(item.attachment);
      const ciphertext = item.undelivered
        ? ((await this.store.readAttachment([this.conversation, item.id])) as Uint8Array | undefined) ?? fail('dm_attachment_unavailable')
        : await getDmEncryptionAttachment('channels', this.channelId, item.id, record.size, signal);
      this.guard(signal);
      return decryptDmAttachment(new Uint8Array(ciphertext), record, {
        scope: state.own.entry.scope, channelId: this.channelId,
        groupId: item.groupId ?? state.legacyGroupId ?? state.groupId, frameId: item.id,
      });
    });
  }

  setStrictTrust(strict: boolean, signal: AbortSignal): Promise<void> {
    return this.locked(signal, async () => {
      const state = await this.store.readSession();
      if (!state?.ready || state.trust.deviceChanged) return fail('dm_verification_code_unavailable');
      await this.store.write({ ...state, trust: { ...state.trust, strict } });
    });
  }

  confirmVerificationCode(code: string, signal: AbortSignal): Promise<void> {
    return this.locked(signal, async () => {
      let state = await this.store.readSession();
      const typed = code.replace(/[\s-]/g, '').toLowerCase();
      if (!state?.trust.strict || !/^[0-9a-f]{32}$/.test(typed) || typed !== state.verificationCode)
        return fail('dm_verification_code_mismatch');
      state = await this.refreshBindings(state, signal);
      await this.store.write({ ...state, trust: { ...state.trust, verifiedCode: typed } });
    });
  }
}
