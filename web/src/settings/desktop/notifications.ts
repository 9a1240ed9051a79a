// System notifications: when a live message raises one, its texts, the path it takes (the shell's
// own toasts, the shell's notification service, the browser's notifications) and the one click
// channel every source ends in (`tuvimo-notification-click`).
import { isAndroidShell, isInsideShell } from '../../shell/bridge/platform';
import { getEffectiveNotificationSettings, loadSettings } from '../../shell/core/settings';
import { formatTranslation, getTranslations } from '../../shell/i18n';
import { Channel, invoke } from '../../shell/native/core';
import { markupToPlainText } from '../../messaging/markup';
import { getChat } from '../../messaging/openChat';
import { attachmentLabel } from '../../messaging/records';
import { currentNotifyContext, seams, setViewedConversation, viewedConversation } from '../../messaging/seams';
import {
  consumePendingNotificationClickPayload,
  hasAndroidCallBridge,
  showAndroidMessageNotification,
  showFullScreenIncomingCallNotification,
} from '../../shell/mobile/androidBridge';
import { getApiUrl } from '../../shell/api/addresses';
import { getCurrentWindow } from '../../shell/native/window';
import { CallAudio } from '../../calls/callAudio';
import { setIncomingCallNotifier } from '../../calls/incomingCallNotifier';
import { isDesktopShellClient, setToastClickHandler, showCallToast, showMessageToast, type ToastClickPayload } from './toastClient';

export const NOTIFICATION_CLICK_EVENT = 'tuvimo-notification-click';
export const NOTIFICATION_FOCUS_EVENT = 'tuvimo:notification-focus';
export const BODY_LENGTH = 100;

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
// Focus and the conversation on screen

let focused = true;

/** The chat view records what it shows (null for both while covered or unmounted). */
export function setNotificationView(channelId: number | null, publicId: number | null): void {
  setViewedConversation(channelId, publicId);
}

export function isAppVisibleForNotifications(): boolean {
  const root = typeof document === 'undefined' ? null : document.documentElement;
  if (root?.classList.contains('android-call-pip')) return false;
  if (typeof document === 'undefined' || document.visibilityState === 'hidden') return false;
  return !!root?.classList.contains('android-app') || focused;
}

export function isNotificationForOpenConversation(payload: unknown): boolean {
  if (!payload || typeof payload !== 'object' || !isAppVisibleForNotifications()) return false;
  const p = payload as Record<string, unknown>;
  const viewed = viewedConversation();
  if (p.type === 'message') return viewed.channelId !== null && Number(p.channelId) === viewed.channelId;
  if (p.type === 'public') return viewed.publicId !== null && Number(p.publicId) === viewed.publicId;
  return false;
}

export function getNotificationViewedChannel(): number | null {
  return isAppVisibleForNotifications() ? viewedConversation().channelId : null;
}

function setFocused(value: boolean): void {
  focused = value;
  window.dispatchEvent(new Event(NOTIFICATION_FOCUS_EVENT));
}

// ---------------------------------------------------------------------------------------------
// The click channel

let listeners = 0;
let queued: unknown[] = [];

function focusWindow(): void {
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

// ---------------------------------------------------------------------------------------------
// Permission and set-up

export async function requestNotificationPermission(): Promise<boolean> {
  if (isInsideShell()) {
    try {
      if ((await invoke<unknown>('plugin:notification|is_permission_granted')) === true) return true;
      return (await invoke<unknown>('plugin:notification|request_permission')) === 'granted';
    } catch (error) {
      console.warn('[Notification] permission query failed:', error);
      return false;
    }
  }
  if (typeof Notification === 'undefined') return false;
  if (Notification.permission === 'granted') return true;
  if (Notification.permission === 'denied') return false;
  try {
    return (await Notification.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

let initialised = false;

export function initNotificationTracking(): void {
  if (initialised || typeof window === 'undefined') return;
  initialised = true;
  setIncomingCallNotifier(notifyIncomingCall, withdrawCallNotices);
  setToastClickHandler((payload) => {
    const normal = normalizeClickPayload(payload);
    if (normal) dispatchNotificationClick(normal);
  });
  if (isAndroidShell()) startAndroidClicks();
  if (isInsideShell()) {
    void startServiceClicks().then(() => ensureNotificationChannels()).then(() => requestNotificationPermission());
  } else {
    navigator.serviceWorker?.addEventListener?.('message', (e: MessageEvent) => {
      const data = e.data as { type?: unknown; payload?: unknown } | null;
      if (data?.type === 'tuvimo-notification-click') {
        const normal = normalizeClickPayload(data.payload);
        if (normal) dispatchNotificationClick(normal);
      }
    });
    readFragmentClick();
  }
  // The page's own focus and visibility follow the window in both cases.
  const evaluate = () => setFocused(document.visibilityState !== 'hidden' && document.hasFocus());
  document.addEventListener('visibilitychange', evaluate);
  window.addEventListener('focus', () => setFocused(true));
  window.addEventListener('blur', () => setFocused(false));
  evaluate();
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
function startAndroidClicks(): void {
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
async function startServiceClicks(): Promise<void> {
  try {
    await invoke('plugin:notification|register_action_types', {
      types: [{ id: OPEN_ACTION_TYPE, actions: [{ id: 'open', title: 'Открыть', foreground: true }] }],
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

// ---------------------------------------------------------------------------------------------
// Texts and delivery

export interface NotificationRequest {
  title: string;
  body: string;
  senderName?: string;
  clickPayload?: unknown;
  icon?: string;
  notificationType?: 'message' | 'mention';
  allowQuickReply?: boolean;
}

/** "<sender>: " and the first 100 UTF-16 units of the text, "..." after a longer one. */
export function messageBody(sender: string, text: string): string {
  return `${sender}: ${text.slice(0, BODY_LENGTH)}${text.length > BODY_LENGTH ? '...' : ''}`;
}

const STICKER_LINK = /https?:\/\/[^\s/?#]+\/api\/expressions\/sticker\/\d+\/image(?:\?\S*)?/gi;
const EMOJI_LINK = /https?:\/\/[^\s/?#]+\/api\/expressions\/emoji\/\d+\/image(?:\?\S*)?/gi;
const CUSTOM_EMOJI = /<a?:[A-Za-z0-9_~-]+:\d+>/g;

/** Custom emoji and sticker links as words. */
export function replaceExpressionTokens(text: string): string {
  const packs = getTranslations().emoji.packs;
  return text.replace(STICKER_LINK, packs.tabStickers).replace(EMOJI_LINK, packs.tabEmoji).replace(CUSTOM_EMOJI, packs.tabEmoji);
}

/** The shown text of a message: its plain text, else its attachments, else "New message". */
export function notificationText(content: string, fallback: string): string {
  const plain = replaceExpressionTokens(markupToPlainText(content)).trim();
  if (plain) return plain;
  if (content.trim()) return content.trim();
  return fallback || getTranslations().app.notificationNewMessage;
}

export const MESSAGES_CHANNEL = 'messages';
export const CALLS_CHANNEL = 'tuvimo_incoming_call';
const CHANNELS = [
  { id: MESSAGES_CHANNEL, name: 'Сообщения', description: 'Уведомления о новых сообщениях и упоминаниях' },
  { id: CALLS_CHANNEL, name: 'Звонки', description: 'Входящие голосовые и видеозвонки' },
];
// Importance High and visibility Public, as the plugin numbers them.
const IMPORTANCE_HIGH = 4;
const VISIBILITY_PUBLIC = 1;
let channelsReady = false;

/** The two channels, created where missing; a plugin without channels leaves the flag unset. */
export async function ensureNotificationChannels(): Promise<void> {
  if (channelsReady || !isInsideShell()) return;
  try {
    const listed = await invoke<unknown>('plugin:notification|list_channels');
    const have = new Set(Array.isArray(listed) ? listed.map((c) => (c && typeof c === 'object' ? (c as { id?: unknown }).id : null)) : []);
    for (const channel of CHANNELS) {
      if (have.has(channel.id)) continue;
      await invoke('plugin:notification|create_channel', {
        ...channel,
        importance: IMPORTANCE_HIGH,
        visibility: VISIBILITY_PUBLIC,
        vibration: true,
      });
    }
    channelsReady = true;
  } catch {
    // No channels here: notifications go out without a channel id.
  }
}

function sendThroughService(request: { title: string; body: string; icon?: string | null }, payload: unknown, channel: string): Promise<unknown> {
  const options: Record<string, unknown> = { title: request.title, body: request.body };
  if (request.icon) options.icon = request.icon;
  if (channelsReady) options.channelId = channel;
  if (payload) {
    options.actionTypeId = OPEN_ACTION_TYPE;
    options.extra = { tuvimoClick: JSON.stringify(payload) };
  }
  return invoke('plugin:notification|notify', { options });
}

/** The plain browser's permission gate: asks only while the answer is still open. */
async function browserPermitted(): Promise<boolean> {
  if (typeof Notification === 'undefined' || Notification.permission === 'denied') return false;
  if (Notification.permission === 'granted') return true;
  return (await Notification.requestPermission()) === 'granted';
}

// ---------------------------------------------------------------------------------------------
// Incoming-call notices in a browser: withdrawn when the ring stops, also when one shows only
// after that (a permission prompt can hold it past the end of the call).

const CALL_TAG = 'tuvimo-call';
const MESSAGE_TAG = 'tuvimo-msg';
/** Counts the ring's stops; a notice that finds it changed since it began is stale. */
let ringStops = 0;
const shownCallNotices = new Set<Notification>();

const isCallPayload = (payload: unknown) => !!payload && typeof payload === 'object' && (payload as { type?: unknown }).type === 'call';

/** The call notices a service-worker registration holds: its call tag, and call payloads under the message tag. */
async function closeRegistrationCallNotices(registration: ServiceWorkerRegistration): Promise<void> {
  for (const tag of [CALL_TAG, MESSAGE_TAG]) {
    const shown = await registration.getNotifications({ tag }).catch(() => [] as Notification[]);
    for (const notice of shown) if (tag === CALL_TAG || isCallPayload(notice.data)) notice.close();
  }
}

/** The ring stopped: every incoming-call notice of this page goes. */
export function withdrawCallNotices(): void {
  ringStops += 1;
  for (const notice of shownCallNotices) notice.close();
  shownCallNotices.clear();
  void navigator.serviceWorker
    ?.getRegistration?.()
    .then((registration) => (registration?.active ? closeRegistrationCallNotices(registration) : undefined))
    .catch(() => {});
}

/**
 * In a browser: the service worker's registration when it has one, else a page notification.
 * `stops` is the ring's stop count when the notice began: a call notice that finds it changed
 * goes at once.
 */
async function showInBrowser(
  title: string,
  body: string,
  icon: string,
  tag: string,
  payload: unknown,
  stillWanted: () => boolean,
  stops: number,
): Promise<void> {
  const call = isCallPayload(payload);
  const registration = await navigator.serviceWorker?.getRegistration?.().catch(() => undefined);
  if (registration?.active) {
    if (!stillWanted()) return;
    const options: NotificationOptions & { renotify?: boolean } = { body, icon, tag, renotify: true };
    if (payload) options.data = payload;
    await registration.showNotification(title, options);
    if (call && ringStops !== stops) await closeRegistrationCallNotices(registration);
    return;
  }
  if (!stillWanted()) return;
  const shown = new Notification(title, { body, icon });
  if (payload) {
    shown.onclick = () => {
      shown.close();
      shownCallNotices.delete(shown);
      const normal = normalizeClickPayload(payload);
      if (normal) dispatchNotificationClick(normal);
    };
  }
  if (!call) return;
  if (ringStops !== stops) shown.close();
  else shownCallNotices.add(shown);
}

/** Shows one notification on the path this client has; never throws. */
export async function showNotification(request: NotificationRequest): Promise<void> {
  const stops = ringStops;
  try {
    const payload = request.clickPayload ?? null;
    if (isNotificationForOpenConversation(payload)) return;
    const body = replaceExpressionTokens(request.body);
    if (seams().isDoNotDisturb()) return;
    const settings = loadSettings().notifications;
    if (settings.enabled === false) return;
    if (settings.onlyWhenMinimized === true && isAppVisibleForNotifications()) return;
    if (hasAndroidCallBridge() && payload && !isCallPayload(payload)) {
      const taken = showAndroidMessageNotification(payload, {
        title: request.senderName || request.title,
        notificationLabel: request.title,
        body,
        avatarUrl: request.icon || '',
        sourceApiBase: getApiUrl(),
        notificationType: request.notificationType || 'message',
      });
      // A host without the method still has the shell's notification service below.
      if (taken) return;
    }
    if (isInsideShell()) {
      if (!(await requestNotificationPermission())) return;
      await ensureNotificationChannels();
      if (isNotificationForOpenConversation(payload)) return;
      const p = payload as ToastClickPayload | null;
      if (isDesktopShellClient() && p?.type === 'message') {
        const shown = await showMessageToast({
          title: request.title,
          body,
          channelId: Number(p.channelId),
          messageId: typeof p.messageId === 'number' ? p.messageId : null,
          allowReply: request.allowQuickReply === true,
          clickPayload: p,
        });
        if (shown) return;
      }
      await sendThroughService({ ...request, body }, payload, MESSAGES_CHANNEL);
      return;
    }
    if (!(await browserPermitted())) return;
    await showInBrowser(request.title, body, request.icon || '/favicon.ico', MESSAGE_TAG, payload, () => !isNotificationForOpenConversation(payload), stops);
  } catch (error) {
    console.error('Failed to show notification:', error);
  }
}

/**
 * An incoming call the call flow accepted as new: a call toast with its two buttons inside the
 * desktop shell (whatever the permission), else the shell's notification service, the Android
 * host's full-screen notice or the browser's notification. Never throws.
 */
export async function notifyIncomingCall(name: string, type: string, callId: string | null, avatar: string | null, initiatorId: number): Promise<void> {
  const stops = ringStops;
  try {
    if (seams().isDoNotDisturb()) return;
    const t = getTranslations();
    const callType = type === 'group' ? 'group' : 'direct';
    const title = `Tuvimo — ${callType === 'direct' ? t.call.directCall : t.call.groupCall}`;
    const body = `📞 ${name}`;
    const payload: NotificationClickPayload = { type: 'call', action: 'open', initiatorId, initiatorName: name, callType };
    if (callId) payload.callId = callId;
    if (avatar) payload.initiatorAvatarUrl = avatar;
    if ((loadSettings().notifications as { callsEnabled?: unknown }).callsEnabled === false) return;
    if (hasAndroidCallBridge()) {
      showFullScreenIncomingCallNotification(name, callId || null, callType, initiatorId);
      return;
    }
    if (isInsideShell()) {
      const granted = await requestNotificationPermission();
      if (callId && (await showCallToast({ title, body, callId, clickPayload: payload }))) {
        // A ring that ended while the toast was on its way withdrew the call toasts before this one
        // showed: no call rings now, so every call toast left is stale.
        if (!(await CallAudio.isRinging())) await invoke('hide_toasts', { prefix: 'call-' }).catch(() => {});
        return;
      }
      if (!granted) return;
      await ensureNotificationChannels();
      await sendThroughService({ title, body, icon: avatar }, payload, CALLS_CHANNEL);
      return;
    }
    if (!(await browserPermitted())) return;
    await showInBrowser(title, body, avatar || '/favicon.ico', CALL_TAG, payload, () => true, stops);
  } catch (error) {
    console.error('Failed to send incoming call notification:', error);
  }
}

/** The chat view's notifier of a live message. */
export async function notifyForIncomingMessage(message: Record<string, unknown>): Promise<void> {
  const chat = getChat();
  const channelId = Number(message.channel_id);
  if (chat.userId === null || !Number.isSafeInteger(channelId) || message.user_id === chat.userId) return;
  const direct = chat.directs.find((d) => d.channelId === channelId);
  const payloadBase = { type: 'message' as const, channelId, messageId: Number(message.id) };
  if (isNotificationForOpenConversation(payloadBase)) return;
  const content = typeof message.content === 'string' ? message.content : '';
  const mentioned = seamsMentions(content);
  const known = chat.guildChannels.find((c) => c.id === channelId);
  const guildId = direct ? null : (known?.guild_id ?? currentNotifyContext().guildOf(channelId));
  const settings = getEffectiveNotificationSettings(guildId, channelId);
  if (!(settings.level === 'all' || (settings.level === 'mentions' && mentioned))) return;
  const sender =
    [message.display_name, message.username].map((v) => (typeof v === 'string' ? v.trim() : '')).find((v) => v) ||
    (typeof message.email === 'string' ? message.email : '') ||
    direct?.userName ||
    'User';
  const payload = { ...payloadBase, guildId, dmUserId: direct?.userId ?? null };
  const t = getTranslations();
  const title = known?.name ? formatTranslation(t.app.notificationNewMessageIn, { channel: known.name }) : t.app.notificationNewMessage;
  const fallback = attachmentLabel(message, (key) => lookup(t, key)) ?? '';
  await showNotification({
    title,
    body: messageBody(sender, notificationText(content, fallback)),
    senderName: sender,
    clickPayload: payload,
    icon: typeof message.avatar_url === 'string' ? message.avatar_url : undefined,
    notificationType: mentioned ? 'mention' : 'message',
    allowQuickReply: true,
  });
  if (!isNotificationForOpenConversation(payload) && !hasAndroidCallBridge() && settings.sound && !seams().isDoNotDisturb()) {
    seams().playUiSound(mentioned ? 'mention' : 'notification');
  }
  // Do-not-disturb keeps the taskbar still too.
  if (mentioned && isInsideShell() && !seams().isDoNotDisturb()) {
    try {
      await getCurrentWindow().requestUserAttention('informational');
    } catch {
      // A window that may not ask for attention still got its notification.
    }
  }
}

const seamsMentions = (content: string) => currentNotifyContext().mentionsMe(content);

function lookup(dict: unknown, key: string): string {
  let v: unknown = dict;
  for (const part of key.split('.')) v = v && typeof v === 'object' ? (v as Record<string, unknown>)[part] : undefined;
  return typeof v === 'string' ? v : key;
}

export function resetNotificationsForTests(): void {
  focused = true;
  listeners = 0;
  queued = [];
  initialised = false;
  channelsReady = false;
  ringStops = 0;
  shownCallNotices.clear();
  setIncomingCallNotifier(null);
}
