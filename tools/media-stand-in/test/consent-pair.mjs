// Run by consent.test.mjs in a process of its own: two connections of the WebRTC library on this
// machine, one end kept by the node's consent rule or not, the other end's answers then stopped.
// Prints what the kept end shows as JSON and exits (the library's own timers outlive a closed
// connection by half a minute).
import { RTCPeerConnection } from "werift";
import { keepConsent } from "../dist/consent.js";

async function connectedPair(keep) {
  // No STUN server: both ends are on this machine, and nothing may be looked up outside it.
  const node = new RTCPeerConnection({ iceServers: [] });
  const peer = new RTCPeerConnection({ iceServers: [] });
  node.addTransceiver("video", { direction: "sendonly" });
  node.onIceCandidate.subscribe((c) => c && peer.addIceCandidate(c));
  peer.onIceCandidate.subscribe((c) => c && node.addIceCandidate(c));
  await node.setLocalDescription(await node.createOffer());
  if (keep) keepConsent(node);
  await peer.setRemoteDescription(node.localDescription);
  await peer.setLocalDescription(await peer.createAnswer());
  const connected = new Promise((resolve) => node.connectionStateChange.subscribe((s) => s === "connected" && resolve()));
  await node.setRemoteDescription(peer.localDescription);
  await connected;
  return { node, peer, ice: node.iceTransports[0].connection };
}

const plain = await connectedPair(false);
const result = { plainExpiryRuns: plain.ice.consentExpiryTimer !== undefined };
plain.node.close();
plain.peer.close();

const { node, peer, ice } = await connectedPair(true);
result.keptExpiryRuns = ice.consentExpiryTimer !== undefined;
for (const protocol of peer.iceTransports[0].connection.protocols) protocol.sendStun = () => {};
await new Promise((resolve) => setTimeout(resolve, 300));
result.sendsWithoutAnswers = ice.canSendApplicationData();
result.keptExpiryRunsLater = ice.consentExpiryTimer !== undefined;
// A restart of the checks (what the library runs at reconnection) keeps the pair usable.
ice.queryConsent();
result.sendsAfterRestart = ice.canSendApplicationData();
node.close();
peer.close();
console.log(JSON.stringify(result));
process.exit(0);
