// The node's connections keep sending to a peer whose consent answers stop coming in time (a
// starved browser), where the WebRTC library would end their sending 30 s after the last one.
import assert from "node:assert/strict";
import { test } from "node:test";
import { RTCPeerConnection } from "werift";
import { keepConsent } from "../dist/consent.js";

async function connectedPair(keep) {
  const node = new RTCPeerConnection();
  const peer = new RTCPeerConnection();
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

test("a connection kept by the node has no consent expiry running, and sends while the peer's answers stop", async () => {
  // Without it, the library has its expiry under way (the check that this test sees the library's
  // consent at all).
  const plain = await connectedPair(false);
  assert.notEqual(plain.ice.consentExpiryTimer, undefined, "the library's consent expiry runs on a plain connection");
  plain.node.close();
  plain.peer.close();

  const { node, peer, ice } = await connectedPair(true);
  try {
    assert.equal(ice.consentExpiryTimer, undefined);
    for (const protocol of peer.iceTransports[0].connection.protocols) protocol.sendStun = () => {};
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(ice.canSendApplicationData(), true);
    assert.equal(ice.consentExpiryTimer, undefined);
    // A restart of the checks (what the library runs at reconnection) keeps the pair usable.
    ice.queryConsent();
    assert.equal(ice.canSendApplicationData(), true);
  } finally {
    node.close();
    peer.close();
  }
});
