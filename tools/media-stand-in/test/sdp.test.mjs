// Answers kept within what the offer bundled: a stopped transceiver's m-section (port 0, out of the
// group) is rejected in the answer and left out of its group; a section the offer kept stays
// accepted; anything else is untouched.
import { test } from "node:test";
import assert from "node:assert/strict";
import { alignAnswerToOffer } from "../dist/media.js";

const sdp = (group, sections) =>
  ["v=0", "o=- 1 2 IN IP4 127.0.0.1", "s=-", "t=0 0", `a=group:BUNDLE ${group}`, ...sections.flatMap(([kind, port, mid]) => [`m=${kind} ${port} UDP/TLS/RTP/SAVPF 111`, "c=IN IP4 0.0.0.0", `a=mid:${mid}`])].join("\r\n") + "\r\n";

test("an answer follows the offer's rejected and unbundled m-sections", async (t) => {
  const cases = [
    {
      name: "a stopped transceiver: port 0 and out of the group",
      offer: sdp("0 1 2", [["audio", 9, "0"], ["video", 9, "1"], ["audio", 9, "2"], ["audio", 0, "5"]]),
      answer: sdp("0 1 2 5", [["audio", 9, "0"], ["video", 9, "1"], ["audio", 9, "2"], ["audio", 9, "5"]]),
      want: sdp("0 1 2", [["audio", 9, "0"], ["video", 9, "1"], ["audio", 9, "2"], ["audio", 0, "5"]]),
    },
    {
      name: "bundled but rejected",
      offer: sdp("0 4", [["audio", 9, "0"], ["video", 0, "4"]]),
      answer: sdp("0 4", [["audio", 9, "0"], ["video", 9, "4"]]),
      want: sdp("0", [["audio", 9, "0"], ["video", 0, "4"]]),
    },
    {
      name: "a kept section the answer rejected is accepted again",
      offer: sdp("0 1", [["audio", 9, "0"], ["video", 9, "1"]]),
      answer: sdp("0 1", [["audio", 0, "0"], ["video", 9, "1"]]),
      want: sdp("0 1", [["audio", 9, "0"], ["video", 9, "1"]]),
    },
    {
      name: "nothing rejected: unchanged",
      offer: sdp("0 1", [["audio", 9, "0"], ["video", 9, "1"]]),
      answer: sdp("0 1", [["audio", 9, "0"], ["video", 9, "1"]]),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.equal(alignAnswerToOffer(c.offer, c.answer), c.want ?? c.answer));
  }
});
