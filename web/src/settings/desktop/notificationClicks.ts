// The one click channel every notification source ends in (`tuvimo-notification-click`): the
// payloads it accepts from outside, the queue of clicks that came before a listener, and the
// sources themselves (the Android host, the shell's notification service, the address fragment).
import { Channel, invoke } from '../../shell/native/core';
import { consumePendingNotificationClickPayload } from '../../shell/mobile/androidBridge';
import { translate } from '../../shell/i18n';

export const NOTIFICATION_CLICK_EVENT = 'tuvimo-notification-click';

export type NotificationClickPayload =
  | { type: 'message'; channelId: number; messageId?: number; guildId: number | null; dmUserId: number | null }
  | { type: 'public'; publicId: number }
  | {
      type: 'call';
      callId?: string;
      initiatorId?: number;
      action?: 'open' | 'accept' | 'reject';
      initiatorName?: string;
      initiatorAvatarUrl?: string;
      callType: 'direct' | 'group';
    };

const toNumber = (v: unknown): number => (typeof v === 'number' ? v : Number(v));
const optionalNumber = (v: unknown): number | null => (v === undefined || v === null ? null : toNumber(v));

/** A payload from outside, checked field by field; null for anything that is not one. */
export function normalizeClickPayload(raw: unknown): NotificationClickPayload | null {
  if (!raw || typeof raw !== 'object') return null;
  const p = raw as Record<string, unknown>;
  if (p.type === 'message') {
    const channelId = toNumber(p.channelId);
    if (!Number.isFinite(channelId)) return null;
    const out: NotificationClickPayload = { type: 'message', channelId, guildId: optionalNumber(p.guildId), dmUserId: optionalNumber(p.dmUserId) };
    if (p.messageId !== undefined) out.messageId = toNumber(p.messageId);
    return out;
  }
  if (p.type === 'public') {
    const publicId = toNumber(p.publicId);
    return Number.isFinite(publicId) ? { type: 'public', publicId } : null;
  }
  if (p.type === 'call') {
    const out: NotificationClickPayload = { type: 'call', callType: p.callType === 'group' ? 'group' : 'direct' };
    if (typeof p.callId === 'string') out.callId = p.callId;
    if (p.initiatorId !== undefined && p.initiatorId !== null) out.initiatorId = toNumber(p.initiatorId);
    if (p.action === 'open' || p.action === 'accept' || p.action === 'reject') out.action = p.action;
    if (typeof p.initiatorName === 'string') out.initiatorName = p.initiatorName;
    if (typeof p.initiatorAvatarUrl === 'string') out.initiatorAvatarUrl = p.initiatorAvatarUrl;
    return out;
  }
  return null;
}

// ---------------------------------------------------------------------------------------------
// The click channel

let listeners = 0;
let queued: unknown[] = [];

export function focusWindow(): void {
  try {
    window.focus();
  } catch {
    // A window that cannot take focus still gets the click.
  }
}

export function dispatchNotificationClick(payload: unknown): void {
  focusWindow();
  if (listeners === 0) {
    queued.push(payload);
    return;
  }
  try {
    window.dispatchEvent(new CustomEvent(NOTIFICATION_CLICK_EVENT, { detail: payload }));
  } catch (error) {
    console.error('Notification click dispatch:', error);
  }
}

export function onNotificationClick(handler: (payload: unknown) => void): () => void {
  listeners += 1;
  const listener = (e: Event) => {
    const detail = (e as CustomEvent).detail;
    const normal = normalizeClickPayload(detail);
    if (normal) handler(normal);
    else if (detail && typeof detail === 'object' && 'type' in detail) handler(detail);
  };
  window.addEventListener(NOTIFICATION_CLICK_EVENT, listener);
  if (queued.length > 0) {
    const replay = queued;
    queued = [];
    queueMicrotask(() => {
      for (const payload of replay) {
        const normal = normalizeClickPayload(payload);
        if (normal) handler(normal);
      }
    });
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    listeners = Math.max(0, listeners - 1);
    window.removeEventListener(NOTIFICATION_CLICK_EVENT, listener);
  };
}

export const ANDROID_CLICK_EVENT = 'tuvimo:android-notification-click';
export const ANDROID_RESUME_EVENT = 'tuvimo:android-resume';
const ANDROID_CLICK_RETRY_MS = 500;
const ANDROID_CLICK_RETRIES = 10;

/** Takes the Android host's pending click, if any, into the click channel; answers whether there was one. */
function consumeAndroidClick(): boolean {
  const text = consumePendingNotificationClickPayload();
  if (!text) return false;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return false;
  }
  const normal = normalizeClickPayload(parsed);
  if (normal) dispatchNotificationClick(normal);
  return true;
}

/**
 * The Android host's notification clicks: taken when it says so (a click, a resume), and at start
 * (a click that launched the app may be handed over a little later: tried every 500 ms, 10 times).
 */
export function startAndroidClicks(): void {
  const take = () => void consumeAndroidClick();
  window.addEventListener(ANDROID_CLICK_EVENT, take);
  window.addEventListener(ANDROID_RESUME_EVENT, take);
  if (consumeAndroidClick()) return;
  let tries = 0;
  const timer = setInterval(() => {
    tries += 1;
    if (consumeAndroidClick() || tries >= ANDROID_CLICK_RETRIES) clearInterval(timer);
  }, ANDROID_CLICK_RETRY_MS);
}

export const OPEN_ACTION_TYPE = 'tuvimo-open';

/** The clicked notification of an `actionPerformed` message: the message itself or its `notification`. */
function clickOfAction(message: unknown): unknown {
  if (!message || typeof message !== 'object') return null;
  const m = message as { notification?: unknown; extra?: unknown };
  const notification = m.notification && typeof m.notification === 'object' ? (m.notification as { extra?: unknown }) : m;
  const extra = notification.extra && typeof notification.extra === 'object' ? (notification.extra as { tuvimoClick?: unknown }) : null;
  if (typeof extra?.tuvimoClick !== 'string') return null;
  try {
    return JSON.parse(extra.tuvimoClick);
  } catch {
    return null;
  }
}

/** The service's clickable notifications: the open action's type, and its clicks as notification clicks. */
export async function startServiceClicks(): Promise<void> {
  try {
    await invoke('plugin:notification|register_action_types', {
      types: [{ id: OPEN_ACTION_TYPE, actions: [{ id: 'open', title: translate().common.open, foreground: true }] }],
    });
  } catch {
    // Without action types the notifications go out without their click.
  }
  const channel = new Channel<unknown>((message) => {
    const click = clickOfAction(message);
    const normal = click === null ? null : normalizeClickPayload(click);
    if (normal) dispatchNotificationClick(normal);
    else focusWindow();
  });
  try {
    await invoke('plugin:notification|register_listener', { event: 'actionPerformed', handler: channel });
  } catch {
    channel.close();
  }
}

/**
 * `#notif=<payload>`: outside input (any link can carry it). The fragment is cleared first; a call
 * payload from it can only open the call, never accept or reject it.
 */
export function readFragmentClick(): void {
  const hash = window.location.hash;
  if (!hash.startsWith('#notif=')) return;
  window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
  let parsed: unknown;
  try {
    parsed = JSON.parse(decodeURIComponent(hash.slice('#notif='.length)));
  } catch {
    return;
  }
  const normal = normalizeClickPayload(parsed);
  if (!normal) return;
  const payload = normal.type === 'call' ? { ...normal, action: 'open' as const } : normal;
  queueMicrotask(() => dispatchNotificationClick(payload));
}

export function resetNotificationClicksForTests(): void {
  listeners = 0;
  queued = [];
}
