// What the node tells a publisher about its send rate: the answer's bitrate floor and start on each
// video codec (appended to a format line the codec has, or a new one), nothing on audio or repair
// formats; and the transport-wide feedback of the packets that came, as bytes a sender reads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { RtcpTransportLayerFeedback } from "werift";
import { withSendBitrates } from "../dist/media.js";
import { feedbackOf } from "../dist/feedback.js";

const RATES = { startKbps: 4000, minKbps: 2000 };
const TAIL = "x-google-start-bitrate=4000;x-google-min-bitrate=2000";

test("the answer gives every video codec the loopback's start and floor, and nothing else", () => {
  const answer = [
    "v=0",
    "m=audio 9 UDP/TLS/RTP/SAVPF 111",
    "a=rtpmap:111 opus/48000/2",
    "a=fmtp:111 minptime=10;useinbandfec=1",
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 108",
    "a=rtpmap:96 VP8/90000",
    "a=rtpmap:97 rtx/90000",
    "a=fmtp:97 apt=96",
    "a=rtpmap:108 H264/90000",
    "a=fmtp:108 packetization-mode=1",
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel",
    "",
  ];
  // H.264's own format line gets the tail; VP8, without one, gets a line at its section's end.
  const want = [...answer];
  want.splice(9, 2, `a=fmtp:108 packetization-mode=1;${TAIL}`, `a=fmtp:96 ${TAIL}`, answer[10]);
  assert.deepEqual(withSendBitrates(answer.join("\r\n"), RATES).split("\r\n"), want);
});

test("the feedback tells which packets came and when, in 250 µs steps from a 64 ms reference", async (t) => {
  const t0 = 5_000_123_456; // 78126 × 64 ms + 59.456 ms
  const cases = [
    {
      name: "two in a row, one lost, then one late and one early (a large and a negative step)",
      arrivals: [
        { sequence: 100, atUs: t0 },
        { sequence: 101, atUs: t0 + 1000 },
        { sequence: 103, atUs: t0 + 70000 },
        { sequence: 104, atUs: t0 + 69000 },
      ],
      // base 100, 5 packets, reference 78126, count 7; runs: 2 small, 1 lost, 2 large; deltas 238, 4, 276, −4 ticks
      hex: "8fcd0007" + "00000001" + "00000002" + "0064" + "0005" + "01312e" + "07" + "2002" + "0001" + "4002" + "ee" + "04" + "0114" + "fffc",
    },
    {
      name: "out of order and past 65535 (unwrapped by the caller)",
      arrivals: [
        { sequence: 65536, atUs: t0 + 500 },
        { sequence: 65535, atUs: t0 },
      ],
      // base 65535 (0xffff), 2 packets; one run of 2 small; deltas 238, 2 ticks (24 bytes, aligned)
      hex: "8fcd0005" + "00000001" + "00000002" + "ffff" + "0002" + "01312e" + "07" + "2002" + "ee" + "02",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const feedback = feedbackOf(c.arrivals, 1, 2, 7);
      assert.equal(new RtcpTransportLayerFeedback({ feedback }).serialize().toString("hex"), c.hex);
    });
  }
  assert.equal(feedbackOf([], 1, 2, 0), null, "no packets, no feedback");
});
