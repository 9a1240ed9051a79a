// In-app toasts: short outcomes in the top right corner, below the desktop title bar.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { isDesktopShell, SAFE_TOP } from '../bridge/platform';
import { useTranslation } from '../i18n';
import { Icon } from '../kit/Icon';

export type ToastType = 'success' | 'warning' | 'error' | 'neutral' | 'info' | string;

export interface ToastInput {
  type: ToastType;
  title: string;
  message?: string;
  /** ms; default 5000; 0 or less keeps it until closed. */
  duration?: number;
  onClick?: () => void;
  dismissAction?: { label: string; onClick: () => void };
}

export interface Toast extends ToastInput {
  id: string;
}

export const DEFAULT_TOAST_MS = 5000;
const ENTER_DELAY_MS = 10;
const LEAVE_MS = 300;

// Decided once: the title bar is there for the life of the page or never.
const STACK_TOP = isDesktopShell() ? `calc(32px + ${SAFE_TOP} + 16px)` : `calc(${SAFE_TOP} + 16px)`;

export function newToastId(): string {
  return `toast-${Date.now()}-${Math.random()}`;
}

const ICON_OF: Record<string, string> = { success: 'check', warning: 'warning', error: 'error' };

export function toastLook(type: ToastType): { icon: string; kind: 'success' | 'warning' | 'error' | 'info' | 'neutral' } {
  if (type === 'success' || type === 'warning' || type === 'error') return { icon: ICON_OF[type], kind: type };
  if (type === 'neutral') return { icon: 'info', kind: 'neutral' };
  return { icon: 'info', kind: 'info' };
}

export function ToastItem({ toast, onClose }: { toast: Toast; onClose: (id: string) => void }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  const leaving = useRef(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const leave = useRef((id: string) => {
    if (leaving.current) return;
    leaving.current = true;
    setShown(false);
    window.setTimeout(() => closeRef.current(id), LEAVE_MS);
  }).current;

  useEffect(() => {
    const enter = window.setTimeout(() => setShown(true), ENTER_DELAY_MS);
    const duration = toast.duration ?? DEFAULT_TOAST_MS;
    const expire = duration > 0 ? window.setTimeout(() => leave(toast.id), duration) : null;
    return () => {
      window.clearTimeout(enter);
      if (expire !== null) window.clearTimeout(expire);
    };
  }, [toast.id, toast.duration, leave]);

  const { icon, kind } = toastLook(toast.type);
  const closeLabel = t.common?.close ?? 'Close';
  return (
    <div
      className={`app-toast app-toast--${kind}${shown ? ' is-shown' : ''}`}
      role={kind === 'error' || kind === 'warning' ? 'alert' : 'status'}
      onClick={() => toast.onClick?.()}
    >
      <Icon name={icon} className="app-toast__icon" size={20} color="currentColor" />
      <div className="app-toast__text">
        <div className="app-toast__title">{toast.title}</div>
        {toast.message && <div className="app-toast__message">{toast.message}</div>}
        {toast.dismissAction && (
          <button
            type="button"
            className="app-toast__action"
            onClick={(event) => {
              event.stopPropagation();
              toast.dismissAction?.onClick();
              closeRef.current(toast.id);
            }}
          >
            {toast.dismissAction.label}
          </button>
        )}
      </div>
      <button
        type="button"
        className="app-toast__close"
        aria-label={closeLabel}
        title={closeLabel}
        onClick={(event) => {
          event.stopPropagation();
          leave(toast.id);
        }}
      >
        <Icon name="close" size={14} color="currentColor" />
      </button>
    </div>
  );
}

export function ToastStack({ toasts, onClose }: { toasts: Toast[]; onClose: (id: string) => void }) {
  if (toasts.length === 0) return null;
  return createPortal(
    <div className="app-toast-stack" style={{ top: STACK_TOP }}>
      {toasts.map((toast) => (
        <ToastItem key={toast.id} toast={toast} onClose={onClose} />
      ))}
    </div>,
    document.body,
  );
}
