// A mounted call view's hold on the shell's call controls (tray and taskbar), through the bridge.
import { useEffect, useRef } from 'react';
import { bindCallControls, type CallControlHandlers, type CallControlsFlags } from '../callControls';

export type { CallControlsFlags } from '../callControls';
export type CallControlAction = 'toggle-mute' | 'toggle-deafen' | 'toggle-camera' | 'leave-call';

/** While `active`, the view's flags are published and the four call actions reach its current handlers. */
export function useCallControls(
  kind: string,
  active: boolean,
  flags: CallControlsFlags,
  handlers: Partial<Record<CallControlAction, () => void>>,
): void {
  const latest = useRef({ flags, handlers });
  latest.current = { flags, handlers };
  const binding = useRef<ReturnType<typeof bindCallControls> | null>(null);
  useEffect(() => {
    if (!active) return;
    const current: CallControlHandlers = {
      'toggle-mute': () => latest.current.handlers['toggle-mute']?.(),
      'toggle-deafen': () => latest.current.handlers['toggle-deafen']?.(),
      'toggle-camera': () => latest.current.handlers['toggle-camera']?.(),
      'leave-call': () => latest.current.handlers['leave-call']?.(),
    };
    const bound = bindCallControls(kind, latest.current.flags, current);
    binding.current = { ...bound, update: (next) => bound.update(next, current) };
    return () => {
      bound.unbind();
      binding.current = null;
    };
  }, [kind, active]);
  const { inCall, micMuted, deafened, cameraOn } = flags;
  useEffect(() => {
    binding.current?.update({ inCall, micMuted, deafened, cameraOn }, {});
  }, [inCall, micMuted, deafened, cameraOn]);
}
