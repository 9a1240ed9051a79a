// Messages and files as the whole client reads them. Servers of several versions send these
// records; the readers bring any value into the documented shape and never throw, so one odd
// record cannot break a list.

import { translate } from '../shell/i18n';
import { isRecord } from '../shell/core/isRecord';

export interface ForwardedSource {
  source_type: 'message' | 'public';
  source_subtype: 'channel' | 'dm' | null;
  source_id: number | null;
  from_author_id: number | null;
  from_author_name: string | null;
  from_author_avatar_url: string | null;
  from_source_name: string | null;
  from_source_avatar_url: string | null;
  forwarded_at: string | null;
  /** The forwarded text as the server copied it from the source (the forward's own is empty). */
  content: string | null;
}

export interface ReactionSummary {
  emoji: string;
  count: number;
  user_ids: number[];
  first_reacted_at: string | null;
}

export interface MessageButton {
  label: string;
  emoji: string | null;
  style: 1 | 2 | 3 | 4;
  disabled: boolean;
  custom_id: string | null;
  url: string | null;
}

export interface ButtonRow {
  components: MessageButton[];
}

export interface Poll {
  question: string;
  options: string[];
  multiple: boolean;
  closed_at: string | null;
  revision: number;
  selected?: number[];
  counts?: number[];
  total_voters?: number;
}

export interface FileRecord {
  id: number;
  file_name: string;
  mime_type: string;
  file_size: number;
  s3_url: string;
  is_spoiler: boolean;
  display_inline: boolean;
  file_type: string;
  file_category: string;
}

/** The file as viewers and players take it. */
export interface NormalizedFile {
  id: number;
  file_name: string;
  file_type: string;
  mime_type: string;
  file_size: number;
  s3_url: string;
  file_category: string;
  is_spoiler: boolean;
}

export interface MessageRecord {
  id: number;
  channel_id: number | null;
  user_id: number | null;
  username: string | null;
  display_name: string | null;
  email: string | null;
  avatar_url: string | null;
  content: string;
  created_at: string | null;
  edited_at: string | null;
  is_deleted: boolean;
  file_ids: number[];
  /** Absent while only `file_ids` arrived: the files are read with the message-files request. */
  files?: FileRecord[];
  reply_to_id: number | null;
  reply_to: MessageRecord | null;
  forwarded: ForwardedSource | null;
  message_subtype: string | null;
  reactions: ReactionSummary[];
  components: ButtonRow[];
  poll: Poll | null;
  is_bot: boolean;
  is_official_bot: boolean;
  author_host_login: string | null;
  author_home_host: string | null;
  /** Keys the client does not read travel on unchanged. */
  [key: string]: unknown;
}

export interface EditHistoryEntry {
  id: number;
  old_content: string;
  old_file_ids: number[];
  edited_by: number | null;
  edited_at: string | null;
}

export interface LinkPreview {
  title?: string;
  description?: string;
  image?: string;
  video?: string;
}

export type AttachmentKind = 'image' | 'video' | 'voice' | 'audio' | 'file';

export const CALL_EVENT_SUBTYPES = ['call_missed', 'call_ended', 'call_no_answer', 'call_declined'] as const;
export type CallEventSubtype = (typeof CALL_EVENT_SUBTYPES)[number];
export const ENCRYPTED_FILE_MIME = 'application/vnd.tuvimo.encrypted-file';

// ---------------------------------------------------------------------------------------------
// Small readers

/** An integer identifier (ids as decimal text are accepted), else null. */
export function readId(value: unknown): number | null {
  if (typeof value === 'number') return Number.isSafeInteger(value) ? value : null;
  if (typeof value === 'string' && /^-?\d{1,16}$/.test(value.trim())) {
    const n = Number(value.trim());
    return Number.isSafeInteger(n) ? n : null;
  }
  return null;
}

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const bool = (value: unknown): boolean => value === true;
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const ids = (value: unknown): number[] =>
  list(value)
    .map(readId)
    .filter((id): id is number => id !== null);

function readForwarded(value: unknown): ForwardedSource | null {
  if (!isRecord(value)) return null;
  return {
    source_type: value.source_type === 'public' ? 'public' : 'message',
    source_subtype: value.source_subtype === 'channel' || value.source_subtype === 'dm' ? value.source_subtype : null,
    source_id: readId(value.source_id),
    from_author_id: readId(value.from_author_id),
    from_author_name: text(value.from_author_name),
    from_author_avatar_url: text(value.from_author_avatar_url),
    from_source_name: text(value.from_source_name),
    from_source_avatar_url: text(value.from_source_avatar_url),
    forwarded_at: text(value.forwarded_at),
    content: text(value.content),
  };
}

function readReaction(value: unknown): ReactionSummary | null {
  if (!isRecord(value) || typeof value.emoji !== 'string' || value.emoji === '') return null;
  const count = readId(value.count);
  return {
    emoji: value.emoji,
    count: count !== null && count > 0 ? count : 0,
    user_ids: ids(value.user_ids),
    first_reacted_at: text(value.first_reacted_at),
  };
}

function readButton(value: unknown): MessageButton | null {
  if (!isRecord(value)) return null;
  const style = readId(value.style);
  return {
    label: text(value.label) ?? '',
    emoji: text(value.emoji),
    style: style === 1 || style === 3 || style === 4 ? style : 2,
    disabled: bool(value.disabled),
    custom_id: text(value.custom_id),
    url: text(value.url),
  };
}

function readButtonRows(value: unknown): ButtonRow[] {
  return list(value)
    .filter(isRecord)
    .map((row) => ({ components: list(row.components).map(readButton).filter((b): b is MessageButton => b !== null) }));
}

export function readPoll(value: unknown): Poll | null {
  if (!isRecord(value) || typeof value.question !== 'string') return null;
  const poll: Poll = {
    question: value.question,
    options: list(value.options).filter((o): o is string => typeof o === 'string'),
    multiple: bool(value.multiple),
    closed_at: text(value.closed_at),
    revision: readId(value.revision) ?? 0,
  };
  if (Array.isArray(value.selected)) poll.selected = ids(value.selected).sort((a, b) => a - b);
  if (Array.isArray(value.counts)) poll.counts = list(value.counts).map((c) => (typeof c === 'number' && Number.isFinite(c) ? c : 0));
  const voters = readId(value.total_voters);
  if (voters !== null) poll.total_voters = voters;
  return poll;
}

/** A file size that arrives as text is read as a number; a missing or unreadable one is 0. */
export function readFileSize(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : 0;
}

// ---------------------------------------------------------------------------------------------
// Files

export function readFile(value: unknown): FileRecord | null {
  if (!isRecord(value)) return null;
  const id = readId(value.id);
  if (id === null) return null;
  return {
    id,
    file_name: text(value.file_name) ?? '',
    mime_type: text(value.mime_type) ?? '',
    file_size: readFileSize(value.file_size),
    s3_url: text(value.s3_url) ?? '',
    is_spoiler: bool(value.is_spoiler),
    display_inline: value.display_inline !== false,
    file_type: text(value.file_type) || 'attachment',
    file_category: text(value.file_category) || 'attachment',
  };
}

/** The files of a list that have a usable id, in order. */
export function readFileList(value: unknown): FileRecord[] {
  return list(value)
    .map(readFile)
    .filter((f): f is FileRecord => f !== null);
}

export function normalizeFile(file: unknown): NormalizedFile | null {
  const f = readFile(file);
  if (!f) return null;
  return {
    id: f.id,
    file_name: f.file_name,
    file_type: f.file_type,
    mime_type: f.mime_type,
    file_size: f.file_size,
    s3_url: f.s3_url,
    file_category: f.file_category,
    is_spoiler: f.is_spoiler,
  };
}

export function attachmentKind(file: { mime_type?: unknown; file_name?: unknown }): AttachmentKind {
  const mime = typeof file.mime_type === 'string' ? file.mime_type : '';
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('video/')) return 'video';
  if (mime.startsWith('audio/')) {
    const name = typeof file.file_name === 'string' ? file.file_name : '';
    if (/^voice-/i.test(name) || /^audio-\d+-/i.test(name) || mime.includes('ogg') || mime.includes('webm')) return 'voice';
    return 'audio';
  }
  return 'file';
}

export const isEncryptedFile = (file: { mime_type?: unknown }) => file.mime_type === ENCRYPTED_FILE_MIME;

// ---------------------------------------------------------------------------------------------
// Messages

function readMessageAt(value: unknown, depth: number): MessageRecord | null {
  if (!isRecord(value)) return null;
  const id = readId(value.id);
  if (id === null) return null;
  const message: MessageRecord = {
    ...value,
    id,
    channel_id: readId(value.channel_id),
    user_id: readId(value.user_id),
    username: text(value.username),
    display_name: text(value.display_name),
    email: text(value.email),
    avatar_url: text(value.avatar_url),
    content: text(value.content) ?? '',
    created_at: text(value.created_at),
    edited_at: text(value.edited_at),
    is_deleted: bool(value.is_deleted),
    file_ids: ids(value.file_ids),
    reply_to_id: readId(value.reply_to_id),
    // A quoted copy is one level deep; deeper copies are dropped rather than followed.
    reply_to: depth === 0 ? readMessageAt(value.reply_to, 1) : null,
    forwarded: readForwarded(value.forwarded),
    message_subtype: text(value.message_subtype),
    reactions: list(value.reactions)
      .map(readReaction)
      .filter((r): r is ReactionSummary => r !== null),
    components: readButtonRows(value.components),
    poll: readPoll(value.poll),
    is_bot: bool(value.is_bot),
    is_official_bot: bool(value.is_official_bot),
    author_host_login: text(value.author_host_login),
    author_home_host: text(value.author_home_host),
  };
  if (Array.isArray(value.files)) message.files = readFileList(value.files);
  else delete message.files;
  return message;
}

export function readMessage(value: unknown): MessageRecord | null {
  return readMessageAt(value, 0);
}

/** The messages of a list that have a usable id, in order. */
export function readMessageList(value: unknown): MessageRecord[] {
  return list(value)
    .map(readMessage)
    .filter((m): m is MessageRecord => m !== null);
}

export function readEditHistory(value: unknown): EditHistoryEntry[] {
  const entries = isRecord(value) ? value.history : value;
  return list(entries)
    .filter(isRecord)
    .map((e) => ({
      id: readId(e.id),
      old_content: text(e.old_content) ?? '',
      old_file_ids: ids(e.old_file_ids),
      edited_by: readId(e.edited_by),
      edited_at: text(e.edited_at),
    }))
    .filter((e): e is EditHistoryEntry => e.id !== null);
}

export function readLinkPreview(value: unknown): LinkPreview | null {
  if (!isRecord(value)) return null;
  const preview: LinkPreview = {};
  for (const key of ['title', 'description', 'image', 'video'] as const) {
    const v = text(value[key]);
    if (v) preview[key] = v;
  }
  return Object.keys(preview).length ? preview : null;
}

// ---------------------------------------------------------------------------------------------
// Derived values

const nonEmpty = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** Display name, else user name, else e-mail; empty when all are missing. */
export function authorName(message: { display_name?: unknown; username?: unknown; email?: unknown }): string {
  return nonEmpty(message.display_name) || nonEmpty(message.username) || nonEmpty(message.email);
}

export const AUTHOR_COLORS = ['#E17076', '#DDA97A', '#C3B148', '#72B37F', '#6CBDCA', '#6CA9D2', '#9B8ED8'] as const;
/** The same hues darkened for the light theme, where the bright ones above fall under 4.5 : 1. */
export const AUTHOR_COLORS_ON_LIGHT = ['#A12228', '#77481E', '#5E541F', '#315B39', '#245C64', '#25587A', '#543FB7'] as const;

function authorIndex(userId: unknown): number {
  const n = typeof userId === 'number' ? userId : typeof userId === 'string' && userId.trim() !== '' ? Number(userId) : NaN;
  return Number.isFinite(n) ? Math.abs(Math.trunc(n)) % AUTHOR_COLORS.length : 0;
}

export const authorColor = (userId: unknown): string => AUTHOR_COLORS[authorIndex(userId)];
export const authorColorOnLight = (userId: unknown): string => AUTHOR_COLORS_ON_LIGHT[authorIndex(userId)];

export type Translate = (key: string) => string;

const KIND_LABELS: Record<AttachmentKind, string> = {
  image: 'app.filterPhotos',
  video: 'app.filterVideos',
  voice: 'messages.voiceMessagePreview',
  audio: 'app.filterMusic',
  file: 'app.filePreview',
};

/** What a message carries besides text, in the viewer's language; null when nothing. */
export interface MessageLike {
  message_subtype?: unknown;
  files?: unknown;
  file_ids?: unknown;
  is_deleted?: unknown;
  content?: unknown;
}

export function attachmentLabel(message: MessageLike, t: Translate): string | null {
  if (message.message_subtype === 'video_note') return t('app.videoNotePreview');
  const files = list(message.files).filter(isRecord);
  if (files.length > 0) {
    const kinds: AttachmentKind[] = [];
    for (const file of files) {
      const kind = attachmentKind(file);
      if (!kinds.includes(kind)) kinds.push(kind);
    }
    return kinds.map((k) => t(KIND_LABELS[k])).join(', ');
  }
  if (list(message.file_ids).length > 0) return t('app.attachmentPreview');
  return null;
}

/** What stands for a deleted message and for one with nothing to show, in the interface language. */
export const deletedMessageText = () => translate().messages.deleted;
export const emptyMessageText = () => translate().messages.empty;
export const PREVIEW_LENGTH = 100;

/**
 * The one-line preview of a message. `plainText` turns markup into its plain form (the markup
 * module's), passed in so records stay free of the parser.
 */
export function previewText(message: MessageLike, t: Translate, plainText: (content: string) => string): string {
  if (message.is_deleted === true) return deletedMessageText();
  const content = typeof message.content === 'string' ? message.content : '';
  const plain = content ? plainText(content).replace(/[\r\n]+/g, ' ').trim() : '';
  if (plain) return plain.length > PREVIEW_LENGTH ? `${plain.slice(0, PREVIEW_LENGTH)}...` : plain;
  return attachmentLabel(message, t) ?? emptyMessageText();
}

const STICKER_ADDRESS = /^https?:\/\/[^\s/?#]+\/api\/expressions\/sticker\/\d+\/image(?:[?#]\S*)?$/i;

/** A sticker's image address, the whole text (around spaces): the one rule of every sticker test. */
export const isStickerAddress = (text: unknown): boolean => typeof text === 'string' && STICKER_ADDRESS.test(text.trim());

export function isStickerMessage(message: { content?: unknown }): boolean {
  return isStickerAddress(message.content);
}

export const isCallEventSubtype = (subtype: unknown): subtype is CallEventSubtype =>
  typeof subtype === 'string' && (CALL_EVENT_SUBTYPES as readonly string[]).includes(subtype);

/** A message the server has not stored yet (shown before confirmation). */
export const isLocalMessage = (message: { id: number }) => message.id <= 0;
