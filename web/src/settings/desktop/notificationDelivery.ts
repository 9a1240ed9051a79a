// The paths a notification takes: the Android host's bridge, the shell's own toasts, the shell's
// notification service, or the browser's notifications (a service worker's registration or a page
// notification); the permission each path needs, and the incoming-call notices of a browser,
// withdrawn when the ring stops.
import { isInsideShell } from '../../shell/bridge/platform';
import { loadSettings } from '../../shell/core/settings';
import { getTranslations } from '../../shell/i18n';
import { invoke } from '../../shell/native/core';
import { seams } from '../../messaging/seams';
import { hasAndroidCallBridge, showAndroidMessageNotification, showFullScreenIncomingCallNotification } from '../../shell/mobile/androidBridge';
import { getApiUrl } from '../../shell/api/addresses';
import { CallAudio } from '../../calls/callAudio';
import { dispatchNotificationClick, normalizeClickPayload, OPEN_ACTION_TYPE, type NotificationClickPayload } from './notificationClicks';
import { deliveryAllowed, replaceExpressionTokens } from './notificationPolicy';
import { isAppVisibleForNotifications, isNotificationForOpenConversation } from './notificationView';
import { isDesktopShellClient, showCallToast, showMessageToast, type ToastClickPayload } from './toastClient';

export interface NotificationRequest {
  title: string;
  body: string;
  senderName?: string;
  clickPayload?: unknown;
  icon?: string;
  notificationType?: 'message' | 'mention';
  allowQuickReply?: boolean;
}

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

export const MESSAGES_CHANNEL = 'messages';
export const CALLS_CHANNEL = 'tuvimo_incoming_call';
// Android keeps a channel's name as it was created: it is written in the interface language of then.
const channels = () => {
  const t = getTranslations().desktop;
  return [
    { id: MESSAGES_CHANNEL, name: t.channelMessages, description: t.channelMessagesDescription },
    { id: CALLS_CHANNEL, name: t.channelCalls, description: t.channelCallsDescription },
  ];
};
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
    for (const channel of channels()) {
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
    const body = replaceExpressionTokens(request.body);
    const settings = loadSettings().notifications;
    const gate = {
      open: isNotificationForOpenConversation(payload),
      doNotDisturb: seams().isDoNotDisturb(),
      enabled: settings.enabled !== false,
      onlyWhenMinimized: settings.onlyWhenMinimized === true,
      visible: isAppVisibleForNotifications(),
    };
    if (!deliveryAllowed(gate)) return;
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

export function resetNotificationDeliveryForTests(): void {
  channelsReady = false;
  ringStops = 0;
  shownCallNotices.clear();
}
