// The outgoing numbering of a forwarded video across simulcast layer switches.
import { test } from "node:test";
import assert from "node:assert/strict";
import { StreamRewriter, vp8Fields } from "../dist/rewrite.js";

/** A VP8 payload descriptor with a 15-bit (or 7-bit) picture id and a TL0PICIDX, then one byte. */
function vp8(picture, tl0, { bits = 15, start = true } = {}) {
  const pid = bits === 15 ? [0x80 | (picture >> 8), picture & 0xff] : [picture & 0x7f];
  return Buffer.from([0x80 | (start ? 0x10 : 0), 0xc0, ...pid, tl0, 0x9d]);
}

const picture = (b) => {
  const f = vp8Fields(b);
  return f.pictureBits === 15 ? ((b[f.pictureAt] & 0x7f) << 8) | b[f.pictureAt + 1] : b[f.pictureAt] & 0x7f;
};
const tl0 = (b) => b[vp8Fields(b).tl0At];

test("the descriptor's fields are found with either picture id width, and not in a plain payload", () => {
  const cases = [
    [vp8(300, 7), { pictureAt: 2, pictureBits: 15, tl0At: 4 }],
    [vp8(5, 7, { bits: 7 }), { pictureAt: 2, pictureBits: 7, tl0At: 3 }],
    [Buffer.from([0x10, 0x9d, 0x01]), { pictureAt: null, pictureBits: 0, tl0At: null }],
    [Buffer.from([0x90]), { pictureAt: null, pictureBits: 0, tl0At: null }],
    [Buffer.from([0x90, 0x80]), { pictureAt: null, pictureBits: 0, tl0At: null }],
  ];
  for (const [payload, want] of cases) assert.deepEqual(vp8Fields(payload), want, payload.toString("hex"));
});

test("a switched-to layer carries on the numbering of the last packet sent, past every wrap", () => {
  let clock = 1000;
  const r = new StreamRewriter(true, 90000, () => clock);
  // The first layer goes out unchanged, its payload not copied.
  const first = vp8(32766, 255);
  const a = r.rewrite(65535, 4294967000, first);
  assert.deepEqual([a.sequenceNumber, a.timestamp], [65535, 4294967000]);
  assert.equal(a.payload, first);

  // 40 ms later the other layer's key frame: numbers, picture id and TL0PICIDX follow on.
  clock += 40;
  const key = vp8(100, 3);
  r.switchTo(20000, 123456, key);
  const b = r.rewrite(20000, 123456, key);
  assert.equal(b.sequenceNumber, 0);
  assert.equal(b.timestamp, (4294967000 + 40 * 90) % 2 ** 32);
  assert.equal(picture(b.payload), 32767);
  assert.equal(tl0(b.payload), 0);
  assert.equal(picture(key), 100, "the publisher's packet is left as it was");

  // The layer's next packets keep their spacing; a late one is mapped but moves nothing.
  const c = r.rewrite(20002, 126456, vp8(101, 3));
  assert.deepEqual([c.sequenceNumber, c.timestamp, picture(c.payload)], [2, 4294967000 + 3600 + 3000 - 2 ** 32, 0]);
  const late = r.rewrite(20001, 123456, vp8(100, 3));
  assert.equal(late.sequenceNumber, 1);
  clock += 10;
  r.switchTo(500, 9, vp8(7, 0));
  assert.equal(r.rewrite(500, 9, vp8(7, 0)).sequenceNumber, 3, "the switch follows the newest packet, not the late one");
});

test("a stream without VP8 fields (H.264) keeps its payload and has only its numbers changed", () => {
  let clock = 0;
  const r = new StreamRewriter(false, 90000, () => clock);
  r.rewrite(10, 1000, Buffer.from([0x65, 1]));
  clock += 1;
  const payload = Buffer.from([0x65, 2]);
  r.switchTo(900, 5, payload);
  const out = r.rewrite(900, 5, payload);
  assert.deepEqual([out.sequenceNumber, out.timestamp], [11, 1090]);
  assert.equal(out.payload, payload);
});

test("a switch within the same millisecond still moves the timestamp forward", () => {
  const r = new StreamRewriter(true, 90000, () => 0);
  r.rewrite(1, 1000, vp8(1, 1));
  r.switchTo(50, 77, vp8(9, 9));
  assert.equal(r.rewrite(50, 77, vp8(9, 9)).timestamp, 1001);
});
