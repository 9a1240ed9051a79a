// What the notifications know of the screen: whether the client's window is visible and focused,
// and which conversation the chat view shows (a notice for it would only repeat what is in view).
import { setViewedConversation, viewedConversation } from '../../messaging/seams';

export const NOTIFICATION_FOCUS_EVENT = 'tuvimo:notification-focus';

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

export function setFocused(value: boolean): void {
  focused = value;
  window.dispatchEvent(new Event(NOTIFICATION_FOCUS_EVENT));
}

export function resetNotificationViewForTests(): void {
  focused = true;
}
