// The one seam between the hosting screens and what other parts of the shell provide: host
// switching, the federation join, opening outside addresses, and the dialog pieces of the
// interface kit.

import type { ReactNode } from 'react';
import { loadNativeOpener } from '../bridge/native';
import { isInsideShell } from '../bridge/platform';
import { DialogOverlay, DialogSurface, useDelayedVisibility, useDialogKeys, useDisableTransparency } from '../kit';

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

/** A dialog over everything: a press on the dimmed backdrop or Escape closes it, unless `locked`. */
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
  const opaque = useDisableTransparency();
  const { isAnimating } = useDelayedVisibility(true);
  useDialogKeys(true, zIndex, (event) => {
    if (event.key !== 'Escape' || locked) return;
    event.preventDefault();
    onClose();
  });
  return (
    <DialogOverlay
      className="host-dialog-overlay"
      ariaLabel={label}
      zIndex={zIndex}
      isAnimating={isAnimating}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !locked) onClose();
      }}
    >
      <DialogSurface className="host-dialog-surface" disableTransparency={opaque} isAnimating={isAnimating}>
        {children}
      </DialogSurface>
    </DialogOverlay>
  );
}

export {
  DialogHeader,
  DialogOverlay,
  DialogSurface,
  Icon,
  ToggleSwitch,
  useDelayedVisibility,
  useDialogKeys,
  useDisableTransparency,
} from '../kit';
