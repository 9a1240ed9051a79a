import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { Icon, isDesktopShell, useBootText, useDisableTransparency } from '../deps';
import './connection.css';

export type ConnectionToastKind = 'offline' | 'restored' | 'syncing' | 'error';

export interface ConnectionStatusToastProps {
  isOffline: boolean;
  isSyncing?: boolean;
  error?: string | null;
  onRetry?: () => void;
}

const RESTORED_MS = 3000;
const LEAVE_MS = 180;
const SCROLL_AREAS = '.chat-messages-scroll-area, .public-messages-scroll-area';

function firstVisibleScrollArea(): HTMLElement | null {
  for (const element of Array.from(document.querySelectorAll<HTMLElement>(SCROLL_AREAS))) {
    const rect = element.getBoundingClientRect();
    if (rect.width > 0 && rect.height > 0) return element;
  }
  return null;
}

/** Keeps the syncing spinner over the message list in wide windows. */
function useSpinnerPlace(active: boolean): CSSProperties | null | undefined {
  const [place, setPlace] = useState<CSSProperties | null | undefined>(undefined);
  useLayoutEffect(() => {
    if (!active) return;
    let observed: HTMLElement | null = null;
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => update());
    function update() {
      if (window.innerWidth < 768) {
        setPlace(undefined); // the style sheet places it
        return;
      }
      const area = firstVisibleScrollArea();
      if (area !== observed) {
        if (observed) resize?.unobserve(observed);
        if (area) resize?.observe(area);
        observed = area;
      }
      if (!area) {
        setPlace(null);
        return;
      }
      const rect = area.getBoundingClientRect();
      setPlace({ left: rect.left + rect.width / 2 - 16, top: rect.top + 10 });
    }
    update();
    const mutations = typeof MutationObserver === 'undefined' ? null : new MutationObserver(() => update());
    mutations?.observe(document.body, { childList: true, subtree: true });
    window.addEventListener('resize', update);
    return () => {
      resize?.disconnect();
      mutations?.disconnect();
      window.removeEventListener('resize', update);
    };
  }, [active]);
  return place;
}

export function ConnectionStatusToast({ isOffline, isSyncing = false, error = null, onRetry }: ConnectionStatusToastProps) {
  const t = useBootText();
  const opaque = useDisableTransparency();
  const [restored, setRestored] = useState(false);
  const wasOffline = useRef(isOffline);

  useEffect(() => {
    if (isOffline) {
      wasOffline.current = true;
      setRestored(false);
      return;
    }
    if (!wasOffline.current) return;
    wasOffline.current = false;
    setRestored(true);
    const timer = setTimeout(() => setRestored(false), RESTORED_MS);
    return () => clearTimeout(timer);
  }, [isOffline]);

  const kind: ConnectionToastKind | null = isOffline
    ? 'offline'
    : restored
      ? 'restored'
      : isSyncing
        ? 'syncing'
        : error
          ? 'error'
          : null;

  const [shown, setShown] = useState<ConnectionToastKind | null>(kind);
  const [leaving, setLeaving] = useState(false);
  useEffect(() => {
    if (kind) {
      setShown(kind);
      setLeaving(false);
      return;
    }
    setLeaving(true);
    const timer = setTimeout(() => {
      setShown(null);
      setLeaving(false);
    }, LEAVE_MS);
    return () => clearTimeout(timer);
  }, [kind]);

  const spinnerPlace = useSpinnerPlace(shown === 'syncing');
  if (!shown) return null;
  const leave = leaving ? ' connection-status-leave' : '';
  const titlebar = isDesktopShell() ? ' has-desktop-titlebar' : '';

  if (shown === 'syncing') {
    if (spinnerPlace === null) return null;
    const label = t('errors.syncing');
    return (
      <div
        className={`connection-status-toast connection-status-syncing ${opaque ? 'is-opaque' : 'is-translucent'}${titlebar}${leave}`}
        role="status"
        aria-live="polite"
        aria-label={label}
        title={label}
        style={spinnerPlace}
      >
        <Icon name="refresh" className="connection-sync-spinner" />
      </div>
    );
  }

  const text =
    shown === 'offline' ? t('errors.offline') : shown === 'restored' ? t('errors.connectionRestored') : t('errors.syncError');
  return (
    <div className={`connection-status-toast connection-status-${shown}${titlebar}${leave}`} role="status" aria-live="polite">
      <Icon name={shown === 'restored' ? 'check' : 'phone-cross'} className="connection-status-icon" />
      <span className="connection-status-lines">
        <span>{text}</span>
        {shown === 'offline' && <span className="connection-status-hint">{t('errors.offlineCachedHint')}</span>}
      </span>
      {shown === 'error' && onRetry && (
        <button type="button" className="connection-status-retry" onClick={onRetry}>
          {t('errors.retry')}
        </button>
      )}
    </div>
  );
}
