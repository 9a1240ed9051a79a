// HTTP and WebSocket front: the signal socket at /rtc, its validate address, the node probe,
// RoomService over Twirp for the reference server, and the test-control API.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import { gunzipSync } from "node:zlib";
import { WebSocketServer } from "ws";
import {
  DeleteRoomRequest,
  DeleteRoomResponse,
  DisconnectReason,
  JoinRequest,
  LeaveRequest,
  LeaveRequest_Action,
  ListParticipantsRequest,
  ListParticipantsResponse,
  MuteRoomTrackRequest,
  MuteRoomTrackResponse,
  RemoveParticipantResponse,
  RoomParticipantIdentity,
  SessionDescription,
  SignalRequest,
  SignalResponse,
  WrappedJoinRequest,
  WrappedJoinRequest_Compression,
} from "@livekit/protocol";
import type { StandInConfig } from "./config.js";
import { Logger } from "./log.js";
import { forwardStats } from "./media.js";
import { Participant, Registry, type Hooks } from "./room.js";
import { bearerToken, checkAdminGrant, checkJoinGrant, verifyAccessToken, type AccessClaims } from "./token.js";

const BODY_LIMIT = 64 * 1024;

/** What a client asks for when its signal socket opens. */
interface JoinAsk {
  autoSubscribe: boolean;
  reconnect: boolean;
  sid: string;
  /** The single-connection path: both directions on the client's one connection. */
  singleConnection: boolean;
  /** The first offer, sent along with the join on the single-connection path. */
  offer: SessionDescription | null;
}

/** The two-connection path names its options in the query. */
function queryJoin(url: URL): JoinAsk {
  const q = url.searchParams;
  return { autoSubscribe: q.get("auto_subscribe") === "1", reconnect: q.get("reconnect") === "1", sid: q.get("sid") ?? "", singleConnection: false, offer: null };
}

/** The single-connection path sends a JoinRequest, maybe gzipped, as base64url in `join_request`; null for one that does not read. */
export function wrappedJoin(url: URL): JoinAsk | null {
  try {
    const wrapped = WrappedJoinRequest.fromBinary(new Uint8Array(Buffer.from(url.searchParams.get("join_request") ?? "", "base64url")));
    const bytes = wrapped.compression === WrappedJoinRequest_Compression.GZIP ? gunzipSync(wrapped.joinRequest) : wrapped.joinRequest;
    const join = JoinRequest.fromBinary(new Uint8Array(bytes));
    return {
      autoSubscribe: join.connectionSettings?.autoSubscribe === true,
      reconnect: join.reconnect,
      sid: join.participantSid,
      singleConnection: true,
      offer: join.publisherOffer?.sdp ? join.publisherOffer : null,
    };
  } catch {
    return null;
  }
}

class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

export interface TestControlState {
  probeDelayMs: number;
  probeRefused: boolean;
  frozen: boolean;
}

export class StandIn {
  readonly registry = new Registry();
  readonly log: Logger;
  readonly control: TestControlState = { probeDelayMs: 0, probeRefused: false, frozen: false };
  private readonly http: Server;
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private readonly hooks: Hooks;
  /** Since the start, or since test control last started a measurement. */
  private measuredCpu = process.cpuUsage();
  private measuredAt = process.hrtime.bigint();

  constructor(readonly config: StandInConfig) {
    this.log = new Logger(config.quiet);
    this.hooks = { log: this.log, nodeId: config.nodeId, isFrozen: () => this.control.frozen };
    this.http = createServer((req, res) => {
      this.route(req, res).catch((err: unknown) => {
        const e = err instanceof HttpError ? err : new HttpError(500, "internal", "internal error");
        if (!(err instanceof HttpError)) this.log.error("Http", (err as Error).stack ?? String(err));
        this.sendJson(res, e.status, { code: e.code, msg: e.message });
      });
    });
    this.http.on("upgrade", (req, socket, head) => this.upgrade(req, socket, head));
  }

  listen(): Promise<number> {
    return new Promise((resolve, reject) => {
      this.http.once("error", reject);
      this.http.listen(this.config.port, this.config.bindHost, () => {
        const addr = this.http.address();
        resolve(typeof addr === "object" && addr ? addr.port : this.config.port);
      });
    });
  }

  /** Every participant gets SERVER_SHUTDOWN, then the server closes. */
  async shutdown(): Promise<void> {
    for (const room of [...this.registry.rooms.values()]) this.registry.endRoom(room, DisconnectReason.SERVER_SHUTDOWN);
    await new Promise((r) => setTimeout(r, 200));
    for (const ws of this.wss.clients) ws.terminate();
    await new Promise<void>((r) => this.http.close(() => r()));
  }

  private verify(token: string): AccessClaims {
    const check = verifyAccessToken(token, this.config.apiKey, this.config.apiSecret);
    if (!check.ok) throw new HttpError(401, "unauthenticated", check.reason);
    return check.claims;
  }

  private joinClaims(url: URL): AccessClaims {
    const claims = this.verify(url.searchParams.get("access_token") ?? "");
    const refused = checkJoinGrant(claims);
    if (refused) throw new HttpError(401, "unauthenticated", refused);
    return claims;
  }

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const refuse = (status: number, text: string) => {
      this.log.request("GET", url.pathname, status);
      const phrase = status === 401 ? "Unauthorized" : status === 400 ? "Bad Request" : "Not Found";
      socket.end(`HTTP/1.1 ${status} ${phrase}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
    };
    const single = url.pathname === "/rtc/v1" && this.config.singlePeerConnection;
    if (url.pathname !== "/rtc" && !single) return refuse(404, "not found");
    const ask = single ? wrappedJoin(url) : queryJoin(url);
    if (!ask) return refuse(400, "join_request is not a JoinRequest");
    let claims: AccessClaims;
    try {
      claims = this.joinClaims(url);
    } catch (e) {
      return refuse(401, (e as Error).message);
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      this.log.request("GET", url.pathname, 101);
      const room = this.registry.room(claims.video.room!);
      const send = (message: SignalResponse["message"]) => ws.send(new SignalResponse({ message }).toBinary());
      if (ask.reconnect) {
        const known = room.bySid(ask.sid);
        if (!known || known.identity !== claims.identity || known.closed) {
          // Not ours (a restart forgot it): the client must join afresh.
          send({ case: "leave", value: new LeaveRequest({ reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.RECONNECT, canReconnect: true }) });
          setTimeout(() => ws.close(1000, "unknown participant"), 100).unref();
          if (room.participants.size === 0) this.registry.drop(room);
          return;
        }
        known.attach(ws);
        send({ case: "reconnect", value: known.reconnectResponse() });
        known.resumed();
        return;
      }
      const older = room.byIdentity(claims.identity);
      if (older) room.remove(older, DisconnectReason.DUPLICATE_IDENTITY);
      const p = new Participant(room, claims, ask.autoSubscribe, this.hooks, ask.singleConnection);
      room.add(p);
      p.attach(ws);
      p.state = p.state === 0 ? 1 : p.state;
      p.send({ case: "join", value: p.joinResponse() });
      room.broadcastUpdate(p);
      this.log.info("Room", `${claims.identity} joined ${room.name} (${room.participants.size} in the room${ask.singleConnection ? ", one connection" : ""})`);
      if (ask.offer) p.handle(new SignalRequest({ message: { case: "offer", value: ask.offer } })).catch((e: unknown) => this.log.error("Signal", `${claims.identity}: the offer with the join failed: ${(e as Error).message}`));
      if (p.autoSubscribe) {
        let any = false;
        for (const o of room.others(p)) for (const sid of o.tracks.keys()) any = p.subscribe(sid) || any;
        if (any) p.negotiateSubscriber();
      }
    });
  }

  private async route(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const path = url.pathname;
    res.on("finish", () => this.log.request(req.method ?? "?", path, res.statusCode));
    if (req.method === "OPTIONS") {
      res.writeHead(204, { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Methods": "GET, POST", "Access-Control-Allow-Headers": "Authorization, Content-Type" });
      res.end();
      return;
    }
    if (path === "/ping" && (req.method === "GET" || req.method === "HEAD")) return this.probe(req, res);
    if ((path === "/rtc/validate" || (path === "/rtc/v1/validate" && this.config.singlePeerConnection)) && req.method === "GET") {
      try {
        this.joinClaims(url);
      } catch (e) {
        return this.sendText(res, 401, (e as Error).message);
      }
      return this.sendText(res, 200, "success");
    }
    if (path === "/rtc/v1" || path === "/rtc/v1/validate") {
      // Switched off: the client then falls back to /rtc and its two connections.
      return this.sendText(res, 404, "single peer connection signalling is not supported by this server");
    }
    if (path.startsWith("/twirp/livekit.RoomService/") && req.method === "POST") {
      return this.twirp(path.slice("/twirp/livekit.RoomService/".length), req, res);
    }
    if (this.config.testControl && path.startsWith("/__test/")) return this.testControl(path.slice("/__test/".length), req, res);
    throw new HttpError(404, "not_found", "not found");
  }

  private async probe(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (this.control.probeRefused) {
      req.socket.destroy();
      return;
    }
    if (this.control.probeDelayMs > 0) await new Promise((r) => setTimeout(r, this.control.probeDelayMs));
    res.writeHead(204, { "Access-Control-Allow-Origin": "*", "Cache-Control": "no-store" });
    res.end();
  }

  private async twirp(method: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
    const claims = this.verify(bearerToken(req.headers.authorization));
    const body = await readBody(req);
    const json = (): unknown => {
      try {
        return JSON.parse(body.toString("utf8") || "{}");
      } catch {
        throw new HttpError(400, "malformed", "the body is not JSON");
      }
    };
    const parse = <T>(make: (j: unknown) => T): T => {
      try {
        return make(json());
      } catch (e) {
        if (e instanceof HttpError) throw e;
        throw new HttpError(400, "malformed", "the body is not a request of this method");
      }
    };
    const admin = (room: string) => {
      const refused = checkAdminGrant(claims, room);
      if (refused) throw new HttpError(403, "permission_denied", refused);
    };
    const participant = (room: string, identity: string) => {
      const p = this.registry.rooms.get(room)?.byIdentity(identity);
      if (!p) throw new HttpError(404, "not_found", "participant not found");
      return p;
    };
    switch (method) {
      case "ListParticipants": {
        const r = parse((j) => ListParticipantsRequest.fromJson(j as never, { ignoreUnknownFields: true }));
        admin(r.room);
        const room = this.registry.rooms.get(r.room);
        const out = new ListParticipantsResponse({ participants: room ? [...room.participants.values()].map((p) => p.info()) : [] });
        return this.sendJson(res, 200, out.toJson());
      }
      case "RemoveParticipant": {
        const r = parse((j) => RoomParticipantIdentity.fromJson(j as never, { ignoreUnknownFields: true }));
        admin(r.room);
        const p = participant(r.room, r.identity);
        p.room.remove(p, DisconnectReason.PARTICIPANT_REMOVED);
        return this.sendJson(res, 200, new RemoveParticipantResponse().toJson());
      }
      case "MutePublishedTrack": {
        const r = parse((j) => MuteRoomTrackRequest.fromJson(j as never, { ignoreUnknownFields: true }));
        admin(r.room);
        const p = participant(r.room, r.identity);
        if (!r.muted) throw new HttpError(412, "failed_precondition", "remote unmute is not enabled");
        const track = p.requestMute(r.trackSid);
        if (!track) throw new HttpError(404, "not_found", "track not found");
        return this.sendJson(res, 200, new MuteRoomTrackResponse({ track }).toJson());
      }
      case "DeleteRoom": {
        const r = parse((j) => DeleteRoomRequest.fromJson(j as never, { ignoreUnknownFields: true }));
        admin(r.room);
        const room = this.registry.rooms.get(r.room);
        if (room) this.registry.endRoom(room, DisconnectReason.ROOM_DELETED);
        return this.sendJson(res, 200, new DeleteRoomResponse().toJson());
      }
      default:
        throw new HttpError(404, "bad_route", `no method ${method.slice(0, 60)}`);
    }
  }

  private async testControl(action: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
    const claims = this.verify(bearerToken(req.headers.authorization));
    const refused = checkAdminGrant(claims, null);
    if (refused) throw new HttpError(403, "permission_denied", refused);
    const body = req.method === "POST" ? await readBody(req) : Buffer.alloc(0);
    let args: Record<string, unknown> = {};
    if (body.length > 0) {
      try {
        const parsed: unknown = JSON.parse(body.toString("utf8"));
        if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) args = parsed as Record<string, unknown>;
      } catch {
        throw new HttpError(400, "malformed", "the body is not JSON");
      }
    }
    const str = (k: string) => (typeof args[k] === "string" ? (args[k] as string) : "");
    switch (action) {
      case "rooms":
        return this.sendJson(res, 200, { rooms: this.describeRooms() });
      case "probe": {
        if (typeof args.delayMs === "number" && args.delayMs >= 0) this.control.probeDelayMs = Math.min(args.delayMs, 60_000);
        if (typeof args.refused === "boolean") this.control.probeRefused = args.refused;
        return this.sendJson(res, 200, this.control);
      }
      case "freeze": {
        this.control.frozen = args.frozen !== false;
        return this.sendJson(res, 200, this.control);
      }
      case "drop": {
        const p = this.registry.rooms.get(str("room"))?.byIdentity(str("identity"));
        if (!p) throw new HttpError(404, "not_found", "participant not found");
        p.socket?.terminate();
        return this.sendJson(res, 200, { dropped: p.sid });
      }
      case "measure": {
        // Starts (again) or stops the forwarding-delay measurement; CPU counts from the start.
        if (args.on === false) forwardStats.enabled = false;
        else {
          forwardStats.start();
          this.measuredCpu = process.cpuUsage();
          this.measuredAt = process.hrtime.bigint();
        }
        return this.sendJson(res, 200, { measuring: forwardStats.enabled });
      }
      case "stats": {
        const cpu = process.cpuUsage(this.measuredCpu);
        const wallUs = Number((process.hrtime.bigint() - this.measuredAt) / 1000n);
        const delays = forwardStats.samples();
        const at = (q: number) => (delays.length ? delays[Math.min(delays.length - 1, Math.floor(delays.length * q))]! : 0);
        return this.sendJson(res, 200, {
          measuring: forwardStats.enabled,
          cpuUs: cpu.user + cpu.system,
          wallUs,
          forwarded: forwardStats.forwarded,
          samples: delays.length,
          p50DelayUs: at(0.5),
          p95DelayUs: at(0.95),
        });
      }
      default:
        throw new HttpError(404, "not_found", "not found");
    }
  }

  describeRooms(): unknown[] {
    return [...this.registry.rooms.values()].map((room) => ({
      name: room.name,
      sid: room.sid,
      participants: [...room.participants.values()].map((p) => ({
        sid: p.sid,
        identity: p.identity,
        name: p.claims.name,
        state: p.state,
        version: p.version,
        connected: p.socket !== null,
        singleConnection: p.singleConnection,
        connections: {
          publisher: `${p.publisher.connectionState}/${p.publisher.iceConnectionState}`,
          subscriber: `${p.subscriber.connectionState}/${p.subscriber.iceConnectionState}`,
        },
        tracks: [...p.tracks.values()].map((t) => ({
          sid: t.info.sid,
          kind: t.kind,
          source: t.info.source,
          muted: t.info.muted,
          mimeType: t.info.mimeType,
          layers: [...t.layers.keys()],
          // Milliseconds since each layer's last packet (-1: none yet), for a test that reads a stall.
          layerIdleMs: Object.fromEntries([...t.layers].map(([rid, l]) => [rid, l.lastPacket > 0 ? Date.now() - l.lastPacket : -1])),
          // Per layer: key frames seen while forwarded, and key-frame requests sent to the publisher.
          keyFrames: Object.fromEntries([...t.layers].map(([rid, l]) => [rid, l.keyFrames])),
          keyRequests: Object.fromEntries([...t.layers].map(([rid, l]) => [rid, l.keyRequests])),
        })),
        subscriptions: [...p.downs.values()].map((d) => ({
          trackSid: d.trackSid,
          publisher: room.bySid(d.source.ownerSid)?.identity ?? "",
          layer: d.current,
          target: d.target,
          packetsSent: d.packetsSent,
          keyFramesSent: d.keyFramesSent,
          keyRequestsReceived: d.keyRequestsReceived,
          transport: (d.sender.dtlsTransport as { state?: string } | undefined)?.state ?? "",
        })),
        requested: Object.fromEntries(
          [...p.requested].map(([sid, s]) => [sid, { quality: s.quality, width: s.width, height: s.height, disabled: s.disabled }]),
        ),
      })),
    }));
  }

  private sendJson(res: ServerResponse, status: number, value: unknown): void {
    if (res.headersSent) return;
    const text = JSON.stringify(value, (_k, v: unknown) => (typeof v === "bigint" ? v.toString() : v));
    res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
    res.end(text);
  }

  private sendText(res: ServerResponse, status: number, text: string): void {
    res.writeHead(status, { "Content-Type": "text/plain; charset=utf-8", "Access-Control-Allow-Origin": "*", "Content-Length": Buffer.byteLength(text) });
    res.end(text);
  }
}

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (c: Buffer) => {
      size += c.length;
      if (size > BODY_LIMIT) {
        reject(new HttpError(413, "malformed", "the body is too large"));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}
