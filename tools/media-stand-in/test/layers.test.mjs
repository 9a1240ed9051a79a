// Which simulcast layer a subscription forwards as the publisher pauses and resumes layers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { LAYER_IDLE_MS, RESUMED_LAYER_STABLE_MS, notePacket, pickLayer } from "../dist/layers.js";

const HIGH = { quality: 2, width: 0, height: 0 };
const signalled = [
  { rid: "q", quality: 0, width: 320, height: 180 },
  { rid: "h", quality: 1, width: 640, height: 360 },
];

/** Layers that each sent their last packet `ago` ms before `now`, resumed `resumed` ms before it. */
function layers(now, spec) {
  return Object.entries(spec).map(([rid, { ago, resumed }]) => ({
    rid,
    lastPacket: ago === undefined ? 0 : now - ago,
    resumedAt: resumed === undefined ? 0 : now - resumed,
  }));
}

test("the best flowing layer the request allows; a resumed better layer waits while the current flows", () => {
  const now = 100_000;
  const cases = [
    ["nothing flowing", { q: {}, h: {} }, HIGH, null, null],
    ["both flowing from the start: the best", { q: { ago: 10 }, h: { ago: 10 } }, HIGH, null, "h"],
    ["asked low", { q: { ago: 10 }, h: { ago: 10 } }, { quality: 0, width: 0, height: 0 }, "h", "q"],
    ["asked by size", { q: { ago: 10 }, h: { ago: 10 } }, { quality: 2, width: 300, height: 170 }, null, "q"],
    ["the current one paused: the lower one at once", { q: { ago: 10 }, h: { ago: LAYER_IDLE_MS + 1 } }, HIGH, "h", "q"],
    ["resumed just now, the current flows: stay", { q: { ago: 10 }, h: { ago: 10, resumed: 100 } }, HIGH, "q", "q"],
    ["resumed long enough ago: up", { q: { ago: 10 }, h: { ago: 10, resumed: RESUMED_LAYER_STABLE_MS } }, HIGH, "q", "h"],
    ["resumed just now and nothing forwarded yet: take it", { q: { ago: 10 }, h: { ago: 10, resumed: 100 } }, HIGH, null, "h"],
    ["resumed just now, the current stopped too: take it", { q: { ago: LAYER_IDLE_MS + 1 }, h: { ago: 10, resumed: 100 } }, HIGH, "q", "h"],
    ["the current resumed itself: keep it", { q: { ago: 10 }, h: { ago: 10, resumed: 100 } }, HIGH, "h", "h"],
  ];
  for (const [name, spec, request, current, want] of cases) {
    assert.equal(pickLayer(layers(now, spec), signalled, request, current, now), want, name);
  }
});

test("a packet after a pause marks the layer resumed; the first packet and a steady flow do not", () => {
  const layer = { rid: "h", lastPacket: 0, resumedAt: 0 };
  assert.equal(notePacket(layer, 1000), true, "first packet starts the layer");
  assert.equal(layer.resumedAt, 0);
  assert.equal(notePacket(layer, 1000 + LAYER_IDLE_MS), false, "steady");
  assert.equal(layer.resumedAt, 0);
  const back = 1000 + 3 * LAYER_IDLE_MS;
  assert.equal(notePacket(layer, back), true, "after a pause");
  assert.equal(layer.resumedAt, back);
});
