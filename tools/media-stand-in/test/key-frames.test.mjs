// A subscriber's key-frame requests reach the publisher of the layer it receives, however werift
// routes them: on the single connection the request's sender SSRC is one of the subscriber's own
// published streams, which werift's router hands the packet to before the forwarding sender.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Event, PictureLossIndication, RTCRtpReceiver, RTCRtpSender, RtcpPacketConverter, RtcpPayloadSpecificFeedback, RtpRouter } from "werift";
import { DownTrack, peerConfig } from "../dist/media.js";

const OWN_STREAM = 0x1111_2222; // a stream the subscriber publishes on the same connection
const UNKNOWN = 1; // what a receive-only connection signs its feedback with

/** A connected transport whose RTCP the connection's router reads, as werift wires it. */
function connection() {
  const transport = { state: "connected", onRtcp: new Event(), onStateChange: new Event() };
  const router = new RtpRouter();
  transport.onRtcp.subscribe((packet) => router.routeRtcp(packet));
  router.registerRtpReceiver(new RTCRtpReceiver(peerConfig(), "video", 5), OWN_STREAM);
  const sender = new RTCRtpSender("video");
  sender.setDtlsTransport(transport);
  router.registerRtpSender(sender);
  return { transport, sender };
}

/** A published camera whose layer "h" is forwarded; it notes the key frames asked of its publisher. */
function camera() {
  const asked = [];
  return { asked, source: { kind: "video", downs: new Set(), info: { sid: "TR_cam" }, chooseLayer: () => "h", requestKeyFrame: (rid) => asked.push(rid) } };
}

const pli = (senderSsrc, mediaSsrc) => new RtcpPayloadSpecificFeedback({ feedback: new PictureLossIndication({ senderSsrc, mediaSsrc }) });

/** A FIR as it comes off the wire (werift parses it but does not export its class). */
function fir(senderSsrc, ssrc) {
  const bytes = Buffer.alloc(20);
  bytes.writeUInt8(0x84, 0); // version 2, FMT 4
  bytes.writeUInt8(206, 1);
  bytes.writeUInt16BE(4, 2);
  bytes.writeUInt32BE(senderSsrc, 4);
  bytes.writeUInt32BE(ssrc, 12);
  bytes.writeUInt8(1, 16);
  return RtcpPacketConverter.deSerialize(bytes)[0];
}

test("a subscriber's PLI or FIR for the forwarded stream asks the publisher for a key frame, and nothing else does", async (t) => {
  const cases = [
    ["a PLI signed with the subscriber's own published stream", (own) => pli(OWN_STREAM, own), 1],
    ["a PLI signed with an SSRC the node does not know", (own) => pli(UNKNOWN, own), 1],
    ["a FIR naming the forwarded stream", (own) => fir(OWN_STREAM, own), 1],
    ["a PLI for another stream", (own) => pli(OWN_STREAM, own + 1), 0],
    ["a FIR naming another stream", (own) => fir(OWN_STREAM, own + 1), 0],
  ];
  for (const [name, packet, requests] of cases) {
    await t.test(name, () => {
      const { transport, sender } = connection();
      const { asked, source } = camera();
      const down = new DownTrack(source, { sender }, "PA_sub");
      assert.deepEqual(asked, ["h"], "the layer's first key frame is asked for when it is taken");
      transport.onRtcp.execute(packet(sender.ssrc));
      assert.deepEqual(asked, ["h", ...Array(requests).fill("h")], "the publisher is asked again");
      assert.equal(down.keyRequestsReceived, requests, "the node counts what the subscriber asked");
    });
  }
});

test("a closed subscription asks for nothing more", () => {
  const { transport, sender } = connection();
  const { asked, source } = camera();
  const down = new DownTrack(source, { sender }, "PA_sub");
  down.close();
  transport.onRtcp.execute(pli(OWN_STREAM, sender.ssrc));
  assert.deepEqual(asked, ["h"]);
  assert.equal(source.downs.size, 0);
});
