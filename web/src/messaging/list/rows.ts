// The message list's items and rows. Items are the shown messages and system notifications in
// time order; rows bundle up to 16 items of one day and bucket. Each message's item, estimate and
// signature are computed once per message object. A change is found by identity (the unchanged
// head and tail of the message array) and only the rows around it are rebuilt, so an append or a
// prepend costs what it adds, not what the conversation holds.
import { isWebhookMessage } from '../embeds';
import { notedChange, type Span } from '../messageArrays';
import { isStickerAddress, type MessageRecord } from '../records';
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

const messageItems = new WeakMap<object, Extract<ListItem, { kind: 'message' }>>();

/** The message's item, one object per message object (rows compare items by identity). */
function messageItem(message: MessageRecord): ListItem {
  const time = recordTime(message);
  let item = messageItems.get(message);
  if (!item || item.time !== time) messageItems.set(message, (item = { kind: 'message', message, time }));
  return item;
}

const isRecord = (m: unknown): m is MessageRecord => !!m && typeof m === 'object';

export function buildItems(messages: readonly MessageRecord[], notifications: readonly SystemNotificationRecord[], options: ItemOptions): ListItem[] {
  const items: ListItem[] = [];
  for (const message of messages) {
    if (!isRecord(message) || isHiddenMessage(message, options)) continue;
    items.push(messageItem(message));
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

export type { Span };

/** A change found between two arrays. */
export interface ArrayChange<T> {
  old: readonly T[];
  next: readonly T[];
  span: Span | null;
}

// The scans run in calls of at most 1,024 steps. A rarely called function with one long loop
// stays unoptimised from call to call; these small helpers are optimised during the first long
// scan, and the next comparison of two 100,000-message arrays takes a quarter of the time.
const SCAN_CHUNK = 1024;

// Compared with Object.is: `===` of an entry with itself still reads the entry (is it a NaN?), a
// read from memory per message of a long conversation, where Object.is answers for the same
// reference at once. In the shell's engine two equal 100,000-message arrays compare in about
// 0.5 ms instead of 3 to 5 once the helpers are optimised.

/** The first index from `from` before `to` where the arrays differ (`to` when none does). */
function sameHead<T>(old: readonly T[], next: readonly T[], from: number, to: number): number {
  while (from < to && Object.is(old[from], next[from])) from++;
  return from;
}

/** Walks back from old[a] and next[b] (ends exclusive) while they match, not below `stop` in `old`. */
function sameTail<T>(old: readonly T[], next: readonly T[], a: number, b: number, stop: number): number {
  while (a > stop && Object.is(old[a - 1], next[b - 1])) {
    a--;
    b--;
  }
  return a;
}

/** The span between the longest common head and tail (by identity); null when nothing changed. */
export function changedSpan<T>(old: readonly T[], next: readonly T[]): Span | null {
  const shorter = Math.min(old.length, next.length);
  let from = 0;
  while (from < shorter) {
    const to = Math.min(shorter, from + SCAN_CHUNK);
    from = sameHead(old, next, from, to);
    if (from < to) break;
  }
  if (from === old.length && from === next.length) return null;
  let a = old.length;
  let b = next.length;
  while (a > from && b > from) {
    const stop = a - Math.min(SCAN_CHUNK, a - from, b - from);
    const reached = sameTail(old, next, a, b, stop);
    b -= a - reached;
    a = reached;
    if (a > stop) break;
  }
  return { from, oldEnd: a, newEnd: b };
}

const sameItemOptions = (a: ItemOptions, b: ItemOptions) =>
  a.isDirectMessagesMode === b.isDirectMessagesMode &&
  !!a.encrypted === !!b.encrypted &&
  a.botCommands === b.botCommands &&
  !!a.botCommandsLoading === !!b.botCommandsLoading &&
  !!a.isAnimatingOut === !!b.isAnimatingOut;

/** More new items than this are built as a new array (a spread of them would overflow). */
const PATCH_LIMIT = 20_000;

const countBelow = (sorted: readonly number[], value: number) => {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (sorted[mid] < value) low = mid + 1;
    else high = mid;
  }
  return low;
};

/**
 * Items kept across renders. While the items follow the messages' order (no notifications, times
 * ascending), a change patches only the changed messages' items into the same array (copying a
 * long array costs more than the whole patch); `version` counts the changes and `span` says
 * which items the last one touched (null: all of them).
 */
export class ItemBuilder {
  private messages: readonly MessageRecord[] = [];
  private items: ListItem[] = [];
  private options: ItemOptions | null = null;
  /** Indexes of the hidden messages, ascending; valid while `ordered`. */
  private hidden: number[] = [];
  private ordered = false;
  span: Span | null = null;
  version = 0;

  /** `known`: a change between two message arrays someone already compared (saves a scan). */
  build(messages: readonly MessageRecord[], notifications: readonly SystemNotificationRecord[], options: ItemOptions, known?: ArrayChange<MessageRecord> | null): ListItem[] {
    const reusable = this.ordered && notifications.length === 0 && !!this.options && sameItemOptions(this.options, options);
    this.options = options;
    const span = !reusable ? null : known && known.old === this.messages && known.next === messages ? known.span : changedSpan(this.messages, messages);
    if (reusable && !span) {
      this.messages = messages;
      return this.items;
    }
    this.version++;
    if (span && this.patch(messages, span)) return this.items;
    this.span = null;
    this.messages = messages;
    this.items = buildItems(messages, notifications, options);
    this.ordered = notifications.length === 0 && messages.every(isRecord) && this.items.every((item, i) => i === 0 || this.items[i - 1].time <= item.time);
    this.hidden = [];
    if (this.ordered) messages.forEach((m, i) => isRecord(m) && isHiddenMessage(m, options) && this.hidden.push(i));
    return this.items;
  }

  private patch(messages: readonly MessageRecord[], span: Span): boolean {
    const options = this.options!;
    const from = span.from - countBelow(this.hidden, span.from);
    const oldEnd = span.oldEnd - countBelow(this.hidden, span.oldEnd);
    const fresh: ListItem[] = [];
    const hiddenNow: number[] = [];
    for (let i = span.from; i < span.newEnd; i++) {
      const m = messages[i];
      if (!isRecord(m)) continue;
      if (isHiddenMessage(m, options)) hiddenNow.push(i);
      else fresh.push(messageItem(m));
    }
    // Out of time order, the items are sorted by a full build instead.
    const before = this.items[from - 1];
    const after = this.items[oldEnd];
    let last = before?.time ?? -Infinity;
    for (const item of fresh) {
      if (item.time < last) return false;
      last = item.time;
    }
    if (after && after.time < last) return false;
    // Bad records (skipped, not hidden) would shift the index arithmetic: rebuild fully then.
    for (let i = span.from; i < span.newEnd; i++) if (!isRecord(messages[i])) return false;
    if (fresh.length > PATCH_LIMIT) return false;
    const shift = span.newEnd - span.oldEnd;
    const cut = countBelow(this.hidden, span.oldEnd);
    this.hidden = [...this.hidden.slice(0, countBelow(this.hidden, span.from)), ...hiddenNow, ...this.hidden.slice(cut).map((i) => i + shift)];
    if (from === this.items.length) this.items.push(...fresh);
    else this.items.splice(from, oldEnd - from, ...fresh);
    this.messages = messages;
    this.span = { from, oldEnd, newEnd: from + fresh.length };
    return true;
  }
}

// The two days last asked for, each as the span of times it covers: the rows and their day
// sections ask for the day of each message in turn (mostly of one day) and of today, each of
// which made a Date before.
let dayFrom = NaN;
let dayTo = NaN;
let dayKey = '';
let otherFrom = NaN;
let otherTo = NaN;
let otherKey = '';

export function localDayKey(time: number): string {
  if (time >= dayFrom && time < dayTo) return dayKey;
  if (time >= otherFrom && time < otherTo) return otherKey;
  const d = new Date(time);
  const key = `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
  if (Number.isFinite(time)) {
    otherFrom = dayFrom;
    otherTo = dayTo;
    otherKey = dayKey;
    // Local midnights, so a day of 23 or 25 hours is covered as it is.
    dayFrom = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
    dayTo = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
    dayKey = key;
  }
  return key;
}

export const sameDay = (a: number, b: number) => localDayKey(a) === localDayKey(b);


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
// Compared for every item of every row built: field by field, without a new array.
const sameInputs = (inputs: unknown[], m: Record<string, unknown>) =>
  inputs[0] === m.content &&
  inputs[1] === m.edited_at &&
  inputs[2] === m.reactions &&
  inputs[3] === m.files &&
  inputs[4] === m.file_ids &&
  inputs[5] === m.is_deleted &&
  inputs[6] === m.created_at &&
  inputs[7] === m.reply_to_id;

function partOf(item: ListItem, options: RowOptions): Part {
  const source = item.kind === 'message' ? item.message : item.notification;
  const encrypted = !!options.encrypted;
  const known = parts.get(source);
  // A record changed in place is recomputed too.
  if (known && known.compact === options.compact && known.encrypted === encrypted && sameInputs(known.inputs, source as Record<string, unknown>)) return known.part;
  const inputs = inputsOf(source as Record<string, unknown>);
  const m = source as Partial<MessageRecord>;
  const content = typeof m.content === 'string' ? m.content : '';
  const files = Array.isArray(m.files) ? m.files : [];
  const fileIds = Array.isArray(m.file_ids) ? m.file_ids : [];
  const sticker = item.kind === 'message' && !m.is_deleted && !encrypted && isStickerAddress(content);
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

/** The parts of the row starting at item `i`: up to 16 items of one group. */
function rowParts(items: readonly ListItem[], i: number, options: RowOptions): Part[] {
  const found = [partOf(items[i], options)];
  const group = found[0].group;
  for (let j = i + 1; j < items.length && j - i < ROW_BUCKET_SIZE; j++) {
    const part = partOf(items[j], options);
    if (part.group !== group) break;
    found.push(part);
  }
  return found;
}

function makeRow(key: string, group: string, items: ListItem[], parts: readonly Part[]): Row {
  let estimate = 0;
  let signature = '';
  for (const part of parts) {
    estimate += part.estimate;
    signature += part.signature;
  }
  return { key, group, items, estimate, signature };
}

const sameItem = (a: ListItem, b: ListItem) =>
  a === b || (a.kind === b.kind && (a.kind === 'message' ? a.message === (b as typeof a).message : a.notification === (b as Extract<ListItem, { kind: 'notification' }>).notification));

const rowIndexOf = (key: string) => Number(key.slice(key.lastIndexOf(':') + 1));

/** Builds remembered for `keptSince`. */
const BUILDS_KEPT = 8;

/**
 * Builds rows. It finds the changed items by identity, keeps the rows before the change, rebuilds from
 * the row that holds the item before it, and takes the old rows back once the rebuilt ones line
 * up with an old row start after the change and every group has as many rows as before (so the
 * old keys still hold). After a change of options every row whose key and items are unchanged is
 * reused.
 */
export class RowBuilder {
  private rows: Row[] = [];
  /** Index of each row's first item. */
  private starts: number[] = [];
  private items: readonly ListItem[] | null = null;
  private version = -1;
  /** Rows per group in the current build. */
  private groupRows = new Map<string, number>();
  private itemCount = 0;
  private options: RowOptions | null = null;
  /** The latest builds: which rows each came from and how many leading rows it took over. */
  private builds: Array<{ from: readonly Row[]; to: readonly Row[]; kept: number }> = [];

  /**
   * Rows of the items. With the item builder's change (its version and span) the rows around the
   * span are rebuilt; without one the items are a new array and are compared with the last ones.
   */
  build(items: readonly ListItem[], options: RowOptions, change?: { version: number; span: Span | null }): Row[] {
    const sameOptions = !!this.options && this.options.compact === options.compact && !!this.options.encrypted === !!options.encrypted;
    this.options = options;
    const previous = this.items;
    const seen = this.version;
    this.items = items;
    this.version = change?.version ?? -1;
    if (sameOptions && change) {
      if (change.version === seen) return this.rows;
      if (change.span && change.version === seen + 1) return change.span.from === change.span.oldEnd && change.span.oldEnd === change.span.newEnd ? this.rows : this.patch(items, options, change.span);
    } else if (sameOptions && previous && previous !== items) {
      const span = changedSpan(previous, items);
      return span ? this.patch(items, options, span) : this.rows;
    }
    return this.full(items, options, sameOptions);
  }

  private full(items: readonly ListItem[], options: RowOptions, sameOptions: boolean): Row[] {
    const previous = new Map<string, Row>(sameOptions ? this.rows.map((r) => [r.key, r]) : []);
    const rows: Row[] = [];
    const starts: number[] = [];
    const counts = new Map<string, number>();
    let i = 0;
    while (i < items.length) {
      const itemParts = rowParts(items, i, options);
      const group = itemParts[0].group;
      const j = i + itemParts.length;
      const n = counts.get(group) ?? 0;
      counts.set(group, n + 1);
      const key = `${group}:${n}`;
      const old = previous.get(key);
      let reuse = !!old && old.items.length === j - i;
      for (let k = 0; reuse && k < j - i; k++) reuse = sameItem(old!.items[k], items[i + k]);
      rows.push(reuse ? old! : makeRow(key, group, items.slice(i, j), itemParts));
      starts.push(i);
      i = j;
    }
    return this.keep(rows, starts, items.length, counts);
  }

  private patch(items: readonly ListItem[], options: RowOptions, span: Span): Row[] {
    const oldRows = this.rows;
    const shift = span.newEnd - span.oldEnd;
    // The row holding the item before the change: it may take new items at its end.
    const first = Math.max(0, countBelow(this.starts, Math.max(0, span.from - 1) + 1) - 1);
    const rows = oldRows.slice(0, first);
    // The starts are this builder's own: the leading ones stay in place (an append copies none),
    // and the old ones from `first` on are read from `tail`, at their index less `first`.
    const tail = this.starts.slice(first);
    const starts = this.starts;
    starts.length = first;
    // Rows per group: in the whole old build, before the rebuilt part, rebuilt, and old ones passed.
    const total = this.groupRows;
    const prefix = new Map<string, number>();
    // A group's rows sit together, near the change: the nearest old row of the group on either
    // side of `first` tells by its key how many come before `first`, without walking the list.
    const prefixOf = (group: string) => {
      let n = prefix.get(group);
      if (n === undefined) {
        n = 0;
        const rowsOfGroup = total.get(group) ?? 0;
        if (rowsOfGroup > 0) {
          n = rowsOfGroup;
          for (let back = first - 1, ahead = first; back >= 0 || ahead < oldRows.length; back--, ahead++) {
            if (ahead < oldRows.length && oldRows[ahead].group === group) {
              n = rowIndexOf(oldRows[ahead].key);
              break;
            }
            if (back >= 0 && oldRows[back].group === group) {
              n = rowIndexOf(oldRows[back].key) + 1;
              break;
            }
          }
        }
        prefix.set(group, n);
      }
      return n;
    };
    const built = new Map<string, number>();
    const passed = new Map<string, number>();
    const bump = (map: Map<string, number>, group: string) => map.set(group, (map.get(group) ?? 0) + 1);
    // The old keys after the rebuilt part still hold when every group with another number of
    // rows before that point has no old rows after it.
    const keysHold = () => {
      for (const [group, n] of built) if (n !== (passed.get(group) ?? 0) && (total.get(group) ?? 0) - prefixOf(group) - (passed.get(group) ?? 0) > 0) return false;
      for (const [group, n] of passed) if (n !== (built.get(group) ?? 0) && (total.get(group) ?? 0) - prefixOf(group) - n > 0) return false;
      return true;
    };
    const done = () => {
      for (const [group, n] of built) total.set(group, (total.get(group) ?? 0) + n);
      for (const [group, n] of passed) {
        const left = (total.get(group) ?? 0) - n;
        if (left > 0) total.set(group, left);
        else total.delete(group);
      }
      return this.keep(rows, starts, items.length, total, first);
    };
    // Old rows the rebuilt ones may turn out equal to: those the change touched and one after.
    const nearby = new Map<string, Row>();
    for (let r = first; r < oldRows.length && (r === first || tail[r - 1 - first] < span.oldEnd); r++) nearby.set(oldRows[r].key, oldRows[r]);
    let oldRow = first;
    let i = first < oldRows.length ? tail[0] : this.itemCount;
    while (i < items.length) {
      if (i >= span.newEnd) {
        const oldAt = i - shift;
        while (oldRow < oldRows.length && tail[oldRow - first] < oldAt) bump(passed, oldRows[oldRow++].group);
        if (oldRow < oldRows.length && tail[oldRow - first] === oldAt && keysHold()) {
          for (let r = oldRow; r < oldRows.length; r++) {
            rows.push(oldRows[r]);
            starts.push(tail[r - first] + shift);
          }
          return done();
        }
      }
      const itemParts = rowParts(items, i, options);
      const group = itemParts[0].group;
      const j = i + itemParts.length;
      const n = prefixOf(group) + (built.get(group) ?? 0);
      bump(built, group);
      const key = `${group}:${n}`;
      const old = nearby.get(key);
      let reuse = !!old && old.items.length === j - i;
      for (let k = 0; reuse && k < j - i; k++) reuse = sameItem(old!.items[k], items[i + k]);
      rows.push(reuse ? old! : makeRow(key, group, items.slice(i, j), itemParts));
      starts.push(i);
      i = j;
    }
    while (oldRow < oldRows.length) bump(passed, oldRows[oldRow++].group);
    return done();
  }

  private keep(rows: Row[], starts: number[], itemCount: number, groupRows: Map<string, number>, kept = 0): Row[] {
    if (rows !== this.rows) {
      this.builds.push({ from: this.rows, to: rows, kept });
      if (this.builds.length > BUILDS_KEPT) this.builds.shift();
    }
    this.groupRows = groupRows;
    this.rows = rows;
    this.starts = starts;
    this.itemCount = itemCount;
    return rows;
  }

  get current(): readonly Row[] {
    return this.rows;
  }

  /**
   * How many leading rows `rows` shares with `seen` (the same row objects), told by the builds
   * between them without comparing rows; 0 when `seen` is not among the latest builds.
   */
  keptSince(seen: readonly Row[], rows: readonly Row[]): number {
    let at = rows;
    let kept = rows.length;
    for (let i = this.builds.length - 1; i >= 0 && at !== seen; i--) {
      const build = this.builds[i];
      if (build.to !== at) return 0;
      kept = Math.min(kept, build.kept);
      at = build.from;
    }
    return at === seen ? Math.min(kept, seen.length) : 0;
  }
}

const nameOfRecord = (m: MessageRecord) => (m.display_name || m.username || '').trim();

/**
 * The loaded messages by id, and the authors' names for mentions, kept up to date from the
 * changed part of the message array only.
 */
export class MessageIndex {
  private messages: readonly MessageRecord[] = [];
  private byId = new Map<number, MessageRecord>();
  private added: readonly MessageRecord[] = [];
  /** The last change it took, for others that follow the same arrays. */
  lastChange: ArrayChange<MessageRecord> | null = null;
  /** Names by user id and by lower-case user name; `namesVersion` grows when one changes. */
  readonly names = new Map<string, string>();
  readonly usernames = new Map<number, string>();
  namesVersion = 0;

  /** Takes the new messages and returns the ones that came or changed. */
  update(messages: readonly MessageRecord[]): readonly MessageRecord[] {
    if (messages === this.messages) return this.added;
    // An array made by appending or prepending says what it added; others are compared.
    const noted = notedChange(this.messages, messages);
    const span = noted === undefined ? changedSpan(this.messages, messages) : noted;
    const old = this.messages;
    this.messages = messages;
    this.lastChange = { old, next: messages, span };
    this.added = [];
    if (!span) return this.added;
    for (let i = span.from; i < span.oldEnd; i++) {
      const m = old[i];
      if (isRecord(m) && this.byId.get(m.id) === m) this.byId.delete(m.id);
    }
    const added = (this.added = messages.slice(span.from, span.newEnd));
    for (const m of added) {
      if (!isRecord(m)) continue;
      this.byId.set(m.id, m);
      const name = nameOfRecord(m);
      if (m.user_id !== null && name) this.setName(String(m.user_id), name);
      if (typeof m.username === 'string' && m.username) {
        this.setName(m.username.toLowerCase(), name);
        if (m.user_id !== null && !this.usernames.has(m.user_id)) this.usernames.set(m.user_id, m.username);
      }
    }
    return added;
  }

  private setName(key: string, name: string): void {
    if (this.names.get(key) === name) return;
    this.names.set(key, name);
    this.namesVersion++;
  }

  get(id: number): MessageRecord | undefined {
    return this.byId.get(id);
  }

  has(id: number): boolean {
    return this.byId.has(id);
  }
}
