// Consent to send on the node's connections. The WebRTC library checks consent the strict way: one
// request every five seconds, half a second for its answer and no second try, and thirty seconds
// without an answer in time end the connection's sending for good. A browser on a starved machine
// answers late while its media and reports keep arriving, and the call loses its video. The media
// servers the client meets count any traffic the peer sends as its consent; on this loopback node
// the connection's own signalling ends a participant, so the library's expiry is turned off and the
// pair stays usable until the connection closes or restarts.
import type { RTCPeerConnection } from "werift";

interface ConsentingConnection {
  queryConsent: () => void;
  consentFresh: boolean;
  stopConsentLifecycle?: () => void;
}

const kept = new WeakSet<object>();

/** Turns off consent expiry on each ICE connection of `pc` not yet seen; call after each local description. */
export function keepConsent(pc: RTCPeerConnection): void {
  for (const transport of pc.iceTransports) {
    const connection = (transport as unknown as { connection?: ConsentingConnection }).connection;
    if (!connection || kept.has(connection)) continue;
    kept.add(connection);
    // A check already running (the pair connected before this call) is stopped as well.
    const running = connection.consentFresh;
    connection.stopConsentLifecycle?.();
    connection.queryConsent = () => {
      connection.consentFresh = true;
    };
    if (running) connection.consentFresh = true;
  }
}
