// Calls and voice: direct and group calls with their ring deadline and call-event messages, the
// LiveKit tokens for calls and voice channels, the media nodes and their pings, the voice presence
// kept over the voice socket (a second connection to /ws), and voice moderation in guilds.
// Calls and presences are live state: they live in memory and end with the process.
import { randomBytes } from "node:crypto";
import type { App, UserRow } from "../app.js";
import type { RequestContext } from "../http/context.js";
import { HttpError, badRequest, forbidden, notFound } from "../http/errors.js";
import { TalkClock, PROBE_MS } from "./callTalkTime.js";
import { guildVoiceLinks } from "./guildManagement.js";
import { PERM, holds } from "./guildRights.js";
import { livekitSettings, mintJoinToken, roomService, type LivekitSettings } from "./livekit.js";
import { canReadChannel, channelById, createMessage, isParticipant, openDirectChat } from "./messaging.js";

export const CALL_MESSAGES = {
  notConfigured: "LiveKit is not configured on this server (503)",
  callNotFound: "Call not found",
  callEnded: "Call has ended",
  notInCall: "You are not a participant of this call",
  selfCall: "You cannot call yourself",
  userNotFound: "User not found",
  callRefused: "This user does not accept calls from you",
  notVoiceChannel: "Not a voice channel",
  noVoiceAccess: "You may not join this voice channel",
  unknownAction: 'action must be "disconnect", "move", "server-mute" or "server-deafen"',
  noModerationRight: "You need the right to manage voice or members",
};

export const RING_MS = 60_000;
const PREVIEW_LIMIT = 100_000;
const PREVIEW = /^data:image\/(jpeg|png|webp);base64,[A-Za-z0-9+/]+={0,2}$/;
const ACTIONS = new Set(["disconnect", "move", "server-mute", "server-deafen"]);

interface MediaNode {
  id: string;
  url: string;
}

interface Call {
  id: string;
  type: "direct" | "group";
  initiatorId: number;
  conversationId: number;
  invited: Set<number>;
  joined: Set<number>;
  identities: Map<number, string>;
  status: "ringing" | "active" | "ended";
  createdAt: number;
  ringExpiresAt: number;
  answeredAt: number | null;
  ringTimer: NodeJS.Timeout | null;
  /** From the answer on: the time the call's node carried it. */
  talk: TalkClock | null;
}

interface Presence {
  clientId: number;
  sessionId: string;
  userId: number;
  guildId: number;
  channelId: number;
  muted: boolean;
  deafened: boolean;
  camera_on: boolean;
  streaming: boolean;
  stream_preview: string | null;
}

interface ModerationState {
  user_id: number;
  muted: boolean;
  deafened: boolean;
}

/** Checks a user must pass before they may ring another (blocks, `privacy_call`); null lets it through. */
export type CallCheck = (caller: UserRow, target: UserRow) => string | null;

interface CallsState {
  calls: Map<string, Call>;
  presences: Map<number, Presence>;
  /** Per session key ("channel:5", "call:ab…"): the node the session was sent to. */
  sessionNodes: Map<string, string>;
  /** Test control: the node the server wants a session on. */
  preferredNodes: Map<string, string>;
  pings: Map<string, Record<string, number | null>>;
  moderation: Map<number, Map<number, ModerationState>>;
  callChecks: CallCheck[];
  ringMs: number;
  probeMs: number;
}

const states = new WeakMap<App, CallsState>();
export function callsState(app: App): CallsState {
  let s = states.get(app);
  if (!s) {
    s = { calls: new Map(), presences: new Map(), sessionNodes: new Map(), preferredNodes: new Map(), pings: new Map(), moderation: new Map(), callChecks: [], ringMs: RING_MS, probeMs: PROBE_MS };
    states.set(app, s);
  }
  return s;
}

type Body = Record<string, unknown>;
const isObject = (v: unknown): v is Body => typeof v === "object" && v !== null && !Array.isArray(v);

function idOf(v: unknown): number | null {
  const n = typeof v === "string" && /^\d{1,16}$/.test(v) ? Number(v) : v;
  return typeof n === "number" && Number.isSafeInteger(n) && n > 0 ? n : null;
}

function requiredId(body: Body, key: string): number {
  const id = idOf(body[key]);
  if (id === null) throw badRequest(`${key} must be a positive integer`);
  return id;
}

const userById = (app: App, id: number) =>
  app.db.prepare("SELECT * FROM users WHERE id = ? AND deleted_at IS NULL").get(id) as UserRow | undefined;

const shownName = (u: UserRow | undefined) => (u ? u.display_name || u.username : "");

/** The key and secret shared by every node; the address is the first node's. */
function mediaSettings(app: App): LivekitSettings | null {
  const first = app.config.mediaNodes[0];
  return livekitSettings(first ? { ...process.env, LIVEKIT_URL: first.url } : process.env);
}

/** The nodes from the flags, else LIVEKIT_URL as the one node. */
function mediaNodes(app: App, settings: LivekitSettings | null): MediaNode[] {
  if (!settings) return [];
  return app.config.mediaNodes.length ? app.config.mediaNodes : [{ id: "default", url: settings.url }];
}

/** Stops a call's ring and its talk clock; the seconds its node carried it, when it was answered with media. */
function stopTimers(call: Call): number | null {
  if (call.ringTimer) clearTimeout(call.ringTimer);
  call.ringTimer = null;
  const seconds = call.talk?.stop() ?? null;
  call.talk = null;
  return seconds;
}

const pingUrl = (node: MediaNode) => `${node.url.replace(/^ws/, "http")}/ping`;

/** A ping map as sent: node id to whole milliseconds or null; anything else is dropped. */
function readPings(v: unknown): Record<string, number | null> | null {
  if (!isObject(v)) return null;
  const out: Record<string, number | null> = {};
  for (const [k, ms] of Object.entries(v)) {
    if (ms === null || (typeof ms === "number" && Number.isFinite(ms) && ms >= 0)) out[k.slice(0, 64)] = ms;
  }
  return out;
}

export function register(app: App): void {
  const state = callsState(app);
  const r = app.router;
  const auth = { auth: "required" as const };
  const settings = mediaSettings(app);
  const nodes = mediaNodes(app, settings);
  const links = guildVoiceLinks(app);
  const send = (userId: number, frame: { type: string; data?: unknown; [k: string]: unknown }) => app.hub?.sendToUser(userId, frame) ?? 0;

  const setReadiness = () => {
    app.state.readiness.media = nodes.length > 0;
  };
  setReadiness();
  app.resetHooks.push(() => {
    setReadiness(); // the state's reset assumes a media server
    for (const call of state.calls.values()) stopTimers(call);
    state.calls.clear();
    state.presences.clear();
    state.sessionNodes.clear();
    state.preferredNodes.clear();
    state.pings.clear();
    state.moderation.clear();
    for (const timer of standingMutes.values()) clearTimeout(timer);
    standingMutes.clear();
    state.ringMs = RING_MS;
    state.probeMs = PROBE_MS;
    setReadiness();
  });
  app.stopHooks.push(() => {
    for (const call of state.calls.values()) stopTimers(call);
    for (const timer of standingMutes.values()) clearTimeout(timer);
  });

  function requireMedia(): LivekitSettings {
    if (!settings || nodes.length === 0 || !app.state.readiness.media) throw new HttpError(503, CALL_MESSAGES.notConfigured);
    return settings;
  }

  /** The node for a session: never the failed one (unless it is the only one), the server's wish, else the lowest ping. */
  function chooseNode(key: string, pings: Record<string, number | null> | null, failed: string | null): MediaNode {
    const others = nodes.filter((n) => n.id !== failed);
    const candidates = others.length ? others : nodes;
    const wanted = state.preferredNodes.get(key);
    const preferred = candidates.find((n) => n.id === wanted);
    if (preferred) return preferred;
    let best: MediaNode | null = null;
    let bestMs = Infinity;
    for (const n of candidates) {
      const ms = pings?.[n.id];
      if (typeof ms === "number" && ms < bestMs) {
        best = n;
        bestMs = ms;
      }
    }
    return best ?? candidates[0]!;
  }

  /** Whether a user is in the room of a session key now (a voice presence there, or joined to the call). */
  function inRoom(userId: number, key: string): boolean {
    const [kind, id] = [key.slice(0, key.indexOf(":")), key.slice(key.indexOf(":") + 1)];
    if (kind === "channel") return state.presences.get(userId)?.channelId === Number(id);
    return state.calls.get(id)?.joined.has(userId) === true;
  }

  /** The node others in the room were sent to: a room lives on one node, or its halves never hear each other. */
  function roomNode(key: string, me: number): string | null {
    for (const [k, nodeId] of state.sessionNodes) {
      const at = k.indexOf(":");
      const userId = Number(k.slice(0, at));
      if (userId !== me && k.slice(at + 1) === key && inRoom(userId, key)) return nodeId;
    }
    return null;
  }

  /** The node a voice channel's settings pin it to, when that node is configured. */
  function pinnedNode(channelId: number): string | null {
    const row = channelById(app, channelId) as { settings?: unknown } | undefined;
    let wanted: unknown = null;
    try {
      wanted = typeof row?.settings === "string" ? (JSON.parse(row.settings) as Body).voice_media_node : null;
    } catch {
      wanted = null;
    }
    return typeof wanted === "string" && nodes.some((n) => n.id === wanted) ? wanted : null;
  }

  function nodeFor(ctx: RequestContext, key: string, body: Body): MediaNode {
    const pings = readPings(body.pings);
    if (pings) state.pings.set(`${ctx.user.user.id}:${key}`, pings);
    const failed = typeof body.failed_node === "string" ? body.failed_node : null;
    const held = roomNode(key, ctx.user.user.id);
    const pinned = key.startsWith("channel:") ? pinnedNode(Number(key.slice("channel:".length))) : null;
    const node =
      (!state.preferredNodes.has(key) && held !== failed ? nodes.find((n) => n.id === held) : undefined) ??
      (!state.preferredNodes.has(key) && pinned !== null && pinned !== failed ? nodes.find((n) => n.id === pinned) : undefined) ??
      chooseNode(key, pings ?? state.pings.get(`${ctx.user.user.id}:${key}`) ?? null, failed);
    state.sessionNodes.set(`${ctx.user.user.id}:${key}`, node.id);
    return node;
  }

  const metadataOf = (u: UserRow) => JSON.stringify({ username: u.username, avatar_url: null, banner_url: null });

  // -------------------------------------------------------------------------------------------
  // Voice channels

  /** The voice channel when the user may join it: 404 for none, 400 for another kind, 403 for no access. */
  function voiceChannel(userId: number, channelId: number) {
    const channel = channelById(app, channelId);
    if (!channel) throw notFound("Channel not found");
    if (channel.type !== "voice" || channel.guild_id === null) throw badRequest(CALL_MESSAGES.notVoiceChannel);
    if (!canReadChannel(app, channel, userId)) throw forbidden(CALL_MESSAGES.noVoiceAccess);
    const bits = links.permissionsOf(channel.guild_id, userId);
    if (bits === null || !holds(bits, PERM.SEND_VOICE)) throw forbidden(CALL_MESSAGES.noVoiceAccess);
    return { ...channel, guild_id: channel.guild_id };
  }

  function mayJoinVoice(userId: number, channelId: number): { guild_id: number } | null {
    try {
      return voiceChannel(userId, channelId);
    } catch {
      return null;
    }
  }

  const rosterEntry = (p: Presence) => {
    const u = userById(app, p.userId);
    return {
      id: p.userId,
      user_id: p.userId,
      username: u?.username ?? "",
      display_name: u?.display_name ?? u?.username ?? "",
      avatar_url: null,
      muted: p.muted,
      deafened: p.deafened,
      camera_on: p.camera_on,
      streaming: p.streaming,
      stream_preview: p.streaming ? p.stream_preview : null,
    };
  };

  const roster = (channelId: number) => [...state.presences.values()].filter((p) => p.channelId === channelId).map(rosterEntry);
  links.roster = roster;

  /** Every member who sees the channel learns its participants. */
  function announceCount(guildId: number, channelId: number): void {
    const frame = { type: "voice-participant-count", data: { guild_id: guildId, channel_id: channelId, participants: roster(channelId) } };
    for (const id of links.memberIds(guildId)) if (links.canSeeChannel(channelId, id)) send(id, frame);
  }

  function dropPresence(userId: number): void {
    const p = state.presences.get(userId);
    if (!p) return;
    state.presences.delete(userId);
    announceCount(p.guildId, p.channelId);
  }

  function logFrame(userId: number, message: Body): void {
    const shown: Body = {};
    for (const [k, v] of Object.entries(message)) shown[k] = k === "image" && typeof v === "string" ? `<${v.length} characters>` : v;
    app.log.info("Voice", `user ${userId} ${JSON.stringify(shown)}`);
  }

  const hub = app.hub;
  if (hub) {
    const bool = (v: unknown) => v === true;
    hub.onClientMessage("voice-join", (client, msg) => {
      logFrame(client.userId, msg);
      const channelId = idOf(msg.channel_id);
      const channel = channelId === null ? null : mayJoinVoice(client.userId, channelId);
      if (channelId === null || !channel) return;
      const old = state.presences.get(client.userId);
      if (old && old.clientId !== client.id) app.hub?.sendToClient(old.clientId, { type: "voice-session-replaced", channel_id: old.channelId });
      const moderated = state.moderation.get(channel.guild_id)?.get(client.userId);
      state.presences.set(client.userId, {
        clientId: client.id,
        sessionId: client.sessionId,
        userId: client.userId,
        guildId: channel.guild_id,
        channelId,
        muted: bool(msg.muted) || !!moderated?.muted,
        deafened: bool(msg.deafened) || !!moderated?.deafened,
        camera_on: bool(msg.camera_on),
        streaming: bool(msg.streaming),
        stream_preview: old?.channelId === channelId ? old.stream_preview : null,
      });
      if (old && old.channelId !== channelId) announceCount(old.guildId, old.channelId);
      announceCount(channel.guild_id, channelId);
      if (moderated?.muted) enforceStandingMute(client.userId);
    });
    const ownPresence = (client: { id: number; userId: number }, msg: Body) => {
      const p = state.presences.get(client.userId);
      return p && p.clientId === client.id && p.channelId === idOf(msg.channel_id) ? p : null;
    };
    hub.onClientMessage("voice-leave", (client, msg) => {
      logFrame(client.userId, msg);
      if (ownPresence(client, msg)) dropPresence(client.userId);
    });
    hub.onClientMessage("voice-mute", (client, msg) => {
      logFrame(client.userId, msg);
      const p = ownPresence(client, msg);
      if (!p) return;
      const moderated = state.moderation.get(p.guildId)?.get(p.userId);
      p.muted = bool(msg.muted) || !!moderated?.muted;
      p.deafened = bool(msg.deafened) || !!moderated?.deafened;
      announceCount(p.guildId, p.channelId);
      // A client that unmutes itself under a server mute is muted again on the node.
      if (moderated?.muted && !bool(msg.muted)) enforceStandingMute(p.userId);
    });
    hub.onClientMessage("voice-media-state", (client, msg) => {
      logFrame(client.userId, msg);
      const p = ownPresence(client, msg);
      if (!p) return;
      p.camera_on = bool(msg.camera_on);
      p.streaming = bool(msg.streaming);
      if (!p.streaming) p.stream_preview = null;
      announceCount(p.guildId, p.channelId);
    });
    hub.onClientMessage("voice-stream-preview", (client, msg) => {
      logFrame(client.userId, msg);
      // The sender is the socket's user, whatever `user_id` says, and only a participant's preview
      // of a safe inline picture is passed on: it ends up in every viewer's <img>.
      const p = ownPresence(client, msg);
      const image = msg.image;
      if (!p || typeof image !== "string" || image.length >= PREVIEW_LIMIT || !PREVIEW.test(image)) return;
      p.stream_preview = image;
      const frame = { type: "voice-stream-preview", channel_id: p.channelId, user_id: p.userId, image };
      for (const id of links.memberIds(p.guildId)) if (id !== p.userId && links.canSeeChannel(p.channelId, id)) send(id, frame);
    });
    hub.onClientClose((client) => {
      const p = state.presences.get(client.userId);
      if (p && p.clientId === client.id) dropPresence(client.userId);
    });
  }

  r.post(
    "/api/livekit/token/voice-room",
    async (ctx) => {
      const body = ctx.json();
      const channelId = requiredId(body, "channel_id");
      const user = ctx.user.user;
      voiceChannel(user.id, channelId);
      const lk = requireMedia();
      const node = nodeFor(ctx, `channel:${channelId}`, body);
      const token = await mintJoinToken(lk, {
        room: `voice_${channelId}`,
        identity: String(user.id),
        name: shownName(user),
        metadata: metadataOf(user),
      });
      return { token, livekitUrl: node.url, nodeId: node.id };
    },
    auth,
  );

  // -------------------------------------------------------------------------------------------
  // Calls

  const liveCall = (id: string | undefined, userId: number): Call => {
    const call = id ? state.calls.get(id) : undefined;
    if (!call) throw notFound(CALL_MESSAGES.callNotFound);
    if (!call.invited.has(userId)) throw forbidden(CALL_MESSAGES.notInCall);
    if (call.status === "ended") throw new HttpError(410, CALL_MESSAGES.callEnded);
    return call;
  };

  const toInvited = (call: Call, frame: { type: string; data: unknown }) => {
    for (const id of call.invited) send(id, frame);
  };

  const callEvent = (call: Call, authorId: number, subtype: string, content: string) => {
    try {
      createMessage(app, { channel_id: call.conversationId, user_id: authorId, content, message_subtype: subtype });
    } catch (err) {
      app.log.error("Calls", `call-event message failed: ${err instanceof Error ? err.message : String(err)}`);
    }
  };

  /** The probe address of the node the call's room lives on, once someone was sent there. */
  const callNodeProbe = (call: Call): string | null => {
    const id = roomNode(`call:${call.id}`, 0);
    const node = nodes.find((n) => n.id === id);
    return node ? pingUrl(node) : null;
  };

  /** Ends the call and writes what happened into its conversation. */
  function endCall(call: Call, by: number | null): void {
    if (call.status === "ended") return;
    const seconds = stopTimers(call);
    call.status = "ended";
    toInvited(call, { type: "call-ended", data: { call_id: call.id } });
    const initiator = userById(app, call.initiatorId);
    if (call.answeredAt !== null) {
      callEvent(call, call.initiatorId, "call_ended", String(seconds ?? Math.max(0, Math.round((Date.now() - call.answeredAt) / 1000))));
    } else if (call.type === "direct") {
      const calleeId = [...call.invited].find((id) => id !== call.initiatorId)!;
      if (by === null) callEvent(call, calleeId, "call_missed", shownName(initiator));
      else if (by === calleeId) callEvent(call, calleeId, "call_declined", shownName(initiator));
      else callEvent(call, call.initiatorId, "call_no_answer", shownName(userById(app, calleeId)));
    }
    if (settings) void roomService(settings).deleteRoom(`call_${call.id}`).catch(() => {});
    state.preferredNodes.delete(`call:${call.id}`);
  }

  const participantEntry = (id: number) => {
    const u = userById(app, id);
    return { user_id: id, id, display_name: u?.display_name ?? null, username: u?.username ?? "", email: "", avatar_url: null, status: u?.status ?? "offline" };
  };

  r.post(
    "/api/calls",
    (ctx) => {
      const body = ctx.json();
      const caller = ctx.user.user;
      const targetId = requiredId(body, "target_user_id");
      const type = body.call_type === undefined ? "direct" : body.call_type;
      if (type !== "direct" && type !== "group") throw badRequest('call_type must be "direct" or "group"');
      if (targetId === caller.id) throw badRequest(CALL_MESSAGES.selfCall);
      const target = userById(app, targetId);
      if (!target) throw notFound(CALL_MESSAGES.userNotFound);
      for (const check of state.callChecks) {
        const refusal = check(caller, target);
        if (refusal !== null) throw forbidden(refusal);
      }
      const invited = new Set([caller.id, targetId]);
      let conversationId: number;
      const given = body.conversation_channel_id;
      if (given !== undefined && given !== null) {
        conversationId = requiredId(body, "conversation_channel_id");
        const channel = channelById(app, conversationId);
        if (!channel || channel.guild_id !== null || !isParticipant(app, conversationId, caller.id)) throw forbidden("You are not a participant of this conversation");
        if (type === "group") {
          const members = app.db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ?").all(conversationId) as { user_id: number }[];
          for (const m of members) invited.add(m.user_id);
        } else if (!isParticipant(app, conversationId, targetId)) {
          throw forbidden("You are not a participant of this conversation");
        }
      } else {
        conversationId = openDirectChat(app, caller.id, targetId);
      }
      const now = Date.now();
      const call: Call = {
        id: randomBytes(12).toString("hex"),
        type,
        initiatorId: caller.id,
        conversationId,
        invited,
        joined: new Set([caller.id]),
        identities: new Map([...invited].map((id) => [id, `p_${randomBytes(8).toString("hex")}`])),
        status: "ringing",
        createdAt: now,
        ringExpiresAt: now + state.ringMs,
        answeredAt: null,
        ringTimer: null,
        talk: null,
      };
      call.ringTimer = setTimeout(() => {
        call.ringTimer = null;
        if (call.answeredAt === null) endCall(call, null);
      }, state.ringMs);
      call.ringTimer.unref();
      state.calls.set(call.id, call);
      const frame = {
        type: "call-incoming",
        data: { call_id: call.id, initiator_id: caller.id, initiator_name: shownName(caller), initiator_avatar: null, type, conversation_channel_id: conversationId },
      };
      for (const id of invited) if (id !== caller.id) send(id, frame);
      return { callId: call.id };
    },
    auth,
  );

  r.get(
    "/api/calls/:id",
    (ctx) => {
      const call = state.calls.get(ctx.params.id ?? "");
      if (!call) throw notFound(CALL_MESSAGES.callNotFound);
      if (!call.invited.has(ctx.user.user.id)) throw forbidden(CALL_MESSAGES.notInCall);
      return {
        id: call.id,
        callId: call.id,
        type: call.type,
        status: call.status,
        initiator_id: call.initiatorId,
        conversation_channel_id: call.conversationId,
        ringExpiresAt: call.ringExpiresAt,
        participants: [...call.joined].map(participantEntry),
      };
    },
    auth,
  );

  r.post(
    "/api/calls/:id/join",
    (ctx) => {
      const me = ctx.user.user.id;
      const call = liveCall(ctx.params.id, me);
      if (!call.joined.has(me)) {
        call.joined.add(me);
        if (call.answeredAt === null) {
          call.answeredAt = Date.now();
          call.status = "active";
          if (call.ringTimer) clearTimeout(call.ringTimer);
          call.ringTimer = null;
          if (settings) call.talk = new TalkClock(() => callNodeProbe(call), Date.now, state.probeMs);
        }
      }
      toInvited(call, { type: "call-participant-joined", data: { call_id: call.id, user_id: me } });
      return { callId: call.id, participants: [...call.joined].map(participantEntry) };
    },
    auth,
  );

  r.post(
    "/api/calls/:id/end",
    (ctx) => {
      const me = ctx.user.user.id;
      const call = liveCall(ctx.params.id, me);
      if (call.type === "direct") {
        endCall(call, me);
        return { ok: true };
      }
      call.joined.delete(me);
      toInvited(call, { type: "call-participant-left", data: { call_id: call.id, user_id: me } });
      if (call.joined.size === 0) endCall(call, me);
      return { ok: true };
    },
    auth,
  );

  r.post(
    "/api/livekit/token/direct-call",
    async (ctx) => {
      const body = ctx.json();
      const callId = typeof body.call_id === "string" ? body.call_id : "";
      if (!callId) throw badRequest("call_id is required");
      const me = ctx.user.user;
      const call = liveCall(callId, me.id);
      const lk = requireMedia();
      const node = nodeFor(ctx, `call:${call.id}`, body);
      const token = await mintJoinToken(lk, {
        room: `call_${call.id}`,
        identity: call.identities.get(me.id)!,
        name: shownName(me),
        metadata: metadataOf(me),
      });
      const identityMap: Record<string, number> = {};
      for (const [userId, identity] of call.identities) identityMap[identity] = userId;
      return { token, livekitUrl: node.url, nodeId: node.id, identityMap };
    },
    auth,
  );

  // -------------------------------------------------------------------------------------------
  // Nodes and pings

  // With a channel (the channel editor): which node the channel is pinned to and where its room is now.
  r.get(
    "/api/livekit/nodes",
    (ctx) => {
      const list = { multi: nodes.length > 1, nodes: nodes.map((n, i) => ({ id: n.id, ping_url: pingUrl(n), primary: i === 0, healthy: true })) };
      const raw = ctx.query.get("channel_id");
      if (raw === null) return list;
      const channelId = idOf(raw);
      if (channelId === null) throw badRequest("channel_id must be a positive integer");
      voiceChannel(ctx.user.user.id, channelId);
      const key = `channel:${channelId}`;
      return { ...list, selected: pinnedNode(channelId) ?? "", current: roomNode(key, 0) ?? "" };
    },
    auth,
  );

  r.post(
    "/api/livekit/pings",
    (ctx) => {
      const body = ctx.json();
      const me = ctx.user.user.id;
      let key: string;
      if (body.channel_id !== undefined) {
        const channelId = requiredId(body, "channel_id");
        voiceChannel(me, channelId);
        key = `channel:${channelId}`;
      } else {
        key = `call:${liveCall(typeof body.call_id === "string" ? body.call_id : undefined, me).id}`;
      }
      const pings = readPings(body.pings);
      if (pings) state.pings.set(`${me}:${key}`, pings);
      if (nodes.length === 0) return {};
      return { node_id: chooseNode(key, pings ?? state.pings.get(`${me}:${key}`) ?? null, null).id };
    },
    auth,
  );

  // -------------------------------------------------------------------------------------------
  // Voice moderation

  const moderationStates = (guildId: number) => [...(state.moderation.get(guildId)?.values() ?? [])].filter((s) => s.muted || s.deafened);

  r.get(
    "/api/guilds/:id/voice/moderation",
    (ctx) => {
      const guildId = idOf(ctx.params.id);
      if (guildId === null) throw badRequest("Guild id must be a positive integer");
      if (links.permissionsOf(guildId, ctx.user.user.id) === null) throw forbidden("You are not a member of this server");
      return { states: moderationStates(guildId) };
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/voice/moderation",
    async (ctx) => {
      const guildId = idOf(ctx.params.id);
      if (guildId === null) throw badRequest("Guild id must be a positive integer");
      const bits = links.permissionsOf(guildId, ctx.user.user.id);
      if (bits === null) throw forbidden("You are not a member of this server");
      if (!holds(bits, PERM.MANAGE_VOICE_SETTINGS) && !holds(bits, PERM.MANAGE_MEMBERS)) throw forbidden(CALL_MESSAGES.noModerationRight);
      const body = ctx.json();
      const action = body.action;
      if (typeof action !== "string" || !ACTIONS.has(action)) throw badRequest(CALL_MESSAGES.unknownAction);
      const userId = requiredId(body, "user_id");
      if (links.permissionsOf(guildId, userId) === null) throw notFound("Member not found");
      const presence = state.presences.get(userId);
      const inGuild = presence && presence.guildId === guildId ? presence : null;
      const notice: Body = { action, guild_id: guildId, user_id: userId };
      if (action === "move") {
        const target = requiredId(body, "channel_id");
        if (!mayJoinVoice(userId, target) || channelById(app, target)?.guild_id !== guildId) throw badRequest("channel_id must be a voice channel of this server the member may join");
        notice.channel_id = target;
      }
      if (action === "server-mute" || action === "server-deafen") {
        const key = action === "server-mute" ? "muted" : "deafened";
        if (typeof body[key] !== "boolean") throw badRequest(`${key} must be true or false`);
        const perGuild = state.moderation.get(guildId) ?? new Map<number, ModerationState>();
        state.moderation.set(guildId, perGuild);
        const entry = perGuild.get(userId) ?? { user_id: userId, muted: false, deafened: false };
        entry[key] = body[key] as boolean;
        perGuild.set(userId, entry);
        notice[key] = body[key];
        if (inGuild) inGuild[key] = entry[key] || inGuild[key];
        const frame = { type: "guild:voice:moderation", data: { guild_id: guildId, states: moderationStates(guildId) } };
        for (const id of links.memberIds(guildId)) send(id, frame);
      }
      if (inGuild) {
        notice.channel_id ??= inGuild.channelId;
        app.hub?.sendToSession(inGuild.sessionId, { type: "voice:moderation", data: notice });
        if (settings) await enforce(settings, action, inGuild, body);
        if (action === "disconnect") dropPresence(userId);
        else announceCount(inGuild.guildId, inGuild.channelId);
      }
      return { ok: true };
    },
    auth,
  );

  /** The media node carries out what the client is told, so a client that ignores it still complies. */
  /** For a server mute: whether the member had a microphone on the node to mute. */
  async function enforce(lk: LivekitSettings, action: string, p: Presence, body: Body): Promise<boolean> {
    const nodeId = state.sessionNodes.get(`${p.userId}:channel:${p.channelId}`);
    const node = nodes.find((n) => n.id === nodeId) ?? nodes[0];
    if (!node) return false;
    const service = roomService({ ...lk, url: node.url });
    const room = `voice_${p.channelId}`;
    const identity = String(p.userId);
    try {
      if (action === "disconnect") await service.removeParticipant(room, identity);
      if (action === "server-mute" && body.muted === true) {
        const participant = (await service.listParticipants(room)).find((x) => x.identity === identity);
        const audio = (participant?.tracks ?? []).filter((track) => track.type === 0);
        for (const track of audio) if (!track.muted) await service.mutePublishedTrack(room, identity, track.sid, true);
        return audio.length > 0;
      }
    } catch (err) {
      app.log.error("Calls", `moderation on the media node failed: ${err instanceof Error ? err.message : String(err)}`);
    }
    return false;
  }

  // A server mute made before the member's voice presence reached us (or one the client ignored)
  // is carried out on the media node too. The microphone may be published a little after the
  // presence, so the node is asked again every second for a while until it holds one.
  const standingMutes = new Map<number, ReturnType<typeof setTimeout>>();
  const STANDING_MUTE_TRIES = 15;
  function enforceStandingMute(userId: number): void {
    if (!settings) return;
    clearTimeout(standingMutes.get(userId));
    standingMutes.delete(userId);
    const lk = settings;
    let tries = 0;
    const attempt = async () => {
      standingMutes.delete(userId);
      const p = state.presences.get(userId);
      if (!p || !state.moderation.get(p.guildId)?.get(userId)?.muted) return;
      if (await enforce(lk, "server-mute", p, { muted: true })) return;
      if (++tries < STANDING_MUTE_TRIES && state.presences.get(userId) === p) standingMutes.set(userId, setTimeout(() => void attempt(), 1000));
    };
    void attempt();
  }

  // -------------------------------------------------------------------------------------------
  // Test control: the server names another node for a session.

  if (app.config.testControl) {
    r.post("/__test/calls/settings", (ctx) => {
      const body = ctx.json();
      const setting = (key: string) => {
        const ms = body[key];
        if (ms === undefined) return undefined;
        if (typeof ms !== "number" || !Number.isSafeInteger(ms) || ms < 100) throw badRequest(`${key} must be an integer of at least 100`);
        return ms;
      };
      const [ring, probe] = [setting("ring_ms"), setting("probe_ms")];
      if (ring === undefined && probe === undefined) throw badRequest("ring_ms or probe_ms is required");
      if (ring !== undefined) state.ringMs = ring;
      if (probe !== undefined) state.probeMs = probe;
      return { ring_ms: state.ringMs, probe_ms: state.probeMs };
    });
    r.post("/__test/calls/media-node", (ctx) => {
      const body = ctx.json();
      const nodeId = typeof body.node_id === "string" ? body.node_id : "";
      if (!nodes.some((n) => n.id === nodeId)) throw badRequest("node_id must name a configured node");
      const notify = body.notify !== false;
      if (body.channel_id !== undefined) {
        const channelId = requiredId(body, "channel_id");
        state.preferredNodes.set(`channel:${channelId}`, nodeId);
        if (notify) for (const p of state.presences.values()) if (p.channelId === channelId) send(p.userId, { type: "voice:media-node", data: { channel_id: channelId, node_id: nodeId } });
      } else {
        const call = state.calls.get(typeof body.call_id === "string" ? body.call_id : "");
        if (!call) throw notFound(CALL_MESSAGES.callNotFound);
        state.preferredNodes.set(`call:${call.id}`, nodeId);
        if (notify) for (const id of call.joined) send(id, { type: "voice:media-node", data: { call_id: call.id, node_id: nodeId } });
      }
      return { ok: true };
    });
    r.get("/__test/calls", () => ({
      calls: [...state.calls.values()].map((c) => ({ id: c.id, type: c.type, status: c.status, initiator_id: c.initiatorId, invited: [...c.invited], joined: [...c.joined], conversation_channel_id: c.conversationId, node_answers: c.talk?.live ?? null })),
      presences: [...state.presences.values()].map((p) => ({ ...rosterEntry(p), channel_id: p.channelId, guild_id: p.guildId })),
      session_nodes: Object.fromEntries(state.sessionNodes),
    }));
  }
}
