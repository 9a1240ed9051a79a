// Copies of sent messages shown before the server confirms them (negative ids). A copy is
// replaced by the server's record of the same author and text arriving within 30 s; after that nothing
// can replace it, so it shows as not sent, may be removed, and is never stored in a window.
export const MATCH_WINDOW_MS = 30_000;
/** A second identical send within this time adds no second copy (a double press). */
export const DOUBLE_SEND_MS = 2_000;

export interface LiveMessage {
  id: number;
  user_id: number;
  content: string;
  created_at: string;
  channel_id: number;
  reply_to_id?: number | null;
  reply_to?: unknown;
  [key: string]: unknown;
}

export interface Sender {
  id: number;
  email?: string;
}

export function unconfirmedCopy(sender: Sender, channelId: number, content: string, now: number, reply?: LiveMessage | null): LiveMessage {
  return {
    id: -now,
    user_id: sender.id,
    email: sender.email,
    channel_id: channelId,
    content,
    username: null,
    display_name: null,
    avatar_url: null,
    created_at: new Date(now).toISOString(),
    ...(reply ? { reply_to_id: reply.id, reply_to: reply } : {}),
  };
}

const age = (m: LiveMessage, now: number) => now - Date.parse(m.created_at);

/** The list with a new copy, unless the same text was just added by the same user. */
export function withCopy(list: readonly LiveMessage[], copy: LiveMessage, now: number): LiveMessage[] {
  const twin = list.some((m) => m.id < 0 && m.user_id === copy.user_id && m.content === copy.content && age(m, now) < DOUBLE_SEND_MS);
  return twin ? [...list] : [...list, copy];
}

/** A send that failed before its frame left takes its own copy back. */
export const withoutCopy = (list: readonly LiveMessage[], copyId: number) => list.filter((m) => m.id !== copyId);

/**
 * The server's record of an own message: its copies go, handing over their reply. A copy is
 * matched by its local send time against the record's local arrival, both on this device's
 * clock: the server's `created_at` is on another clock, which may be off by minutes.
 */
export function confirmOwn(list: readonly LiveMessage[], record: LiveMessage, arrivedAt: number = Date.now()): LiveMessage[] {
  let reply: Pick<LiveMessage, 'reply_to' | 'reply_to_id'> | null = null;
  const kept = list.filter((m) => {
    const copy = m.id < 0 && m.user_id === record.user_id && m.content === record.content && age(m, arrivedAt) <= MATCH_WINDOW_MS;
    if (copy && !reply && (m.reply_to || m.reply_to_id)) reply = { reply_to: m.reply_to, reply_to_id: m.reply_to_id };
    return !copy;
  });
  const merged = reply && !record.reply_to ? { ...record, ...(reply as object) } : record;
  return [...kept.filter((m) => m.id !== record.id), merged];
}

/** A copy nothing can confirm any more: shown as not sent (`errors.failedToSend`). */
export const isUnsent = (m: LiveMessage, now: number) => m.id < 0 && age(m, now) >= MATCH_WINDOW_MS;

/** What may go into a stored window: never a copy that can no longer be confirmed. */
export const storable = (list: readonly LiveMessage[], now: number) => list.filter((m) => !isUnsent(m, now));
