// The chat view's notification centre: the inbox count of the bell and the in-app toast list.
import { useCallback, useEffect, useState } from 'react';
import { getInboxUnread, incrementInboxUnread, refreshInboxUnread, subscribeInboxUnread } from './inboxUnread';
import { newToastId, type Toast, type ToastInput } from './toasts';

export const INBOX_REFRESH_MS = 30_000;

// The shown centre's toast list, for layers that report outcomes from outside React.
let toastSink: ((toast: ToastInput) => unknown) | null = null;

/** Shows an in-app toast in the signed-in view; nothing while none is shown. */
export function showAppToast(toast: ToastInput): void {
  toastSink?.(toast);
}

export function useNotificationCenter() {
  const [unreadCount, setUnreadCount] = useState(getInboxUnread);
  const [toasts, setToasts] = useState<Toast[]>([]);

  useEffect(() => {
    const unsubscribe = subscribeInboxUnread(setUnreadCount);
    setUnreadCount(getInboxUnread());
    void refreshInboxUnread();
    const timer = window.setInterval(() => void refreshInboxUnread(), INBOX_REFRESH_MS);
    const onFocus = () => void refreshInboxUnread();
    const onVisible = () => {
      if (document.visibilityState === 'visible') void refreshInboxUnread();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      unsubscribe();
      window.clearInterval(timer);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);

  const showToast = useCallback((toast: ToastInput) => {
    const id = newToastId();
    setToasts((list) => [...list, { ...toast, id }]);
    return id;
  }, []);
  useEffect(() => {
    toastSink = showToast;
    return () => {
      if (toastSink === showToast) toastSink = null;
    };
  }, [showToast]);
  const closeToast = useCallback((id: string) => setToasts((list) => list.filter((t) => t.id !== id)), []);
  const loadUnreadCount = useCallback(() => refreshInboxUnread(), []);
  const incrementUnreadCount = useCallback(() => incrementInboxUnread(), []);

  return { unreadCount, toasts, closeToast, showToast, loadUnreadCount, incrementUnreadCount };
}
