// The share picker of a call view (the call panel, the voice channel): the share button opens it,
// and the stream it hands back is published as the call's screen share.
import { useState, type ReactNode } from 'react';
import type { ScreenSharePublishOptions } from '../../shell/screenShare/presets';
import { handOverScreenShare, screenShareCapture } from '../../shell/screenShare/seam';

export interface ShareHandOver {
  /** The share button is busy while a picked stream is being published. */
  setBusy: (busy: boolean) => void;
  setSharing: (sharing: boolean) => void;
  setError: (text: string) => void;
}

export interface SharePicker {
  /** Opens the picker (out of fullscreen first, so the picker is seen). */
  open: () => Promise<void>;
  /** The picker itself, or null where no capture layer registered one. */
  element: ReactNode;
}

export function useSharePicker({ setBusy, setSharing, setError }: ShareHandOver): SharePicker {
  const [isOpen, setOpen] = useState(false);
  const confirm = async (stream: MediaStream, options: ScreenSharePublishOptions) => {
    setOpen(false);
    setBusy(true);
    try {
      setSharing(await handOverScreenShare(stream, options));
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  const open = async () => {
    if (document.fullscreenElement) await document.exitFullscreen().catch(() => {});
    setOpen(true);
  };
  const Picker = screenShareCapture().Picker;
  const element = Picker ? <Picker isOpen={isOpen} overlayZIndex={100} onConfirm={(stream, options) => void confirm(stream, options)} onCancel={() => setOpen(false)} /> : null;
  return { open, element };
}
