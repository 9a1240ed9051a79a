// The system notice of an incoming call (a toast with its call buttons, the shell's notification
// service, the browser's notification, the Android host's full-screen notice). The notification
// module, a layer above, registers it; the call flow calls it beside its own ring.
export type IncomingCallNotifier = (
  name: string,
  type: 'direct' | 'group',
  callId: string,
  avatar: string | null,
  initiatorId: number,
) => Promise<void> | void;

let notifier: IncomingCallNotifier | null = null;

export function setIncomingCallNotifier(next: IncomingCallNotifier | null): void {
  notifier = next;
}

export function incomingCallNotifier(): IncomingCallNotifier | null {
  return notifier;
}
