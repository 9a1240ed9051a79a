import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import WebSocket from "ws";
import { api, decodeJwt, registerVerified, startReferenceServer } from "./helpers.mjs";

/** Opens a socket; answers {ws, upgradeHeaders, messages, closed} or rejects with {status}. */
function connect(url, protocols, options = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, protocols, options);
    const messages = [];
    let upgradeHeaders = {};
    const closed = new Promise((r) => ws.on("close", (code, reason) => r({ code, reason: reason.toString() })));
    ws.on("upgrade", (res) => (upgradeHeaders = res.headers));
    ws.on("message", (data) => messages.push(JSON.parse(data.toString())));
    ws.on("open", () => resolve({ ws, upgradeHeaders, messages, closed }));
    ws.on("unexpected-response", (_req, res) => reject({ status: res.statusCode }));
    ws.on("error", (err) => reject(err));
  });
}

const waitFor = async (fn, ms = 2000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting");
    await new Promise((r) => setTimeout(r, 20));
  }
};

let server;
before(async () => {
  server = await startReferenceServer({ quiet: true });
});
after(() => server?.stop());

describe("main socket on a modern host", () => {
  test("the token as subprotocol: 'tuvimo' is selected and the token is never echoed", async () => {
    const who = await registerVerified(server);
    const s = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`], { origin: "tuvimo-app://localhost" });
    assert.equal(s.ws.protocol, "tuvimo");
    assert.equal(s.upgradeHeaders["sec-websocket-protocol"], "tuvimo");

    s.ws.send(JSON.stringify({ type: "notification-view", channel_id: 42 }));
    s.ws.send(JSON.stringify({ type: "join-channel", channel_id: 7 }));
    s.ws.send("not json");
    s.ws.send(JSON.stringify({ type: "long-test", text: "x".repeat(5000) }));
    s.ws.send(JSON.stringify({ type: "ping" }));
    await waitFor(() => s.messages.some((m) => m.type === "pong"));
    const mine = (await server.control.sockets()).find((x) => x.user_id === who.user.id);
    assert.equal(mine.token_via, "subprotocol");
    assert.equal(mine.session_id, decodeJwt(who.token).sid);
    assert.equal(mine.viewed_channel_id, 42);
    assert.deepEqual(mine.joined_channel_ids, [7]);
    // The frame log keeps small frames whole, an oversized one by its type only.
    assert.deepEqual(
      mine.frames.slice(0, 3).map((f) => [f.type, f.frame ?? null]),
      [["notification-view", { type: "notification-view", channel_id: 42 }], ["join-channel", { type: "join-channel", channel_id: 7 }], ["long-test", null]],
    );

    const log = (await server.control.requests({ path: "/ws" })).at(-1);
    assert.equal(log.status, 101);
    assert.equal(log.user_id, who.user.id);
    assert.equal(log.token_via, "subprotocol");

    assert.equal(await server.control.sendToUser({ email: who.email, message: { type: "hello-test", data: { n: 1 } } }), 1);
    await waitFor(() => s.messages.some((m) => m.type === "hello-test"));
    s.ws.close(1000);
    await s.closed;
  });

  test("a token in the address does not open a modern host's socket", async () => {
    const who = await registerVerified(server);
    const query = `?token=${encodeURIComponent(who.token)}`;
    for (const protocols of [[], ["tuvimo"]]) {
      const s = await connect(`${server.wsUrl}${query}`, protocols);
      assert.equal((await s.closed).code, 4001, protocols.join());
    }
    assert.equal((await server.control.sockets()).some((x) => x.user_id === who.user.id), false);
    const log = (await server.control.requests({ path: "/ws" })).at(-1);
    assert.equal(log.token_via, null);
  });

  test("refused tokens close with 4001, 4002 and 4003", async () => {
    const bad = await connect(server.wsUrl, ["tuvimo", "auth.not-a-token"]);
    assert.equal((await bad.closed).code, 4001);
    const none = await connect(server.wsUrl, ["tuvimo"]);
    assert.equal((await none.closed).code, 4001);

    const who = await registerVerified(server);
    const s = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
    await api(server, "POST", "/api/logout", { token: who.token });
    assert.equal((await s.closed).code, 4002, "an open socket closes when its session ends");
    const after = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
    assert.equal((await after.closed).code, 4002);
  });

  test("account deletion tells the other sessions, then closes every socket with 4003", async () => {
    const who = await registerVerified(server);
    const other = await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } });
    const mine = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
    const theirs = await connect(server.wsUrl, ["tuvimo", `auth.${other.body.token}`]);
    const r = await api(server, "POST", "/api/account/delete", {
      token: who.token,
      body: { current_password: who.password, confirmation: "delete-account" },
    });
    assert.equal(r.status, 200);
    assert.equal((await theirs.closed).code, 4003);
    assert.equal((await mine.closed).code, 4003);
    assert.deepEqual(theirs.messages.map((m) => m.type), ["account-deleted"]);
    assert.deepEqual(mine.messages, [], "the deleting session learns it from its own request");
  });

  test("an oversized frame ends that socket only", async () => {
    const who = await registerVerified(server);
    const s = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
    s.ws.send("x".repeat(2 * 1024 * 1024));
    assert.equal((await s.closed).code, 1009);
    const again = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
    again.ws.close(1000);
    assert.equal((await api(server, "GET", "/api/registration")).status, 200);
  });

  test("a foreign origin is refused at the handshake", async () => {
    const who = await registerVerified(server);
    await assert.rejects(connect(server.wsUrl, ["tuvimo", `auth.${who.token}`], { origin: "https://evil.example" }), { status: 403 });
  });

  test("test control drops sockets: cut (1006) or with a code", async () => {
    const who = await registerVerified(server);
    const a = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
    assert.ok((await server.control.dropSockets()) >= 1);
    assert.equal((await a.closed).code, 1006);
    const b = await connect(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
    await server.control.dropSockets({ code: 4001, email: who.email });
    assert.equal((await b.closed).code, 4001);
  });
});

describe("main socket on a legacy host", () => {
  let legacy;
  before(async () => {
    legacy = await startReferenceServer({ quiet: true, legacy: true });
  });
  after(() => legacy?.stop());

  test("only the query token opens it, and no subprotocol is selected", async () => {
    const who = await registerVerified(legacy);
    await assert.rejects(connect(legacy.wsUrl, ["tuvimo", `auth.${who.token}`]), { status: 401 });
    const s = await connect(`${legacy.wsUrl}?token=${encodeURIComponent(who.token)}`);
    assert.equal(s.ws.protocol, "");
    assert.equal(s.upgradeHeaders["sec-websocket-protocol"], undefined);
    s.ws.close(1000);
    // A browser that offers subprotocols fails when none is selected; ws does the same.
    await assert.rejects(connect(`${legacy.wsUrl}?token=${encodeURIComponent(who.token)}`, ["tuvimo"]));
  });
});
