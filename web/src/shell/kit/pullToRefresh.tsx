// Pull-to-refresh of the mobile lists: pulling a list that is scrolled to its top down by more
// than about 100 px starts the refresh.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useBootTranslation } from '../i18n';
import { Icon } from './Icon';

export const PULL_MAX_PX = 90;
export const PULL_TRIGGER_PX = 55;
export const PULL_FACTOR = 0.55;
const START_SLOP_PX = 10;
const IGNORED_TARGETS = 'input, textarea, [contenteditable="true"], [contenteditable=""], input[type="range"], [role="slider"], .chat-folder-scroll';

/** The published distance of a downward move of `dy` px. */
export function pullDistance(dy: number): number {
  return Math.min(PULL_MAX_PX, Math.max(0, dy) * PULL_FACTOR);
}

export function usePullToRefresh(
  element: RefObject<HTMLElement | null>,
  enabled: boolean,
  refresh: (() => Promise<unknown>) | null | undefined,
): { distance: number; refreshing: boolean } {
  const [distance, setDistance] = useState(0);
  const [refreshing, setRefreshing] = useState(false);
  const state = useRef({ refreshing: false, refresh });
  state.current.refresh = refresh;

  useEffect(() => {
    const el = element.current;
    if (!enabled || !refresh || !el) return;
    let pull: { x: number; y: number; active: boolean; distance: number } | null = null;

    const onStart = (event: TouchEvent) => {
      pull = null;
      if (state.current.refreshing || event.touches.length !== 1 || el.scrollTop > 1) return;
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest(IGNORED_TARGETS)) return;
      const touch = event.touches[0];
      pull = { x: touch.clientX, y: touch.clientY, active: false, distance: 0 };
    };
    const onMove = (event: TouchEvent) => {
      if (!pull || event.touches.length !== 1) return;
      const touch = event.touches[0];
      const dy = touch.clientY - pull.y;
      const dx = Math.abs(touch.clientX - pull.x);
      if (!pull.active) {
        if (dy < -START_SLOP_PX || (dx > START_SLOP_PX && dx > Math.abs(dy))) {
          pull = null;
          return;
        }
        if (dy < START_SLOP_PX || dy < dx * 1.3 || el.scrollTop > 1) return;
        pull.active = true;
      }
      pull.distance = pullDistance(dy);
      if (event.cancelable) event.preventDefault();
      setDistance(pull.distance);
    };
    const onEnd = () => {
      const ended = pull;
      pull = null;
      if (!ended?.active) return;
      setDistance(0);
      if (ended.distance < PULL_TRIGGER_PX || state.current.refreshing) return;
      const run = state.current.refresh;
      if (!run) return;
      state.current.refreshing = true;
      setRefreshing(true);
      Promise.resolve()
        .then(run)
        .catch(() => undefined)
        .then(() => {
          state.current.refreshing = false;
          setRefreshing(false);
        });
    };
    const onCancel = () => {
      if (pull?.active) setDistance(0);
      pull = null;
    };
    el.addEventListener('touchstart', onStart, { passive: true });
    el.addEventListener('touchmove', onMove, { passive: false });
    el.addEventListener('touchend', onEnd);
    el.addEventListener('touchcancel', onCancel);
    return () => {
      el.removeEventListener('touchstart', onStart);
      el.removeEventListener('touchmove', onMove);
      el.removeEventListener('touchend', onEnd);
      el.removeEventListener('touchcancel', onCancel);
    };
  }, [element, enabled, refresh]);

  return { distance, refreshing };
}

export function PullRefreshIndicator({ distance, refreshing, top = 0 }: { distance: number; refreshing: boolean; top?: number }) {
  const { t } = useBootTranslation();
  if (distance <= 0 && !refreshing) return null;
  const shift = refreshing ? 10 : Math.max(0, distance - 32);
  return (
    <div
      className="android-pull-refresh"
      role="status"
      aria-label={t['errors.syncing']}
      style={{ top, transform: `translate(-50%, ${shift}px)` }}
    >
      <Icon name="refresh" className={refreshing ? 'android-pull-refresh-spin' : undefined} size={20} />
    </div>
  );
}
