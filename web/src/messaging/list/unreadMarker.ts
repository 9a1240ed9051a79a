// The first-unread marker of the list: once any part of it has been in view for a while, or at
// once when the viewer starts typing, it fades out and the chat view hears that it was seen.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

export const UNREAD_FADE_MS = 400;

export interface UnreadMarker {
  /** The message the marker stands before, or null when it is gone. */
  firstUnread: number | null;
  /** The marker's id after it faded out (it is not drawn again for that message). */
  unreadGone: number | null;
  fading: boolean;
  /** The marker's element. */
  observeUnread: (node: HTMLDivElement | null) => void;
}

export function useUnreadMarker(options: {
  firstUnreadMessageId: number | null | undefined;
  dismissAfterMs: number | undefined;
  userStartedTyping: boolean | undefined;
  onViewed: (id: number) => void;
  scrollRef: RefObject<HTMLDivElement | null>;
}): UnreadMarker {
  const { onViewed, scrollRef } = options;
  const [unreadGone, setUnreadGone] = useState<number | null>(null);
  const unreadRef = useRef<HTMLDivElement | null>(null);
  const firstUnread = options.firstUnreadMessageId ?? null;
  const dismissAfter = options.dismissAfterMs ?? 2500;
  const [fading, setFading] = useState(false);
  const dismiss = useCallback(() => {
    if (firstUnread === null) return;
    setFading(true);
    setTimeout(() => {
      setUnreadGone(firstUnread);
      setFading(false);
      onViewed(firstUnread);
    }, UNREAD_FADE_MS);
  }, [firstUnread, onViewed]);
  useEffect(() => {
    if (options.userStartedTyping) dismiss();
  }, [options.userStartedTyping, dismiss]);
  const observeUnread = useCallback((node: HTMLDivElement | null) => {
    unreadRef.current = node;
  }, []);
  useEffect(() => {
    const node = unreadRef.current;
    const root = scrollRef.current;
    if (!node || !root || typeof IntersectionObserver === 'undefined') return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const io = new IntersectionObserver(
      ([entry]) => {
        if (entry?.isIntersecting) timer ??= setTimeout(dismiss, dismissAfter);
        else if (timer) {
          clearTimeout(timer);
          timer = null;
        }
      },
      { root },
    );
    io.observe(node);
    return () => {
      io.disconnect();
      if (timer) clearTimeout(timer);
    };
  });
  return { firstUnread, unreadGone, fading, observeUnread };
}
