// System notifications of live messages, public posts and incoming calls: the tracking the chat
// view starts once (focus, the click sources, permission) and the notifiers that read what a
// notice needs, ask the policy (notificationPolicy) and hand it to a delivery path
// (notificationDelivery). Clicks come back through one channel (notificationClicks).
import { isAndroidShell, isInsideShell } from '../../shell/bridge/platform';
import { getEffectiveNotificationSettings } from '../../shell/core/settings';
import { getTranslations } from '../../shell/i18n';
import { getCurrentWindow } from '../../shell/native/window';
import { hasAndroidCallBridge } from '../../shell/mobile/androidBridge';
import { knownChannel, lookUpChannel } from '../../messaging/channelLookup';
import { getChat, guildOfChannel } from '../../messaging/openChat';
import { attachmentLabel } from '../../messaging/records';
import { currentNotifyContext, seams } from '../../messaging/seams';
import { setIncomingCallNotifier } from '../../calls/incomingCallNotifier';
import { channelOfTitle } from '../../communities/notifications/inboxModel';
import { subscriptionOf } from '../../communities/publics/publicStore';
import {
  dispatchNotificationClick,
  normalizeClickPayload,
  readFragmentClick,
  resetNotificationClicksForTests,
  startAndroidClicks,
  startServiceClicks,
  type NotificationClickPayload,
} from './notificationClicks';
import {
  ensureNotificationChannels,
  notifyIncomingCall,
  requestNotificationPermission,
  resetNotificationDeliveryForTests,
  showNotification,
  withdrawCallNotices,
} from './notificationDelivery';
import { messageBody, messageTitle, messageWanted, notificationText, publicPostWanted, soundWanted } from './notificationPolicy';
import { isNotificationForOpenConversation, resetNotificationViewForTests, setFocused } from './notificationView';
import { setToastClickHandler } from './toastClient';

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

/**
 * The guild and name of a live message's channel: from the loaded list, else what the session
 * learnt, else read from the server. A channel outside the loaded guild is never taken for a
 * direct chat (its guild's mute would not hold), and a guild channel's notice names its channel.
 */
async function channelOfMessage(channelId: number): Promise<{ guildId: number | null; name: string | null }> {
  const chat = getChat();
  if (chat.directs.some((d) => d.channelId === channelId)) return { guildId: null, name: null };
  const listed = chat.guildChannels.find((c) => c.id === channelId);
  let guildId = listed ? listed.guild_id : guildOfChannel(channelId);
  let name = listed?.name || knownChannel(channelId)?.name || null;
  if (guildId === undefined || (guildId !== null && !name)) {
    const facts = await lookUpChannel(channelId);
    if (facts) {
      guildId = facts.guildId;
      name = name ?? facts.name;
    }
  }
  return { guildId: guildId ?? null, name: guildId === null ? null : name };
}

/** The chat view's notifier of a live message. */
export async function notifyForIncomingMessage(message: Record<string, unknown>): Promise<void> {
  const chat = getChat();
  const channelId = Number(message.channel_id);
  if (chat.userId === null || !Number.isSafeInteger(channelId)) return;
  const payloadBase = { type: 'message' as const, channelId, messageId: Number(message.id) };
  const content = typeof message.content === 'string' ? message.content : '';
  const mentioned = currentNotifyContext().mentionsMe(content);
  const own = message.user_id === chat.userId;
  // Nothing of one's own or of the chat in view is worth a request for its channel.
  if (own || isNotificationForOpenConversation(payloadBase)) return;
  const channel = await channelOfMessage(channelId);
  const settings = getEffectiveNotificationSettings(channel.guildId, channelId);
  if (!messageWanted({ own, open: isNotificationForOpenConversation(payloadBase), level: settings.level, mentioned })) return;
  const direct = chat.directs.find((d) => d.channelId === channelId);
  const t = getTranslations();
  const sender =
    [message.display_name, message.username].map((v) => (typeof v === 'string' ? v.trim() : '')).find((v) => v) ||
    (typeof message.email === 'string' ? message.email : '') ||
    direct?.userName ||
    t.app.userFallback;
  const payload = { ...payloadBase, guildId: channel.guildId, dmUserId: direct?.userId ?? null };
  const fallback = attachmentLabel(message, (key) => lookup(t, key)) ?? '';
  await showNotification({
    title: messageTitle(channel.name),
    body: messageBody(sender, notificationText(content, fallback)),
    senderName: sender,
    clickPayload: payload,
    icon: typeof message.avatar_url === 'string' ? message.avatar_url : undefined,
    notificationType: mentioned ? 'mention' : 'message',
    allowQuickReply: true,
  });
  const doNotDisturb = seams().isDoNotDisturb();
  if (soundWanted({ open: isNotificationForOpenConversation(payload), androidCallBridge: hasAndroidCallBridge(), sound: settings.sound, doNotDisturb })) {
    seams().playUiSound(mentioned ? 'mention' : 'notification');
  }
  // Do-not-disturb keeps the taskbar still too.
  if (mentioned && isInsideShell() && !doNotDisturb) {
    try {
      await getCurrentWindow().requestUserAttention('informational');
    } catch {
      // A window that may not ask for attention still got its notification.
    }
  }
}

/**
 * A new post of a public the user follows (the server's inbox event): a notice titled with the
 * public's name in the interface language, whose click opens the public, and its sound.
 */
export async function notifyForPublicPost(data: { source_id: number; title: string; body: string }): Promise<void> {
  const payload: NotificationClickPayload = { type: 'public', publicId: data.source_id };
  if (isNotificationForOpenConversation(payload)) return;
  const subscription = await subscriptionOf(data.source_id);
  const wanted = publicPostWanted({
    notificationsEnabled: subscription?.notifications_enabled === true,
    title: data.title,
    body: data.body,
    open: isNotificationForOpenConversation(payload),
  });
  if (!wanted) return;
  await showNotification({ title: messageTitle(subscription?.title || channelOfTitle(data.title)), body: data.body, clickPayload: payload });
  const sound = getEffectiveNotificationSettings(null, null).sound;
  if (soundWanted({ open: isNotificationForOpenConversation(payload), androidCallBridge: hasAndroidCallBridge(), sound, doNotDisturb: seams().isDoNotDisturb() })) {
    seams().playUiSound('notification');
  }
}

function lookup(dict: unknown, key: string): string {
  let v: unknown = dict;
  for (const part of key.split('.')) v = v && typeof v === 'object' ? (v as Record<string, unknown>)[part] : undefined;
  return typeof v === 'string' ? v : key;
}

export function resetNotificationsForTests(): void {
  initialised = false;
  resetNotificationViewForTests();
  resetNotificationClicksForTests();
  resetNotificationDeliveryForTests();
  setIncomingCallNotifier(null);
}
