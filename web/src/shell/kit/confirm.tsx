// The confirm dialog, usable as a component or as a function (`appConfirm`), and the hook that
// keeps a closing dialog on screen for its exit animation.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { isAndroidShell } from '../bridge/platform';
import { translate } from '../i18n';
import { DialogFooter, DialogOverlay, DialogSurface, cancelFrame, requestFrame, useDialogKeys } from './Dialog';
import { dangerButtonClass, glassButtonClass, primaryButtonClass, useDisableTransparency } from './glass';

export const DIALOG_EXIT_MS = 150;

export interface DelayedVisibility {
  shouldRender: boolean;
  isAnimating: boolean;
  closeWithAnimation: (callback?: () => void) => void;
}

/**
 * Opening renders at once and starts the entry two frames later (so the closed look is painted
 * first); closing ends the animation at once and stops rendering after `delay`.
 */
export function useDelayedVisibility(
  isOpen: boolean,
  delay = DIALOG_EXIT_MS,
  options: { instantOnAndroid?: boolean } = {},
): DelayedVisibility {
  const instant = options.instantOnAndroid === true && isAndroidShell();
  const [shouldRender, setShouldRender] = useState(isOpen);
  const [isAnimating, setIsAnimating] = useState(false);
  const [closedByCall, setClosedByCall] = useState(false);
  const pending = useRef<{ timer: number | null; frames: number[] }>({ timer: null, frames: [] });

  const cancel = useCallback(() => {
    const p = pending.current;
    if (p.timer !== null) window.clearTimeout(p.timer);
    p.frames.forEach(cancelFrame);
    p.timer = null;
    p.frames = [];
  }, []);

  useEffect(() => {
    if (instant) {
      if (isOpen) setClosedByCall(false);
      return;
    }
    cancel();
    if (isOpen) {
      setShouldRender(true);
      const p = pending.current;
      p.frames.push(
        requestFrame(() => {
          p.frames.push(requestFrame(() => setIsAnimating(true)));
        }),
      );
    } else {
      setIsAnimating(false);
      pending.current.timer = window.setTimeout(() => setShouldRender(false), delay);
    }
  }, [isOpen, delay, instant, cancel]);

  useEffect(() => cancel, [cancel]);

  const closeWithAnimation = useCallback(
    (callback?: () => void) => {
      cancel();
      if (instant) {
        setClosedByCall(true);
        callback?.();
        return;
      }
      setIsAnimating(false);
      pending.current.timer = window.setTimeout(() => {
        pending.current.timer = null;
        setShouldRender(false);
        callback?.();
      }, delay);
    },
    [cancel, delay, instant],
  );

  if (instant) {
    const shown = isOpen && !closedByCall;
    return { shouldRender: shown, isAnimating: shown, closeWithAnimation };
  }
  return { shouldRender, isAnimating, closeWithAnimation };
}

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: ReactNode;
  message?: ReactNode;
  confirmLabel?: ReactNode;
  cancelLabel?: ReactNode;
  confirmVariant?: 'danger' | 'primary';
  confirmOnEnter?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  overlayZIndex?: number;
}

export function ConfirmDialog({
  isOpen,
  title,
  message,
  confirmLabel = translate().common.confirm,
  cancelLabel = translate().common.cancel,
  confirmVariant = 'danger',
  confirmOnEnter = true,
  onConfirm,
  onCancel,
  overlayZIndex = 100,
}: ConfirmDialogProps) {
  const { shouldRender, isAnimating } = useDelayedVisibility(isOpen, DIALOG_EXIT_MS);
  const opaque = useDisableTransparency();
  const answers = useRef({ onConfirm, onCancel });
  answers.current = { onConfirm, onCancel };

  useDialogKeys(isOpen, overlayZIndex, (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      answers.current.onCancel();
    } else if (event.key === 'Enter') {
      // Enter on one of the dialog's buttons presses that button, whichever it is; elsewhere it
      // confirms. Either way the default is stopped, so a focused button does not answer twice.
      const target = event.target;
      if (target instanceof HTMLButtonElement && target.closest('.confirm-dialog')) {
        event.preventDefault();
        target.click();
      } else if (confirmOnEnter) {
        event.preventDefault();
        answers.current.onConfirm();
      }
    }
  });

  if (!shouldRender) return null;
  const titleText = typeof title === 'string' ? title : undefined;
  return createPortal(
    <DialogOverlay
      isAnimating={isAnimating}
      zIndex={overlayZIndex}
      ariaLabel={titleText}
      className="confirm-dialog-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <DialogSurface className="confirm-dialog" disableTransparency={opaque} isAnimating={isAnimating}>
        <h2 className="confirm-dialog__title">{title}</h2>
        {message !== undefined && message !== null && message !== '' && <div className="confirm-dialog__message">{message}</div>}
        <DialogFooter className="confirm-dialog__footer">
          <button type="button" className={glassButtonClass(opaque)} onClick={onCancel} data-autofocus={confirmOnEnter ? undefined : ''}>
            {cancelLabel}
          </button>
          <button
            type="button"
            className={confirmVariant === 'danger' ? dangerButtonClass() : primaryButtonClass()}
            onClick={onConfirm}
            data-autofocus={confirmOnEnter ? '' : undefined}
          >
            {confirmLabel}
          </button>
        </DialogFooter>
      </DialogSurface>
    </DialogOverlay>,
    document.body,
  );
}

export interface AppConfirmOptions {
  title: ReactNode;
  message?: ReactNode;
  confirmLabel?: ReactNode;
  cancelLabel?: ReactNode;
  variant?: 'danger' | 'primary';
  overlayZIndex?: number;
}

let queue: Promise<unknown> = Promise.resolve();

function showConfirm(options: AppConfirmOptions): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const host = document.createElement('div');
    host.className = 'app-confirm-root';
    document.body.appendChild(host);
    const root = createRoot(host);
    let answered = false;
    const render = (isOpen: boolean) =>
      root.render(
        <ConfirmDialog
          isOpen={isOpen}
          title={options.title}
          message={options.message}
          confirmLabel={options.confirmLabel ?? translate().common.confirm}
          cancelLabel={options.cancelLabel ?? translate().common.cancel}
          confirmVariant={options.variant === 'danger' ? 'danger' : 'primary'}
          overlayZIndex={options.overlayZIndex ?? 1200}
          onConfirm={() => answer(true)}
          onCancel={() => answer(false)}
        />,
      );
    const answer = (value: boolean) => {
      if (answered) return;
      answered = true;
      resolve(value);
      // Closed at once (its key listener goes with it); the root stays for the exit animation.
      render(false);
      window.setTimeout(() => {
        root.unmount();
        host.remove();
      }, DIALOG_EXIT_MS);
    };
    render(true);
  });
}

/** Asks with the confirm dialog; calls wait for the previous dialog's answer. */
export function appConfirm(options: AppConfirmOptions): Promise<boolean> {
  const asked = queue.then(() => showConfirm(options));
  queue = asked.catch(() => undefined);
  return asked;
}
