// The call views' hold on the call controls of the tray and the taskbar: each view registers its
// state and its handlers under its kind. The bridge that syncs them with the shell reads these
// registrations; until it is there, they are only kept.
export interface CallControlsState {
  inCall: boolean;
  micMuted: boolean;
  deafened: boolean;
  cameraOn: boolean;
}

export type CallControlAction = 'toggle-mute' | 'toggle-deafen' | 'toggle-camera' | 'leave-call';
export type CallControlHandlers = Partial<Record<CallControlAction, () => void>>;

interface Binding {
  kind: string;
  state: CallControlsState;
  handlers: CallControlHandlers;
}

const bindings: Binding[] = [];
const listeners = new Set<() => void>();

/** The newest binding wins; answers its removal. */
export function bindCallControls(kind: string, state: CallControlsState, handlers: CallControlHandlers): () => void {
  const binding: Binding = { kind, state, handlers };
  bindings.push(binding);
  for (const l of [...listeners]) l();
  return () => {
    const i = bindings.indexOf(binding);
    if (i >= 0) bindings.splice(i, 1);
    for (const l of [...listeners]) l();
  };
}

export const currentCallControls = (): Binding | null => bindings[bindings.length - 1] ?? null;

/** Runs an action on the newest binding; false when nothing took it. */
export function runCallControl(action: CallControlAction): boolean {
  const handler = currentCallControls()?.handlers[action];
  if (!handler) return false;
  handler();
  return true;
}

export function onCallControlsChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
