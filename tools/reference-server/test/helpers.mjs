import WebSocket from "ws";
import { startReferenceServer } from "../../../tests/e2e/lib/reference-server.mjs";

export { startReferenceServer };

/** One request; answers {status, body, headers}. */
export async function api(server, method, path, { token, body, headers = {} } = {}) {
  const h = { ...headers };
  if (body !== undefined) h["Content-Type"] = "application/json";
  if (token) h.Authorization = `Bearer ${token}`;
  const res = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: h,
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = text;
  }
  return { status: res.status, body: parsed, headers: res.headers };
}

let counter = 0;
/** A fresh address and user name per call, so cases do not collide. */
export function fresh(prefix = "user") {
  counter++;
  const n = `${prefix}${process.pid % 1000}_${counter}`;
  return { email: `${n}@example.test`, username: n, password: "correct horse 1" };
}

/** Registers and verifies an account through the public API; answers the session. */
export async function registerVerified(server, who = fresh()) {
  const reg = await api(server, "POST", "/api/register", { body: who });
  if (reg.status !== 200) throw new Error(`register: ${reg.status} ${JSON.stringify(reg.body)}`);
  const code = await server.control.latestCode(who.email);
  const ver = await api(server, "POST", "/api/verify-email", {
    body: { email: who.email, code, registration_token: reg.body.registration_token },
  });
  if (ver.status !== 200) throw new Error(`verify: ${ver.status} ${JSON.stringify(ver.body)}`);
  return { ...who, token: ver.body.token, user: ver.body.user };
}

export function decodeJwt(token) {
  return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8"));
}

/** An open socket of the token and the frames it has received so far. */
async function connectKeepingFrames(server, token) {
  const ws = new WebSocket(server.wsUrl, ["tuvimo", `auth.${token}`]);
  const frames = [];
  ws.on("message", (data) => frames.push(JSON.parse(data.toString())));
  await new Promise((resolve, reject) => {
    ws.on("open", resolve);
    ws.on("error", reject);
  });
  return { ws, frames };
}

/** A socket that keeps its frames; `next(type, pred)` takes the first matching one, waiting up to `ms`. */
export async function openSocket(server, token) {
  const { ws, frames } = await connectKeepingFrames(server, token);
  return {
    ws,
    frames,
    async next(type, pred = () => true, ms = 5000) {
      const end = Date.now() + ms;
      for (;;) {
        const found = frames.find((f) => f.type === type && pred(f));
        if (found) {
          frames.splice(frames.indexOf(found), 1);
          return found;
        }
        if (Date.now() > end) throw new Error(`no ${type}; got ${frames.map((f) => f.type).join(", ")}`);
        await new Promise((r) => setTimeout(r, 15));
      }
    },
  };
}

/** A socket with every frame it received; `next(pred)` waits for a matching one after the last taken. */
export async function openSocketInOrder(server, token) {
  const { ws, frames } = await connectKeepingFrames(server, token);
  let seen = 0;
  return {
    ws,
    frames,
    send: (frame) => ws.send(typeof frame === "string" ? frame : JSON.stringify(frame)),
    async next(pred, ms = 5000) {
      const end = Date.now() + ms;
      for (;;) {
        const i = frames.findIndex((f, k) => k >= seen && pred(f));
        if (i >= 0) {
          seen = i + 1;
          return frames[i];
        }
        if (Date.now() > end) throw new Error(`timed out; frames: ${JSON.stringify(frames.slice(seen)).slice(0, 500)}`);
        await new Promise((r) => setTimeout(r, 15));
      }
    },
  };
}
