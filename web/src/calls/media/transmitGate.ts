// Whether the microphone may transmit now (push-to-talk, push-to-mute). The hotkeys register the
// real gate; until then, and inside the mobile shell, it is always open.

export interface TransmitGate {
  isTransmitAllowed(): boolean;
  /** Calls back at once and on every change of the answer; answers the unsubscribe. */
  onTransmitGateChange(listener: (allowed: boolean) => void): () => void;
}

const alwaysOpen: TransmitGate = {
  isTransmitAllowed: () => true,
  onTransmitGateChange: (listener) => {
    listener(true);
    return () => {};
  },
};

let gate: TransmitGate = alwaysOpen;
const followers = new Set<() => void>();

/** The hotkeys' gate; null puts the open gate back. Running subscriptions move to the new gate. */
export function registerTransmitGate(next: TransmitGate | null): void {
  gate = next ?? alwaysOpen;
  for (const f of [...followers]) f();
}

export function transmitGate(): TransmitGate {
  return gate;
}

/** A subscription that follows a later registration; answers the unsubscribe. */
export function followTransmitGate(listener: (allowed: boolean) => void): () => void {
  let inner = gate.onTransmitGateChange(listener);
  const follow = () => {
    inner();
    inner = gate.onTransmitGateChange(listener);
  };
  followers.add(follow);
  return () => {
    followers.delete(follow);
    inner();
  };
}
