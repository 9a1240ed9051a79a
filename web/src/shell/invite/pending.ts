// The records the signed-out pages park in session storage for the signed-in client.

import { PENDING_INVITE_CODE_KEY, PENDING_SLUG_KEY } from '../api/sessionStart';
import { sessionSet } from '../core/storage';
import { PENDING_SHARED_CHANNEL_KEY, SHARED_CHANNEL_EVENT, readPendingSharedChannel, shareLinkKey, type ShareLink } from '../links/shareLinks';

export { PENDING_INVITE_CODE_KEY, PENDING_SLUG_KEY, PENDING_SHARED_CHANNEL_KEY };

/** The route parameter as the page uses it: percent-decoded, trailing "/" removed, trimmed. */
export function decodeRouteParameter(raw: string | undefined): string {
  if (!raw) return '';
  let decoded: string;
  try {
    decoded = decodeURIComponent(raw);
  } catch {
    decoded = raw;
  }
  return decoded.replace(/\/+$/, '').trim();
}

function isPositiveSafeInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}

/** The pending shared channel, when it belongs to this page ("code" for invites, "slug" for previews). */
export function pendingSharedChannelFor(type: 'code' | 'slug', parameter: string): ShareLink | null {
  const pending = readPendingSharedChannel();
  if (!pending || pending.type !== type || !isPositiveSafeInteger(pending.channelId)) return null;
  return shareLinkKey(pending) === parameter ? pending : null;
}

/** Adds the guild and its host to the page's pending shared channel, for that host's client. */
export function stampPendingSharedChannel(type: 'code' | 'slug', parameter: string, guildId: number | string, apiBase: string): void {
  const pending = pendingSharedChannelFor(type, parameter);
  if (!pending) return;
  sessionSet(PENDING_SHARED_CHANNEL_KEY, JSON.stringify({ ...pending, guildId: Number(guildId), apiBase: apiBase.replace(/\/+$/, '') }));
  window.dispatchEvent(new Event(SHARED_CHANNEL_EVENT));
}

export function parkInviteCode(code: string): void {
  sessionSet(PENDING_INVITE_CODE_KEY, code);
}

export function parkSlug(record: { slug: string; type: string; id: number | string; action: 'join' | 'subscribe' | 'open' }): void {
  sessionSet(PENDING_SLUG_KEY, JSON.stringify(record));
}
