// The one seam between the hosting screens and what other parts of the shell provide: host
// switching, the federation join, opening outside addresses, and the dialog pieces of the
// interface kit.

import type { ReactNode } from 'react';
import { openExternalUrl as openExternal } from '../external/openExternalUrl';
import { DialogOverlay, DialogSurface, useDelayedVisibility, useDialogKeys, useDisableTransparency } from '../kit';

export { enterHostGuild } from '../api/hostSwitch';
export { forgetHost, type HostRecord } from '../api/hosts';
export { joinRemoteGuild } from '../invite/communityApi';

export const DIALOG_LAYER = 10030;

/** Opens an address outside the client; its confirmation shows above the host dialogs. */
export function openExternalUrl(url: string): Promise<void> {
  return openExternal(url, { overlayZIndex: DIALOG_LAYER + 10 });
}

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
