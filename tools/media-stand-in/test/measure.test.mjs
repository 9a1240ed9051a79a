// The opt-in forwarding measurement behind test control: off until asked, restarted and stopped on
// request, and only for a room-admin token.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { adminToken, startStandIn, token } from "./helpers.mjs";

const node = await startStandIn();
after(() => node.stop());

async function control(action, body, tok = adminToken("any")) {
  const res = await fetch(`${node.http}/__test/${action}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { authorization: `Bearer ${tok}`, "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: res.ok ? await res.json() : null };
}

test("the forwarding measurement is off until asked, and answers CPU since its start", async () => {
  const idle = (await control("stats")).body;
  assert.equal(idle.measuring, false);
  assert.deepEqual([idle.samples, idle.forwarded, idle.p95DelayUs], [0, 0, 0]);

  assert.equal((await control("measure", {}, token({ identity: "u", room: "r" }))).status, 403);
  assert.equal((await control("stats")).body.measuring, false, "a refused call switches nothing");

  assert.deepEqual((await control("measure", {})).body, { measuring: true });
  const on = (await control("stats")).body;
  assert.equal(on.measuring, true);
  // Loading the process cost far more CPU than one request: the count restarted with the measurement.
  assert.ok(on.cpuUs < idle.cpuUs, `${on.cpuUs} µs since the start, ${idle.cpuUs} µs before`);

  assert.deepEqual((await control("measure", { on: false })).body, { measuring: false });
  assert.equal((await control("stats")).body.measuring, false);
});
