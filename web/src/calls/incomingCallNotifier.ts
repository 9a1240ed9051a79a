// The system notice of an incoming call (a toast with its call buttons, the shell's notification
// service, the browser's notification, the Android host's full-screen notice). The notification
// module, a layer above, registers it; the call flow calls it beside its own ring, and the ring's
// stop withdraws what the notice left on screen.
export type IncomingCallNotifier = (
  name: string,
  type: 'direct' | 'group',
  callId: string,
  avatar: string | null,
  initiatorId: number,
) => Promise<void> | void;

let notifier: IncomingCallNotifier | null = null;
let withdrawer: (() => void) | null = null;

export function setIncomingCallNotifier(next: IncomingCallNotifier | null, withdraw: (() => void) | null = null): void {
  notifier = next;
  withdrawer = next ? withdraw : null;
}

export function incomingCallNotifier(): IncomingCallNotifier | null {
  return notifier;
}

/** The ring stopped (answered, refused, ended): the incoming-call notices still shown go. */
export function withdrawIncomingCallNotices(): void {
  try {
    withdrawer?.();
  } catch (error) {
    console.warn('[Calls] Could not withdraw the incoming-call notices:', error);
  }
}
