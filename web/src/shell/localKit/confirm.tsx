// A promise-based confirmation dialog, until the shared interface kit provides `appConfirm`.
import { useEffect, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import './localKit.css';

export interface ConfirmOptions {
  title: string;
  message: string;
  confirmLabel: string;
  cancelLabel: string;
  variant?: 'primary' | 'danger';
  overlayZIndex?: number;
}

function ConfirmDialog({ options, onDone }: { options: ConfirmOptions; onDone: (answer: boolean) => void }) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    confirmRef.current?.focus({ preventScroll: true });
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onDone(false);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        onDone(true);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onDone]);
  return (
    <div
      className="local-confirm__backdrop"
      style={{ zIndex: options.overlayZIndex ?? 10000 }}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onDone(false);
      }}
    >
      <div className="local-confirm" role="alertdialog" aria-modal="true" aria-labelledby="local-confirm-title">
        <h2 id="local-confirm-title" className="local-confirm__title">
          {options.title}
        </h2>
        <p className="local-confirm__message">{options.message}</p>
        <div className="local-confirm__actions">
          <button type="button" className="local-confirm__cancel" onClick={() => onDone(false)}>
            {options.cancelLabel}
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={`local-confirm__confirm local-confirm__confirm--${options.variant ?? 'primary'}`}
            onClick={() => onDone(true)}
          >
            {options.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Asks; true when confirmed (also Enter), false when cancelled (also Escape or a backdrop click). */
export function appConfirm(options: ConfirmOptions): Promise<boolean> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    let settled = false;
    const done = (answer: boolean) => {
      if (settled) return;
      settled = true;
      // Unmounted after this event has been handled.
      setTimeout(() => {
        root.unmount();
        host.remove();
      }, 0);
      resolve(answer);
    };
    root.render(<ConfirmDialog options={options} onDone={done} />);
  });
}
