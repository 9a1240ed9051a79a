import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import WebSocket from "ws";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

describe("chat folders", () => {
  let server;
  let ann;
  let bob;
  before(async () => {
    server = await startReferenceServer({ quiet: true });
    [ann, bob] = [await registerVerified(server, fresh("fold")), await registerVerified(server, fresh("fold"))];
  });
  after(() => server?.stop());

  const call = (who, method, path, body) => api(server, method, path, { token: who.token, body });

  test("each change raises the version and reaches every socket of the user as folders:update", async () => {
    const first = await call(ann, "GET", "/api/folders");
    assert.equal(first.status, 200);
    assert.equal(first.body.folders.length, 1);
    const system = first.body.folders[0];
    assert.equal(system.isSystem, true);
    assert.notEqual(system.id, "__all__");

    const ws = new WebSocket(server.wsUrl, ["tuvimo", `auth.${ann.token}`]);
    const updates = [];
    ws.on("message", (raw) => {
      const m = JSON.parse(raw.toString());
      if (m.type === "folders:update") updates.push(m.data);
    });
    await new Promise((ok, fail) => (ws.once("open", ok), ws.once("error", fail)));

    const work = await call(ann, "POST", "/api/folders", { name: " Work ", emoji: "💼", autoRules: ["groups"] });
    assert.equal(work.status, 200);
    assert.deepEqual({ name: work.body.folder.name, position: work.body.folder.position }, { name: "Work", position: 1 });
    const home = (await call(ann, "POST", "/api/folders", { name: "Home" })).body.folder;
    assert.equal((await call(ann, "POST", `/api/folders/${work.body.folder.id}/toggle`, { chatKey: "dm:5" })).status, 200);
    assert.equal((await call(ann, "POST", `/api/folders/${system.id}/pin`, { chatKey: "group:9" })).status, 200);
    assert.equal((await call(ann, "PUT", "/api/folders/reorder", { orderedIds: [home.id, work.body.folder.id] })).status, 200);
    assert.equal((await call(ann, "PATCH", `/api/folders/${home.id}`, { emoji: null, name: "House" })).status, 200);

    const state = (await call(ann, "GET", "/api/folders")).body;
    assert.deepEqual(
      state.folders.map((f) => [f.name, f.position, f.manualChatIds, f.pinnedChatKeys]),
      [["", 0, [], ["group:9"]], ["House", 1, [], []], ["Work", 2, ["dm:5"], []]],
    );
    assert.equal(state.version, first.body.version + 6);
    const deadline = Date.now() + 5000;
    while (updates.length < 6 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(updates.at(-1), state);
    ws.close();

    assert.equal((await call(ann, "DELETE", `/api/folders/${home.id}`)).status, 200);
    assert.equal((await call(ann, "DELETE", `/api/folders/${system.id}`)).status, 400);
  });

  for (const [name, method, path, body] of [
    ["a blank name", "POST", "/api/folders", { name: "   " }],
    ["a name of 33 characters", "POST", "/api/folders", { name: "x".repeat(33) }],
    ["an unknown rule", "POST", "/api/folders", { name: "A", autoRules: ["everything"] }],
    ["a bad chat key", "POST", "/api/folders/@/toggle", { chatKey: "dm:abc" }],
    ["a sync with a bad folder", "PUT", "/api/folders/sync", { folders: [{ name: "" }] }],
  ]) {
    test(`answers 400 for ${name}`, async () => {
      let p = path;
      if (p.includes("@")) p = p.replace("@", (await call(ann, "POST", "/api/folders", { name: "Keys" })).body.folder.id);
      const answer = await call(ann, method, p, body);
      assert.equal(answer.status, 400);
      assert.equal(typeof answer.body.error, "string");
    });
  }

  test("another user's folder ids are 404, and sync replaces only the own folders", async () => {
    const own = (await call(ann, "POST", "/api/folders", { name: "Mine" })).body.folder;
    assert.equal((await call(bob, "PATCH", `/api/folders/${own.id}`, { name: "Stolen" })).status, 404);
    assert.equal((await call(bob, "POST", `/api/folders/${own.id}/toggle`, { chatKey: "dm:1" })).status, 404);
    const synced = await call(bob, "PUT", "/api/folders/sync", { folders: [{ id: "local_x", name: "Local", manualChatIds: ["public:3"] }] });
    assert.equal(synced.status, 200);
    assert.deepEqual(synced.body.folders.map((f) => [f.name, f.isSystem, f.manualChatIds]), [["", true, []], ["Local", false, ["public:3"]]]);
    assert.ok((await call(ann, "GET", "/api/folders")).body.folders.some((f) => f.name === "Mine"));
  });
});
