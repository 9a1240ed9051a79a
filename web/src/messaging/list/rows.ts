// The message list's items and rows. Items are the shown messages and system notifications in
// time order; rows bundle up to 16 items of one day and bucket. Each message's estimate and
// signature are computed once per message object, and a rebuild keeps every row whose items are
// the same objects, so an append touches only the last row and a prepend hashes only the new
// messages.
import { type MessageRecord } from '../records';
import { ROW_BUCKET_SIZE } from '../virtualizer/windows';

export interface SystemNotificationRecord {
  id: number | string;
  created_at: string | null;
  [key: string]: unknown;
}

export type ListItem =
  | { kind: 'message'; message: MessageRecord; time: number }
  | { kind: 'notification'; notification: SystemNotificationRecord; time: number };

export interface Row {
  key: string;
  group: string;
  items: ListItem[];
  estimate: number;
  signature: string;
}

export const FIVE_MINUTES_MS = 300_000;

export function fnv1a(text: string, offset = 2166136261, prime = 16777619): number {
  let hash = offset >>> 0;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, prime) >>> 0;
  }
  return hash >>> 0;
}

export const timeOf = (value: unknown): number => {
  const t = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isFinite(t) ? t : 0;
};

const SLASH_COMMAND = /^\/([A-Za-z0-9_-]{1,32})(?:\s|$)/;

export function slashCommandName(content: unknown): string | null {
  if (typeof content !== 'string') return null;
  return SLASH_COMMAND.exec(content.trim())?.[1] ?? null;
}

export interface ItemOptions {
  isDirectMessagesMode: boolean;
  encrypted?: boolean;
  /** Names of the guild's enabled bot commands. */
  botCommands?: readonly string[] | null;
  botCommandsLoading?: boolean;
  isAnimatingOut?: boolean;
}

/** A user's slash command in a guild channel that a bot will answer (the answer shows it). */
export function isHiddenMessage(message: MessageRecord, options: ItemOptions): boolean {
  if (options.isDirectMessagesMode || options.encrypted || message.is_bot === true) return false;
  const name = slashCommandName(message.content);
  if (!name) return false;
  if (options.botCommandsLoading) return true;
  const lower = name.toLowerCase();
  return !!options.botCommands?.some((c) => typeof c === 'string' && c.toLowerCase() === lower);
}

const times = new WeakMap<object, { at: unknown; time: number }>();

/** The record's time, parsed once per record object. */
function recordTime(record: { created_at?: unknown }): number {
  const known = times.get(record);
  if (known && known.at === record.created_at) return known.time;
  const time = timeOf(record.created_at);
  times.set(record, { at: record.created_at, time });
  return time;
}

export function buildItems(messages: readonly MessageRecord[], notifications: readonly SystemNotificationRecord[], options: ItemOptions): ListItem[] {
  const items: ListItem[] = [];
  for (const message of messages) {
    if (!message || typeof message !== 'object' || isHiddenMessage(message, options)) continue;
    items.push({ kind: 'message', message, time: recordTime(message) });
  }
  if (!options.isAnimatingOut) {
    for (const notification of notifications) {
      if (notification && typeof notification === 'object') items.push({ kind: 'notification', notification, time: recordTime(notification) });
    }
  }
  // Stable: equal times keep messages before notifications, and their own order.
  let sorted = true;
  for (let i = 1; i < items.length && sorted; i++) if (items[i].time < items[i - 1].time || (items[i].time === items[i - 1].time && items[i].kind === 'message' && items[i - 1].kind === 'notification')) sorted = false;
  if (!sorted) items.sort((a, b) => a.time - b.time || (a.kind === b.kind ? 0 : a.kind === 'message' ? -1 : 1));
  return items;
}

export function localDayKey(time: number): string {
  const d = new Date(time);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

export const sameDay = (a: number, b: number) => localDayKey(a) === localDayKey(b);

export const isWebhookMessage = (m: MessageRecord) => m.message_subtype === 'webhook' || (typeof m.webhook_id === 'number' && m.webhook_id > 0);

/** A later message follows an earlier one of the same author within five minutes. */
export function isConsecutive(previous: ListItem | undefined, item: ListItem | undefined): boolean {
  if (!previous || !item || previous.kind !== 'message' || item.kind !== 'message') return false;
  const a = previous.message;
  const b = item.message;
  if (a.user_id === null || a.user_id !== b.user_id || isWebhookMessage(a) || isWebhookMessage(b)) return false;
  return item.time - previous.time < FIVE_MINUTES_MS;
}

// ---------------------------------------------------------------------------------------------
// Estimates and signatures

export interface RowOptions {
  compact: boolean;
  encrypted?: boolean;
}

const isSticker = (content: unknown) => typeof content === 'string' && /^https?:\/\/[^\s/?#]+\/api\/expressions\/sticker\/\d+\/image(?:\?\S*)?$/.test(content.trim());

interface Part {
  estimate: number;
  signature: string;
  group: string;
}

interface CachedPart {
  compact: boolean;
  encrypted: boolean;
  inputs: unknown[];
  part: Part;
}

const parts = new WeakMap<object, CachedPart>();
const inputsOf = (m: Record<string, unknown>) => [m.content, m.edited_at, m.reactions, m.files, m.file_ids, m.is_deleted, m.created_at, m.reply_to_id];

function partOf(item: ListItem, options: RowOptions): Part {
  const source = item.kind === 'message' ? item.message : item.notification;
  const encrypted = !!options.encrypted;
  const known = parts.get(source);
  const inputs = inputsOf(source as Record<string, unknown>);
  // A record changed in place is recomputed too.
  if (known && known.compact === options.compact && known.encrypted === encrypted && known.inputs.every((v, i) => v === inputs[i])) return known.part;
  const m = source as Partial<MessageRecord>;
  const content = typeof m.content === 'string' ? m.content : '';
  const files = Array.isArray(m.files) ? m.files : [];
  const fileIds = Array.isArray(m.file_ids) ? m.file_ids : [];
  const sticker = item.kind === 'message' && !m.is_deleted && !encrypted && isSticker(content);
  const stickerSize = options.compact ? 112 : 160;
  const base = sticker ? stickerSize + 12 : Math.min(280, 37 + (Math.max(1, Math.ceil(content.length / 65)) - 1) * 19);
  const media = files.some((f) => f && typeof f.mime_type === 'string' && /^(image|video)\//.test(f.mime_type));
  const attachment = media ? 200 : fileIds.length > 0 ? 100 : 0;
  const signature =
    (sticker ? `sticker-fit ${stickerSize}/` : '') +
    `${String(m.id)}/${content.length}/${fnv1a(content)}/${m.edited_at ?? ''}/${m.reply_to_id ?? ''}/${fileIds.join('.')}/` +
    `${files.map((f) => f?.id).join('.')}/${JSON.stringify(m.reactions ?? null)};`;
  const part = { estimate: base + attachment, signature, group: groupOf(item) };
  parts.set(source, { compact: options.compact, encrypted, inputs, part });
  return part;
}

function bucketOf(item: ListItem): string {
  if (item.kind === 'notification') return `notification:${item.notification.id}`;
  const id = item.message.id;
  return id <= 0 ? `temporary:${id}` : `bucket:${Math.floor(id / ROW_BUCKET_SIZE)}`;
}

export const groupOf = (item: ListItem) => `${localDayKey(item.time)}|${bucketOf(item)}`;

function makeRow(key: string, group: string, items: ListItem[], options: RowOptions): Row {
  let estimate = 0;
  let signature = '';
  for (const item of items) {
    const part = partOf(item, options);
    estimate += part.estimate;
    signature += part.signature;
  }
  return { key, group, items, estimate, signature };
}

/** Builds rows, reusing every row of the last build whose key and item objects are unchanged. */
export class RowBuilder {
  private rows: Row[] = [];
  private byKey = new Map<string, Row>();
  private options: RowOptions | null = null;

  build(items: readonly ListItem[], options: RowOptions): Row[] {
    const sameOptions = !!this.options && this.options.compact === options.compact && !!this.options.encrypted === !!options.encrypted;
    this.options = options;
    const previous = sameOptions ? this.byKey : new Map<string, Row>();
    const rows: Row[] = [];
    const counts = new Map<string, number>();
    let i = 0;
    while (i < items.length) {
      const group = partOf(items[i], options).group;
      let j = i + 1;
      while (j < items.length && j - i < ROW_BUCKET_SIZE && partOf(items[j], options).group === group) j++;
      const n = counts.get(group) ?? 0;
      counts.set(group, n + 1);
      const key = `${group}:${n}`;
      const old = previous.get(key);
      let reuse = !!old && old.items.length === j - i;
      for (let k = 0; reuse && k < j - i; k++) {
        const a = old!.items[k];
        const b = items[i + k];
        reuse = a.kind === b.kind && (a.kind === 'message' ? a.message === (b as typeof a).message : a.notification === (b as Extract<ListItem, { kind: 'notification' }>).notification);
      }
      rows.push(reuse ? old! : makeRow(key, group, items.slice(i, j), options));
      i = j;
    }
    this.rows = rows;
    this.byKey = new Map(rows.map((r) => [r.key, r]));
    return rows;
  }

  get current(): readonly Row[] {
    return this.rows;
  }
}
