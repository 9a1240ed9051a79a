// What the chat view sends or changes: the send frame with its unconfirmed copy, voice messages
// and video notes, forwards, typing notices, edits, deletions and reactions over REST, saving a
// message's video, and files for a message.
import { api, apiRequest } from '../shell/api/api';
import { publicView } from './publicView';
import { dictionaryText } from '../shell/api/deps';
import { getFileProxyUrl } from '../shell/api/requestCore';
import { invokeCommand } from '../shell/bridge/invoke';
import { isDesktopShell } from '../shell/bridge/platform';
import { openExternalUrl } from '../shell/hosting/deps';
import { getChat, getChatSocket, noteSession, socketOpen, updateChat, type ChatMessage, type Guard } from './openChat';
import { removeCachedChannelMessage } from './prefetchChats';
import { attachmentKind } from './records';
import { seams } from './seams';
import { previewChange, setPreview } from './chatPreviews';
import { rememberReaction } from '../shell/contextMenu/reactions';
import { isLimitRefusal } from './reactions/reactionRules';
import { settleRemoval, startRemoval, undoRemoval } from './removals';
import { isUnsent, unconfirmedCopy, withCopy, withoutCopy } from './unconfirmed';
import { draftKey, setDraftText } from './composer/drafts';
import { getCurrentLanguage } from '../shell/i18n';

export const MAX_FILES = 10;
/** The server refuses longer texts (counted in code points). */
export const MAX_MESSAGE_CHARS = 4000;
export const MAX_FILE_BYTES = 524_288_000;
export const TYPING_GAP_MS = 1000;
export const TYPING_STOP_MS = 3000;

type Json = Record<string, unknown>;

const errorMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);
const showError = (text: string) => updateChat({ error: text });

// ---------------------------------------------------------------------------------------------
// Typing notices

export interface TypingClock {
  /** Each change of the composer text. */
  textChanged(text: string): void;
  /** The current channel changed: stop for the one left. */
  channelLeft(channelId: number): void;
  /** Sending cancels the timer and says stop. */
  stop(): void;
  dispose(): void;
}

export function createTypingClock(
  send: (type: 'typing-start' | 'typing-stop', channelId: number) => boolean,
  channel: () => number | null,
  now: () => number = Date.now,
): TypingClock {
  let last = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const frame = (type: 'typing-start' | 'typing-stop', channelId = channel()) => {
    if (channelId === null) return;
    if (type === 'typing-start' && now() - last < TYPING_GAP_MS) return;
    if (send(type, channelId)) last = now();
  };
  return {
    textChanged(text) {
      cancel();
      if (!text.trim()) {
        frame('typing-stop');
        return;
      }
      frame('typing-start');
      timer = setTimeout(() => {
        timer = null;
        frame('typing-stop');
      }, TYPING_STOP_MS);
    },
    channelLeft(channelId) {
      cancel();
      frame('typing-stop', channelId);
    },
    stop() {
      cancel();
      frame('typing-stop');
    },
    dispose: cancel,
  };
}

const socketSend = (type: string, channelId: number) => (socketOpen() ? (getChatSocket()?.send(type, { channel_id: channelId }) ?? false) : false);

export const chatTypingClock = createTypingClock(socketSend, () => getChat().channelId);

// ---------------------------------------------------------------------------------------------
// Sending

/** The composer as the send flow sees it. */
export interface ComposerInput {
  text: string;
  files: File[];
  compressImages?: boolean;
  spoilerImages?: boolean;
  reply?: ChatMessage | null;
  /** Empties the composer and drops its stored draft, once the frame has left. */
  finishDraft?(): void;
  onProgress?(index: number, fraction: number): void;
}

/** Where a message of the open chat goes, or null (logged) when nowhere. */
function targetChannel(): number | null {
  const s = getChat();
  if (s.partnerId !== null) {
    const entry = s.directs.find((d) => d.userId === s.partnerId);
    if (!entry) {
      console.error('DM channel not found for user', s.partnerId);
      return null;
    }
    return entry.channelId;
  }
  if (s.channelId === null) return null;
  if (s.groups.some((g) => g.channelId === s.channelId)) return s.channelId;
  if (s.channel && s.channel.id === s.channelId) return s.channelId;
  // A direct chat opened by channel.
  return s.directs.some((d) => d.channelId === s.channelId) ? s.channelId : null;
}

function sendGuard(): Guard {
  const connection = getChatSocket()?.socket ?? null;
  const channelId = getChat().channelId;
  const session = noteSession();
  return () => session() && getChat().channelId === channelId && (getChatSocket()?.socket ?? null) === connection && socketOpen();
}

/** Sends the composer's message (or an explicit text); answers whether a frame left. */
export async function sendMessage(composer: ComposerInput, explicit?: string): Promise<boolean> {
  const s = getChat();
  if (s.uploading) return false;
  const text = explicit ?? composer.text;
  const files = explicit === undefined ? composer.files : [];
  if (!text.trim() && files.length === 0) return false;
  if (!socketOpen() || s.publicId !== null || s.channelId === null) return false;
  const guard = sendGuard();
  const channelId = targetChannel();
  if (channelId === null || !guard()) return false;
  const content = text.trim();
  // Refused here rather than by the server: the composer keeps the text to shorten.
  if ([...content].length > MAX_MESSAGE_CHARS) {
    showError(tooLongText());
    return false;
  }
  const reply = composer.reply ?? null;
  chatTypingClock.stop();
  const now = Date.now();
  let copyId: number | null = null;
  if (s.userId !== null) {
    const copy = unconfirmedCopy({ id: s.userId, email: s.email }, channelId, content, now, reply);
    updateChat((st) => {
      const messages = withCopy(st.messages, copy, now);
      if (messages.length > st.messages.length) copyId = copy.id;
      return { messages };
    });
    seams().setTypingStatus(s.userId, false);
  }
  // A send that fails before its frame leaves takes its copy back: the composer still holds the text.
  const dropCopy = () => copyId !== null && updateChat((st) => ({ messages: withoutCopy(st.messages, copyId!) }));
  if (!socketOpen()) {
    dropCopy();
    showError(dictionaryText('errors.websocketNotConnected'));
    return false;
  }
  let fileIds: number[] = [];
  let spoilers: number[] = [];
  try {
    if (files.length > 0) {
      updateChat({ uploading: true });
      files.forEach((_, i) => composer.onProgress?.(i, 0));
      let uploaded: { id: number }[];
      try {
        uploaded = await Promise.all(
          files.map((file, i) =>
            seams().uploadAttachment(file, {
              category: 'attachment',
              compress: attachmentKind({ mime_type: file.type, file_name: file.name }) === 'image' ? composer.compressImages !== false : true,
              onProgress: (f) => composer.onProgress?.(i, f),
            }),
          ),
        );
      } catch (error) {
        console.error('Error uploading files:', error);
        dropCopy();
        showError(errorMessage(error, 'Failed to upload files'));
        return false;
      }
      fileIds = uploaded.map((u) => u.id);
      if (composer.spoilerImages) spoilers = uploaded.filter((_, i) => attachmentKind({ mime_type: files[i]!.type, file_name: files[i]!.name }) === 'image').map((u) => u.id);
      if (!guard()) throw new Error('connection changed during the uploads');
    }
    const frame: Json = { content, channel_id: channelId };
    if (fileIds.length > 0) frame.file_ids = fileIds;
    if (spoilers.length > 0) frame.spoiler_file_ids = spoilers;
    if (reply) frame.reply_to_id = reply.id;
    if (!getChatSocket()?.send('message', frame)) throw new Error('WebSocket is not connected');
    if (explicit === undefined) composer.finishDraft?.();
    if (s.userId !== null) setPreview(channelId, { content, created_at: new Date(now).toISOString(), user_id: s.userId, file_ids: fileIds });
    return true;
  } catch {
    dropCopy();
    showError(dictionaryText('errors.failedToSend'));
    return false;
  } finally {
    if (files.length > 0) updateChat({ uploading: false });
  }
}

function tooLongText(): string {
  let max = String(MAX_MESSAGE_CHARS);
  try {
    max = new Intl.NumberFormat(getCurrentLanguage()).format(MAX_MESSAGE_CHARS);
  } catch {
    // An unknown language keeps the plain digits.
  }
  return dictionaryText('errors.messageTooLong').replace('{max}', max);
}

/**
 * The server refused a sent message frame (it answers them in order, so the refused one is the
 * oldest copy still waiting): that copy goes, its text comes back into its chat's composer, and
 * the error line says why. A refused forward has no copy; its refusal is shown all the same.
 */
export function sendRefused(reason: unknown): void {
  const now = Date.now();
  const waiting = getChat().messages.filter((m) => m.id < 0 && !isUnsent(m, now));
  const copy = waiting.reduce<ChatMessage | null>((oldest, m) => (oldest === null || m.id > oldest.id ? m : oldest), null);
  if (copy) {
    updateChat((st) => ({ messages: withoutCopy(st.messages, copy.id) }));
    const back = copy.content;
    if (back) setDraftText(draftKey('channel', [copy.channel_id]), (typed) => (typed.trim() === '' ? back : typed.includes(back) ? typed : `${back}\n${typed}`));
  }
  const failed = dictionaryText('errors.failedToSend');
  showError(typeof reason === 'string' && reason.trim() ? `${failed}: ${reason.trim()}` : failed);
}

/** A copy that can no longer be confirmed, taken out by the user. */
export function removeUnsent(id: number): void {
  if (id >= 0) return;
  updateChat((s) => ({ messages: withoutCopy(s.messages, id) }));
}

// ---------------------------------------------------------------------------------------------
// Voice messages and video notes

async function sendRecording(blob: Blob, name: string, subtype: string | null, reply: ChatMessage | null, label: string): Promise<boolean> {
  const s = getChat();
  if (!socketOpen() || s.channelId === null || s.publicId !== null) return false;
  const channelId = targetChannel();
  if (channelId === null) return false;
  const guard = sendGuard();
  updateChat({ uploading: true });
  try {
    // The bare type: codec parameters such as "avc1.42E01E,mp4a.40.2" are no valid multipart type.
    const file = new File([blob], name, { type: blob.type.split(';')[0]!.trim() });
    const { id } = await seams().uploadAttachment(file, { category: 'attachment', compress: true });
    if (!guard()) return false;
    const frame: Json = { content: '', channel_id: channelId, file_ids: [id] };
    if (reply) frame.reply_to_id = reply.id;
    if (subtype) frame.message_subtype = subtype;
    if (!getChatSocket()?.send('message', frame)) throw new Error(dictionaryText('errors.failedToSend'));
    setPreview(channelId, { content: '', created_at: new Date().toISOString(), user_id: s.userId ?? 0, file_ids: [id], ...(subtype ? { message_subtype: subtype } : {}) });
    return true;
  } catch (error) {
    console.error(label, error);
    showError(errorMessage(error, dictionaryText('errors.failedToSend')));
    return false;
  } finally {
    updateChat({ uploading: false });
  }
}

export function sendVoiceMessage(blob: Blob, mime: string, reply: ChatMessage | null = null): Promise<boolean> {
  const name = `audio-${getChat().userId ?? 0}-${Date.now()}.${mime.includes('ogg') ? 'ogg' : 'webm'}`;
  return sendRecording(blob, name, null, reply, 'Failed to send voice message:');
}

export function videoNoteName(userId: number | null, now: number, duration: number, mime: string): string {
  const seconds = Math.max(1, Math.round(Number.isFinite(duration) ? duration : 0));
  return `video-note-${userId ?? 0}-${now}-dur${seconds}.${mime.includes('mp4') ? 'mp4' : 'webm'}`;
}

export function sendVideoNote(blob: Blob, mime: string, duration: number, reply: ChatMessage | null = null): Promise<boolean> {
  return sendRecording(blob, videoNoteName(getChat().userId, Date.now(), duration, mime), 'video_note', reply, 'Failed to send video note:');
}

// ---------------------------------------------------------------------------------------------
// Forwarding

/** What forwarding takes: a chat message, or a public's post (then `public_id` is set). */
export type ForwardSource = ChatMessage & { public_id?: number | null };
export type ForwardDestination = { type: 'channel'; channelId: number } | { type: 'public'; publicId: number };

export function forwardRecord(message: ForwardSource, sourceName: string): Json {
  const fromPublic = typeof message.public_id === 'number';
  const names = fromPublic ? [message.display_name, message.username] : [message.display_name, message.username, message.email];
  const author = names.find((v) => typeof v === 'string' && v) as string | undefined;
  return { source_type: fromPublic ? 'public' : 'message', source_id: message.id, from_author_id: message.user_id, from_author_name: author ?? '', from_source_name: sourceName };
}

/** Forwards to chats over the socket and to publics as posts; answers whether all of them were sent. */
export async function forwardMessage(message: ForwardSource, sourceName: string, targets: ForwardDestination[]): Promise<boolean> {
  const record = forwardRecord(message, sourceName);
  const results = await Promise.allSettled(
    targets.map(async (target) => {
      if (target.type === 'public') {
        await apiRequest(`/api/publics/${encodeURIComponent(String(target.publicId))}/messages`, { method: 'POST', body: JSON.stringify({ content: '', forward_from: record }) });
        publicView()?.postsChanged?.(target.publicId);
        return;
      }
      if (!socketOpen() || !getChatSocket()?.send('message', { content: '', channel_id: target.channelId, file_ids: [], forward_from: record })) {
        throw new Error('WebSocket is not connected');
      }
    }),
  );
  const ok = results.every((r) => r.status === 'fulfilled');
  if (!ok) showError(dictionaryText('errors.failedToSend'));
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Edits, deletions, reactions

async function filesFor(message: Json): Promise<unknown[] | undefined> {
  if (Array.isArray(message.files) && message.files.length > 0) return message.files;
  if (!Array.isArray(message.file_ids) || message.file_ids.length === 0) return message.files as unknown[] | undefined;
  try {
    const answer = await api.getMessageFiles<{ files?: unknown }>(message.id as number);
    return Array.isArray(answer?.files) ? answer.files : undefined;
  } catch {
    return undefined;
  }
}

/** Shows the edit at once; the server's answer replaces it, a refusal puts the old one back. */
export async function applyEdit(messageId: number, content: string, fileIds?: number[], spoilerIds?: number[]): Promise<void> {
  const old = getChat().messages.find((m) => m.id === messageId);
  if (!old) return;
  const replace = (next: ChatMessage) => updateChat((s) => ({ messages: s.messages.map((m) => (m.id === messageId ? next : m)) }));
  // An edit of an older message leaves the chat's preview at its newest one.
  const preview = (m: ChatMessage) => previewChange(m.channel_id, m as unknown as Record<string, unknown>);
  const shown = { ...old, content, edited_at: new Date().toISOString(), ...(fileIds ? { file_ids: fileIds } : {}) };
  replace(shown);
  preview(shown);
  try {
    const answer = await api.updateMessage<{ message?: Json }>(messageId, content, fileIds, spoilerIds);
    const reply = answer?.message ?? {};
    const merged = { ...old, ...reply } as ChatMessage;
    const files = await filesFor(merged);
    const next = files === undefined ? merged : { ...merged, files };
    replace(next);
    preview(next);
  } catch (error) {
    replace(old);
    preview(old);
    showError(dictionaryText('errors.failedToSave'));
    throw error;
  }
}

/** Deletes softly: gone at once, back at its place when the server refuses. */
export async function deleteMessage(messageId: number): Promise<void> {
  const message = getChat().messages.find((m) => m.id === messageId);
  if (!message) return;
  startRemoval(messageId);
  try {
    await api.deleteMessage(messageId);
    settleRemoval(messageId);
    removeCachedChannelMessage(message.channel_id, messageId);
  } catch {
    undoRemoval(messageId);
    showError(dictionaryText('errors.failedToSave'));
  }
}

async function react(messageId: number, emoji: string, add: boolean): Promise<void> {
  try {
    const answer = await (add ? api.addReaction<{ message?: Json }>(messageId, emoji) : api.removeReaction<{ message?: Json }>(messageId, emoji));
    const reply = answer?.message;
    if (reply) updateChat((s) => ({ messages: s.messages.map((m) => (m.id === messageId ? { ...m, ...reply } : m)) }));
    if (add) rememberReaction(emoji.trim());
  } catch (error) {
    // The limit has its own notice, shown by the reaction bar.
    const text = errorMessage(error, dictionaryText('errors.failedToSave'));
    if (!isLimitRefusal(text)) showError(text);
    throw error;
  }
}

export const addReaction = (messageId: number, emoji: string) => react(messageId, emoji, true);
export const removeReaction = (messageId: number, emoji: string) => react(messageId, emoji, false);

// ---------------------------------------------------------------------------------------------
// Saving a video, files for a message

export async function saveVideo(file: { id: number; file_name?: string; s3_url?: string }): Promise<void> {
  const url = getFileProxyUrl(file.id) || file.s3_url || '';
  if (!url) return;
  if (isDesktopShell()) {
    try {
      await invokeCommand('download_file_from_url', { url, fileName: file.file_name ?? 'video' });
    } catch {
      // Not available in this shell yet: the browser takes it.
      await openExternalUrl(url).catch(() => window.open(url, '_blank'));
    }
    return;
  }
  try {
    const res = await fetch(url, { cache: 'no-store' });
    if (!res.ok) throw new Error(String(res.status));
    const href = URL.createObjectURL(await res.blob());
    const link = document.createElement('a');
    link.href = href;
    link.download = file.file_name ?? 'video';
    link.click();
    setTimeout(() => URL.revokeObjectURL(href), 1000);
  } catch {
    window.open(url, '_blank');
  }
}

/** The attachment list with accepted files added, at most 10 in all (`kept` files of an edit count too). */
export function addFiles(list: readonly File[], incoming: readonly File[], kept = 0): { files: File[]; error: string | null } {
  const files = [...list];
  let error: string | null = null;
  for (const file of incoming) {
    if (file.size > MAX_FILE_BYTES || file.size < 0) {
      error = 'Invalid file';
      continue;
    }
    if (files.length + kept >= MAX_FILES) {
      error = dictionaryText('errors.maxFilesPerMessage').replace('{n}', String(MAX_FILES));
      break;
    }
    files.push(file);
  }
  return { files, error };
}
