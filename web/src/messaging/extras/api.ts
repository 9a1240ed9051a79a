// The requests behind polls and pins. Pins are read for a channel (direct and group chats too)
// or a public; a server without personal pins answers 404, 405 or 501 to their list.
import { ApiError, apiRequest } from '../../shell/api/requestCore';
import { readPoll, readMessage, type MessageRecord, type Poll } from '../records';

type Json = Record<string, unknown>;
const seg = (id: number | string) => encodeURIComponent(String(id));

export interface PollDraft {
  question: string;
  options: string[];
  multiple: boolean;
}

export const pollApi = {
  createPoll: (channelId: number, poll: PollDraft) =>
    apiRequest<Json>(`/api/channels/${seg(channelId)}/polls`, { method: 'POST', body: JSON.stringify(poll) }).then((a) => readMessage(a?.message)),
  getPoll: (messageId: number, signal?: AbortSignal) => apiRequest<Json>(`/api/messages/${seg(messageId)}/poll`, { signal }).then(pollOf),
  votePoll: (messageId: number, optionIds: number[]) =>
    apiRequest<Json>(`/api/messages/${seg(messageId)}/poll/vote`, { method: 'PUT', body: JSON.stringify({ option_ids: optionIds }) }).then(pollOf),
  closePoll: (messageId: number) => apiRequest<Json>(`/api/messages/${seg(messageId)}/poll/close`, { method: 'POST', body: '{}' }).then(pollOf),
};

/** The poll state of an answer; an answer without a readable one is a failure. */
function pollOf(answer: Json | null | undefined): Poll {
  const poll = readPoll(answer?.poll);
  if (!poll || !Array.isArray(poll.counts) || typeof poll.total_voters !== 'number' || !Array.isArray(poll.selected)) throw new Error('');
  return poll;
}

export type PinScope = 'shared' | 'personal';
export type PinKind = 'channel' | 'public';

export interface Pin extends MessageRecord {
  pinned_at: string;
  scope: PinScope;
}

export interface PinList {
  pins: Pin[];
  personal_supported: boolean;
}

const base = (kind: PinKind, id: number) => `/api/${kind === 'public' ? 'publics' : 'channels'}/${seg(id)}`;

function readPins(answer: unknown, scope: PinScope): Pin[] {
  const rows = (answer as Json | null)?.pins;
  if (!Array.isArray(rows)) throw new Error('');
  const pins: Pin[] = [];
  for (const row of rows) {
    const m = readMessage(row);
    const at = (row as Json | null)?.pinned_at;
    if (m && typeof at === 'string') pins.push({ ...m, pinned_at: at, scope });
  }
  return pins;
}

/** Newest pin first; then the higher message id; then shared before personal. */
export function comparePins(a: Pin, b: Pin): number {
  const ta = Date.parse(a.pinned_at);
  const tb = Date.parse(b.pinned_at);
  const x = Number.isFinite(ta) ? ta : 0;
  const y = Number.isFinite(tb) ? tb : 0;
  if (x !== y) return y - x;
  if (a.id !== b.id) return b.id - a.id;
  return a.scope === b.scope ? 0 : a.scope === 'shared' ? -1 : 1;
}

const UNSUPPORTED = new Set([404, 405, 501]);

export async function getMessagePins(kind: PinKind, id: number): Promise<PinList> {
  const [shared, personal] = await Promise.allSettled([apiRequest(`${base(kind, id)}/pins`), apiRequest(`${base(kind, id)}/personal-pins`)]);
  if (shared.status === 'rejected') throw shared.reason;
  const pins = readPins(shared.value, 'shared');
  let supported = true;
  if (personal.status === 'rejected') {
    const status = personal.reason instanceof ApiError ? personal.reason.status : undefined;
    if (status === undefined || !UNSUPPORTED.has(status)) throw personal.reason;
    supported = false;
  } else pins.push(...readPins(personal.value, 'personal'));
  return { pins: pins.sort(comparePins), personal_supported: supported };
}

export const setMessagePin = (kind: PinKind, id: number, messageId: number, pinned: boolean, scope: PinScope) =>
  apiRequest(`${base(kind, id)}/${scope === 'personal' ? 'personal-pins' : 'pins'}/${seg(messageId)}`, { method: 'PUT', body: JSON.stringify({ pinned }) });

/** A pin's identity: re-pinning a message makes a new one. */
export const pinIdentity = (pin: Pick<Pin, 'scope' | 'id' | 'pinned_at'>) => JSON.stringify([pin.scope ?? 'shared', pin.id, pin.pinned_at]);
