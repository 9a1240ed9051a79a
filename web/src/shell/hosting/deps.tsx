// The one seam between the hosting screens and what other parts of the shell provide: host
// switching, the federation join, opening outside addresses, and the few dialog pieces drawn
// here. Switching to the shared interface kit is a change of this file alone.

import { useEffect, type ReactNode } from 'react';
import { loadNativeOpener } from '../bridge/native';
import { isInsideShell } from '../bridge/platform';

export { enterHostGuild } from '../api/hostSwitch';
export { forgetHost, type HostRecord } from '../api/hosts';
export { joinRemoteGuild } from '../invite/communityApi';

/** Opens a web address outside the client: the system browser inside the shell, a new tab elsewhere. */
export async function openExternalUrl(url: string): Promise<void> {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return;
  }
  // Only web addresses: a server-supplied file: or custom-scheme address is not opened.
  if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') return;
  if (isInsideShell()) {
    try {
      const opener = await loadNativeOpener();
      await opener.openUrl(parsed.href);
      return;
    } catch {
      // falls back to the browser way
    }
  }
  window.open(parsed.href, '_blank', 'noopener,noreferrer');
}

export const DIALOG_LAYER = 10030;

/** A dialog over everything: a dimmed backdrop that closes it on a press, unless `locked`. */
export function HostDialog({
  label,
  onClose,
  locked = false,
  zIndex = DIALOG_LAYER,
  children,
}: {
  label: string;
  onClose: () => void;
  locked?: boolean;
  zIndex?: number;
  children: ReactNode;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !locked) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [locked, onClose]);
  return (
    <div
      className="host-dialog-overlay"
      role="dialog"
      aria-modal="true"
      aria-label={label}
      data-tuvimo-modal="true"
      style={{ zIndex }}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !locked) onClose();
      }}
    >
      <div className="host-dialog-surface">{children}</div>
    </div>
  );
}

export function ToggleSwitch({
  checked,
  onChange,
  disabled = false,
  ariaLabel,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  ariaLabel?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={ariaLabel}
      disabled={disabled}
      className={`host-switch ${checked ? 'theme-control-active' : 'theme-control-idle'}`}
      onClick={() => onChange(!checked)}
    >
      <span className="host-switch__knob" />
    </button>
  );
}
