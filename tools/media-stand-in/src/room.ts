// Rooms and participants: the signal protocol of one participant, its peer connections and what
// others learn of it. On the two-connection path the client offers on the publisher connection
// and the stand-in on the subscriber connection. On the single-connection path the client's
// connection carries both directions: the client always offers, with receive-only sections the
// stand-in fills with forwarded tracks in its answers, and asks for more sections when short.
import { randomBytes } from "node:crypto";
import type { WebSocket } from "ws";
import { RTCPeerConnection, type RTCRtpTransceiver } from "werift";
import { keepConsent } from "./consent.js";
import {
  AddTrackRequest,
  ClientConfiguration,
  Codec,
  DisconnectReason,
  JoinResponse,
  LeaveRequest,
  LeaveRequest_Action,
  MediaSectionsRequirement,
  MuteTrackRequest,
  ParticipantInfo,
  ParticipantInfo_State,
  ParticipantPermission,
  ParticipantUpdate,
  Pong,
  ReconnectResponse,
  Room as RoomInfo,
  ServerInfo,
  ServerInfo_Edition,
  SessionDescription,
  SignalRequest,
  SignalResponse,
  SignalTarget,
  SpeakerInfo,
  SpeakersChanged,
  TrackInfo,
  TrackPublishedResponse,
  TrackSource as LkTrackSource,
  TrackType,
  TrickleRequest,
  UpdateSubscription,
  UpdateTrackSettings,
  VideoLayer,
} from "@livekit/protocol";
import type { AccessClaims } from "./token.js";
import { DownTrack, LOOPBACK_BITRATES, TrackSource, alignAnswerToOffer, isLoopbackCandidate, keepLoopbackCandidates, peerConfig, withSendBitrates } from "./media.js";
import type { Logger } from "./log.js";

export const SERVER_VERSION = "1.9.0";
const PROTOCOL_VERSION = 16;
const PING_INTERVAL_S = 5;
const PING_TIMEOUT_S = 15;
/** How long a participant whose socket dropped may come back with a resume. */
const RESUME_WINDOW_MS = 20_000;
const SPEAKER_CHECK_MS = 250;
/** Audio louder than this (dBov, lower is louder) counts as speech. */
const SPEECH_LEVEL_DBOV = 45;
/** Share of packets in a check window that must be speech. */
const SPEECH_SHARE = 0.4;

function newId(prefix: string): string {
  return prefix + randomBytes(9).toString("base64url");
}

export interface Hooks {
  log: Logger;
  nodeId: string;
  /** Frozen: signal requests and media are not answered, as on a hung node. */
  isFrozen(): boolean;
}

export class Participant {
  readonly sid = newId("PA_");
  readonly joinedAt = Date.now();
  state = ParticipantInfo_State.JOINING;
  version = 1;
  readonly tracks = new Map<string, TrackSource>();
  /** Tracks announced by add_track whose sender the publisher has not offered yet, by client id. */
  readonly pending = new Map<string, TrackSource>();
  /** Subscriptions by track sid. */
  readonly downs = new Map<string, DownTrack>();
  /** Quality asked for with track_setting, by track sid (also before the track is subscribed). */
  readonly requested = new Map<string, UpdateTrackSettings>();
  socket: WebSocket | null = null;
  disconnectReason = DisconnectReason.UNKNOWN_REASON;
  readonly publisher: RTCPeerConnection;
  readonly subscriber: RTCPeerConnection;
  private publisherQueue: Promise<void> = Promise.resolve();
  private subscriberBusy = false;
  private subscriberAgain = false;
  private offerId = 0;
  /** Single connection: subscriptions waiting for a receive-only section of their kind. */
  private readonly unplaced = new Map<string, TrackSource>();
  /** Single connection: sections that once carried a forwarded track; never reused, so a track's numbering never restarts on one. */
  private readonly spentSections = new Set<RTCRtpTransceiver>();
  private resumeTimer: NodeJS.Timeout | null = null;
  private pingTimer: NodeJS.Timeout | null = null;
  closed = false;

  constructor(
    readonly room: Room,
    readonly claims: AccessClaims,
    readonly autoSubscribe: boolean,
    private readonly hooks: Hooks,
    /** Both directions on the publisher connection (the /rtc/v1 path). */
    readonly singleConnection = false,
  ) {
    this.publisher = new RTCPeerConnection(peerConfig());
    this.subscriber = new RTCPeerConnection(peerConfig());
    this.wireTrickle(this.publisher, SignalTarget.PUBLISHER);
    this.wireTrickle(this.subscriber, SignalTarget.SUBSCRIBER);
    this.publisher.connectionStateChange.subscribe((state) => {
      if (state === "connected" && this.state !== ParticipantInfo_State.ACTIVE && !this.closed) {
        this.state = ParticipantInfo_State.ACTIVE;
        this.changed();
      }
    });
    this.publisher.onDataChannel.subscribe(() => {});
  }

  get identity(): string {
    return this.claims.identity;
  }

  info(): ParticipantInfo {
    const video = this.claims.video;
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.identity,
      name: this.claims.name,
      metadata: this.claims.metadata,
      state: this.state,
      tracks: [...this.tracks.values()].filter((t) => t.bound).map((t) => t.info.clone()),
      joinedAt: BigInt(Math.floor(this.joinedAt / 1000)),
      joinedAtMs: BigInt(this.joinedAt),
      version: this.version,
      isPublisher: this.tracks.size > 0,
      disconnectReason: this.disconnectReason,
      permission: new ParticipantPermission({
        canSubscribe: video.canSubscribe !== false,
        canPublish: video.canPublish !== false,
        canPublishData: video.canPublishData !== false,
        hidden: video.hidden === true,
      }),
    });
  }

  /** Every change others can see raises the version, which only grows. */
  changed(): void {
    this.version++;
    this.room.broadcastUpdate(this);
  }

  send(message: SignalResponse["message"]): void {
    const ws = this.socket;
    if (!ws || ws.readyState !== ws.OPEN) return;
    ws.send(new SignalResponse({ message }).toBinary());
  }

  attach(ws: WebSocket): void {
    if (this.resumeTimer) clearTimeout(this.resumeTimer);
    this.resumeTimer = null;
    const previous = this.socket;
    this.socket = ws;
    if (previous && previous !== ws) previous.terminate();
    this.armPingTimeout();
    ws.on("message", (data, isBinary) => {
      if (this.socket !== ws || this.hooks.isFrozen()) return;
      this.armPingTimeout();
      let req: SignalRequest;
      try {
        req = isBinary
          ? SignalRequest.fromBinary(new Uint8Array(data as Buffer))
          : SignalRequest.fromJsonString(String(data), { ignoreUnknownFields: true });
      } catch {
        return; // not a SignalRequest: ignored
      }
      this.handle(req).catch((err: unknown) => {
        this.hooks.log.error("Signal", `${this.identity}: ${req.message.case ?? "?"} failed: ${(err as Error).message}`);
      });
    });
    ws.on("close", () => {
      if (this.socket !== ws) return;
      this.socket = null;
      this.socketLost();
    });
    ws.on("error", () => {});
  }

  private armPingTimeout(): void {
    if (this.pingTimer) clearTimeout(this.pingTimer);
    this.pingTimer = setTimeout(() => this.socket?.terminate(), PING_TIMEOUT_S * 1000);
  }

  /** The socket went away without a leave: the participant may still resume. */
  private socketLost(): void {
    if (this.closed) return;
    if (this.pingTimer) clearTimeout(this.pingTimer);
    this.resumeTimer = setTimeout(() => this.room.remove(this, DisconnectReason.CLIENT_INITIATED), RESUME_WINDOW_MS);
  }

  joinResponse(): JoinResponse {
    return new JoinResponse({
      room: this.room.info(),
      participant: this.info(),
      otherParticipants: this.room.others(this).map((p) => p.info()),
      serverVersion: SERVER_VERSION,
      serverInfo: new ServerInfo({ edition: ServerInfo_Edition.Standard, version: SERVER_VERSION, protocol: PROTOCOL_VERSION, nodeId: this.hooks.nodeId }),
      iceServers: [],
      subscriberPrimary: false,
      pingInterval: PING_INTERVAL_S,
      pingTimeout: PING_TIMEOUT_S,
      clientConfiguration: new ClientConfiguration({}),
      enabledPublishCodecs: [
        new Codec({ mime: "audio/opus" }),
        new Codec({ mime: "video/VP8" }),
        new Codec({ mime: "video/H264" }),
      ],
    });
  }

  reconnectResponse(): ReconnectResponse {
    return new ReconnectResponse({
      iceServers: [],
      clientConfiguration: new ClientConfiguration({}),
      serverInfo: new ServerInfo({ edition: ServerInfo_Edition.Standard, version: SERVER_VERSION, protocol: PROTOCOL_VERSION, nodeId: this.hooks.nodeId }),
    });
  }

  private wireTrickle(pc: RTCPeerConnection, target: SignalTarget): void {
    pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate) return;
      const init = candidate.toJSON();
      if (!isLoopbackCandidate(init.candidate ?? "")) return;
      this.send({ case: "trickle", value: new TrickleRequest({ candidateInit: JSON.stringify(init), target }) });
    });
  }

  async handle(req: SignalRequest): Promise<void> {
    const m = req.message;
    switch (m.case) {
      case "offer":
        return this.onPublisherOffer(m.value);
      case "answer":
        return this.onSubscriberAnswer(m.value);
      case "trickle": {
        const pc = m.value.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisher;
        let init: unknown;
        try {
          init = JSON.parse(m.value.candidateInit);
        } catch {
          return;
        }
        if (!init || typeof init !== "object") return;
        await pc.addIceCandidate(init as { candidate: string }).catch(() => {});
        return;
      }
      case "addTrack":
        return this.onAddTrack(m.value);
      case "mute":
        return this.setMuted(m.value.sid, m.value.muted);
      case "subscription":
        return this.onSubscription(m.value);
      case "trackSetting":
        return this.onTrackSetting(m.value);
      case "leave":
        this.room.remove(this, DisconnectReason.CLIENT_INITIATED, false);
        return;
      case "ping":
        this.send({ case: "pong", value: BigInt(Date.now()) });
        return;
      case "pingReq":
        this.send({ case: "pongResp", value: new Pong({ lastPingTimestamp: m.value.timestamp, timestamp: BigInt(Date.now()) }) });
        return;
      default:
        return; // metadata comes from the token only; the rest is not served
    }
  }

  private onAddTrack(req: AddTrackRequest): void {
    if (this.claims.video.canPublish === false || !req.cid || this.pending.has(req.cid)) return;
    if ([...this.tracks.values()].some((t) => t.cid === req.cid)) return;
    const layers = req.layers.length > 0 ? req.layers : (req.simulcastCodecs[0]?.layers ?? []);
    const info = new TrackInfo({
      sid: newId("TR_"),
      type: req.type,
      name: req.name,
      muted: req.muted,
      width: req.width,
      height: req.height,
      source: req.source,
      simulcast: req.type === TrackType.VIDEO && layers.length > 1,
      layers: layers.map((l) => new VideoLayer({ quality: l.quality, width: l.width, height: l.height, bitrate: l.bitrate, rid: l.rid })),
      disableDtx: req.disableDtx,
      stereo: req.stereo,
      disableRed: req.disableRed,
      stream: req.stream,
      audioFeatures: req.audioFeatures,
    });
    if (info.source === LkTrackSource.UNKNOWN) {
      info.source = req.type === TrackType.AUDIO ? LkTrackSource.MICROPHONE : LkTrackSource.CAMERA;
    }
    const source = new TrackSource(info, req.cid, this.sid);
    this.pending.set(req.cid, source);
    this.send({ case: "trackPublished", value: new TrackPublishedResponse({ cid: req.cid, track: info.clone() }) });
  }

  private onPublisherOffer(offer: SessionDescription): Promise<void> {
    const run = async () => {
      if (this.closed) return;
      await this.publisher.setRemoteDescription({ type: "offer", sdp: offer.sdp });
      if (this.singleConnection) {
        this.placeForwarded();
        // werift hands an inactive section to the next transceiver it creates, taking its mid from
        // under the client's offer; every section here stays the client's.
        for (const t of this.publisher.getTransceivers()) t.usedForSender = true;
      }
      const answer = await this.publisher.createAnswer();
      await this.publisher.setLocalDescription(answer);
      keepConsent(this.publisher);
      const sdp = withSendBitrates(alignAnswerToOffer(offer.sdp, keepLoopbackCandidates(this.publisher.localDescription?.sdp ?? answer.sdp)), LOOPBACK_BITRATES);
      this.send({ case: "answer", value: new SessionDescription({ type: "answer", sdp, id: offer.id, midToTrackId: this.singleConnection ? this.midToTrackId() : {} }) });
      this.syncPublished();
      if (this.singleConnection) {
        for (const down of this.downs.values()) down.requestKeyFrame();
        if (this.unplaced.size > 0) this.askForSections();
      }
    };
    // Offers are applied one after another; a bad one ends only itself.
    const next = this.publisherQueue.then(run);
    this.publisherQueue = next.catch(() => {});
    return next;
  }

  /** Binds newly offered senders to their tracks and unpublishes senders the offer dropped. */
  private syncPublished(): void {
    let touched = false;
    const receiving = (t: RTCRtpTransceiver) => t.currentDirection === "recvonly" || t.currentDirection === "sendrecv";
    for (const t of this.publisher.getTransceivers()) {
      const cid = t.receiver.remoteTrackId;
      if (!cid || !receiving(t)) continue;
      const source = this.pending.get(cid);
      if (!source) continue;
      this.pending.delete(cid);
      source.bind(t);
      this.tracks.set(source.info.sid, source);
      touched = true;
      this.room.trackPublished(this, source);
    }
    for (const source of [...this.tracks.values()]) {
      if (source.transceiver && !receiving(source.transceiver)) {
        this.unpublish(source);
        touched = true;
      }
    }
    if (touched) this.changed();
  }

  unpublish(source: TrackSource): void {
    this.tracks.delete(source.info.sid);
    for (const p of this.room.participants.values()) p.dropSubscription(source.info.sid);
    source.close();
  }

  setMuted(sid: string, muted: boolean): void {
    const source = this.tracks.get(sid) ?? [...this.pending.values()].find((s) => s.info.sid === sid);
    if (!source || source.info.muted === muted) return;
    source.info.muted = muted;
    if (source.bound) this.changed();
  }

  /** Asks the publisher to mute one of its tracks (the admin call); it answers with its own mute. */
  requestMute(sid: string): TrackInfo | null {
    const source = this.tracks.get(sid);
    if (!source) return null;
    this.send({ case: "mute", value: new MuteTrackRequest({ sid, muted: true }) });
    this.setMuted(sid, true);
    return source.info.clone();
  }

  private onSubscription(req: UpdateSubscription): void {
    if (this.claims.video.canSubscribe === false) return;
    const sids = new Set([...req.trackSids, ...req.participantTracks.flatMap((pt) => pt.trackSids)]);
    let touched = false;
    for (const sid of sids) {
      touched = (req.subscribe ? this.subscribe(sid) : this.dropSubscription(sid, false)) || touched;
    }
    if (touched) this.negotiateSubscriber();
  }

  /** Adds the forwarded track to this participant's subscriber connection; answers whether it did. */
  subscribe(trackSid: string): boolean {
    if (this.downs.has(trackSid)) return false;
    const source = this.room.findTrack(trackSid);
    // Only tracks of others in this room, once their media is bound.
    if (!source || !source.bound || !source.codec || source.ownerSid === this.sid) return false;
    if (this.singleConnection) {
      if (this.unplaced.has(trackSid)) return false;
      this.unplaced.set(trackSid, source);
      return true;
    }
    const transceiver = this.subscriber.addTransceiver(source.kind, { direction: "sendonly", streams: [DownTrack.streamFor(source)] });
    const local = this.subscriber.config.codecs[source.kind]?.find((c) => c.mimeType.toLowerCase() === source.codec!.mimeType.toLowerCase());
    if (local) {
      transceiver.codecs = [Object.assign(Object.create(Object.getPrototypeOf(local)), local, { parameters: source.codec.parameters ?? local.parameters })];
    }
    const down = new DownTrack(source, transceiver, this.sid);
    const asked = this.requested.get(trackSid);
    if (asked) down.applySettings({ quality: asked.quality, width: asked.width, height: asked.height, disabled: asked.disabled });
    this.downs.set(trackSid, down);
    return true;
  }

  /** Removes a subscription; renegotiates unless the caller batches. */
  dropSubscription(trackSid: string, renegotiate = true): boolean {
    if (this.unplaced.delete(trackSid)) return true;
    const down = this.downs.get(trackSid);
    if (!down) return false;
    this.downs.delete(trackSid);
    down.close();
    if (this.singleConnection) {
      // The section stops sending; the client learns it from the answer to its next offer.
      down.transceiver.setDirection("inactive");
      if (!this.closed && renegotiate) this.negotiateSubscriber();
      return true;
    }
    if (!this.closed) {
      try {
        this.subscriber.removeTrack(down.sender);
      } catch {
        // already stopped
      }
      if (renegotiate) this.negotiateSubscriber();
    }
    return true;
  }

  private onTrackSetting(req: UpdateTrackSettings): void {
    for (const sid of req.trackSids) {
      this.requested.set(sid, req.clone());
      this.downs.get(sid)?.applySettings({ quality: req.quality, width: req.width, height: req.height, disabled: req.disabled });
    }
  }

  /** The subscriber's media changed: on the single connection the client is asked to offer again. */
  negotiateSubscriber(): void {
    if (this.singleConnection) {
      if (!this.closed) this.askForSections();
      return;
    }
    if (this.closed || !this.socket) {
      this.subscriberAgain = true;
      return;
    }
    if (this.subscriberBusy) {
      this.subscriberAgain = true;
      return;
    }
    this.subscriberBusy = true;
    this.subscriberAgain = false;
    const run = async () => {
      const offer = await this.subscriber.createOffer();
      await this.subscriber.setLocalDescription(offer);
      keepConsent(this.subscriber);
      const midToTrackId: Record<string, string> = {};
      for (const [sid, down] of this.downs) if (down.transceiver.mid) midToTrackId[down.transceiver.mid] = sid;
      const sdp = keepLoopbackCandidates(this.subscriber.localDescription?.sdp ?? offer.sdp);
      this.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp, id: ++this.offerId, midToTrackId }) });
    };
    run().catch((err: unknown) => {
      this.subscriberBusy = false;
      this.hooks.log.error("Signal", `${this.identity}: subscriber offer failed: ${(err as Error).message}`);
    });
  }

  /** Receive-only sections the client offered that carry nothing yet, of one kind. */
  private freeSections(kind: "audio" | "video"): RTCRtpTransceiver[] {
    const taken = new Set([...this.downs.values()].map((d) => d.transceiver));
    return this.publisher
      .getTransceivers()
      .filter((t) => t.kind === kind && t.mid !== null && t.offerDirection === "sendonly" && !taken.has(t) && !this.spentSections.has(t));
  }

  /**
   * Asks the client for an offer: with the number of sections still missing per kind, or none
   * when the free ones suffice (the offer then lets the answer fill them).
   */
  private askForSections(): void {
    const missing = { audio: 0, video: 0 };
    for (const source of this.unplaced.values()) missing[source.kind]++;
    this.send({
      case: "mediaSectionsRequirement",
      value: new MediaSectionsRequirement({
        numAudios: Math.max(0, missing.audio - this.freeSections("audio").length),
        numVideos: Math.max(0, missing.video - this.freeSections("video").length),
      }),
    });
  }

  /** After the client's offer is applied: waiting subscriptions take free sections, and every forwarded section keeps its codec. */
  private placeForwarded(): void {
    for (const [sid, source] of [...this.unplaced]) {
      const section = this.freeSections(source.kind)[0];
      if (!section) continue;
      this.unplaced.delete(sid);
      section.sender.setStreams([DownTrack.streamFor(source)]);
      section.setDirection("sendonly");
      this.spentSections.add(section);
      const down = new DownTrack(source, section, this.sid);
      const asked = this.requested.get(sid);
      if (asked) down.applySettings({ quality: asked.quality, width: asked.width, height: asked.height, disabled: asked.disabled });
      this.downs.set(sid, down);
    }
    for (const down of this.downs.values()) {
      const codec = down.transceiver.codecs.find((c) => c.mimeType.toLowerCase() === down.source.codec?.mimeType.toLowerCase());
      if (!codec) continue;
      down.transceiver.codecs = [codec];
      down.sender.codec = codec;
    }
  }

  private midToTrackId(): Record<string, string> {
    const out: Record<string, string> = {};
    for (const [sid, down] of this.downs) if (down.transceiver.mid) out[down.transceiver.mid] = sid;
    return out;
  }

  private async onSubscriberAnswer(answer: SessionDescription): Promise<void> {
    if (this.subscriber.signalingState !== "have-local-offer") return;
    try {
      await this.subscriber.setRemoteDescription({ type: "answer", sdp: answer.sdp });
      for (const down of this.downs.values()) down.requestKeyFrame();
    } finally {
      this.subscriberBusy = false;
      if (this.subscriberAgain) this.negotiateSubscriber();
    }
  }

  /** A resume after the socket dropped: the connections stay, the socket is new. */
  resumed(): void {
    if (this.subscriberAgain || this.subscriberBusy) {
      this.subscriberBusy = false;
      this.negotiateSubscriber();
    }
  }

  leave(reason: DisconnectReason, action: LeaveRequest_Action): void {
    this.send({ case: "leave", value: new LeaveRequest({ reason, action, canReconnect: action !== LeaveRequest_Action.DISCONNECT }) });
    const ws = this.socket;
    this.socket = null;
    if (ws) setTimeout(() => ws.close(1000, "leave"), 100).unref();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    if (this.resumeTimer) clearTimeout(this.resumeTimer);
    if (this.pingTimer) clearTimeout(this.pingTimer);
    for (const sid of [...this.downs.keys()]) this.dropSubscription(sid, false);
    for (const source of [...this.tracks.values()]) this.unpublish(source);
    this.pending.clear();
    this.unplaced.clear();
    this.publisher.close().catch(() => {});
    this.subscriber.close().catch(() => {});
  }
}

export class Room {
  readonly sid = newId("RM_");
  readonly createdAt = Date.now();
  readonly participants = new Map<string, Participant>();
  private speakers = new Map<string, number>();
  private speakerTimer: NodeJS.Timeout | null = null;

  constructor(
    readonly name: string,
    private readonly registry: Registry,
  ) {}

  info(): RoomInfo {
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      creationTime: BigInt(Math.floor(this.createdAt / 1000)),
      creationTimeMs: BigInt(this.createdAt),
      numParticipants: this.participants.size,
      emptyTimeout: 300,
      departureTimeout: 20,
    });
  }

  others(p: Participant): Participant[] {
    return [...this.participants.values()].filter((o) => o !== p);
  }

  byIdentity(identity: string): Participant | undefined {
    return this.participants.get(identity);
  }

  bySid(sid: string): Participant | undefined {
    return [...this.participants.values()].find((p) => p.sid === sid);
  }

  findTrack(trackSid: string): TrackSource | undefined {
    for (const p of this.participants.values()) {
      const t = p.tracks.get(trackSid);
      if (t) return t;
    }
    return undefined;
  }

  add(p: Participant): void {
    this.participants.set(p.identity, p);
    if (!this.speakerTimer) this.speakerTimer = setInterval(() => this.checkSpeakers(), SPEAKER_CHECK_MS);
  }

  broadcastUpdate(p: Participant): void {
    const update = new ParticipantUpdate({ participants: [p.info()] });
    for (const o of this.participants.values()) o.send({ case: "update", value: update });
  }

  trackPublished(owner: Participant, source: TrackSource): void {
    for (const p of this.others(owner)) {
      if (p.autoSubscribe && p.subscribe(source.info.sid)) p.negotiateSubscriber();
    }
  }

  /** Takes a participant out; the others learn it as DISCONNECTED. */
  remove(p: Participant, reason: DisconnectReason, sendLeave = true, action = LeaveRequest_Action.DISCONNECT): void {
    if (this.participants.get(p.identity) !== p) return;
    if (sendLeave) p.leave(reason, action);
    else {
      const ws = p.socket;
      p.socket = null;
      ws?.close(1000, "left");
    }
    this.participants.delete(p.identity);
    p.close();
    p.state = ParticipantInfo_State.DISCONNECTED;
    p.disconnectReason = reason;
    p.version++;
    this.broadcastUpdate(p);
    this.speakers.delete(p.sid);
    if (this.participants.size === 0) {
      if (this.speakerTimer) clearInterval(this.speakerTimer);
      this.speakerTimer = null;
      this.registry.drop(this);
    }
  }

  private checkSpeakers(): void {
    const now = new Map<string, number>();
    for (const p of this.participants.values()) {
      let best = 0;
      for (const t of p.tracks.values()) {
        if (t.kind !== "audio") continue;
        const levels = t.levels;
        t.levels = [];
        if (t.info.muted || levels.length === 0) continue;
        const loud = levels.filter((l) => l <= SPEECH_LEVEL_DBOV);
        if (loud.length / levels.length < SPEECH_SHARE) continue;
        const mean = loud.reduce((s, l) => s + l, 0) / loud.length;
        best = Math.max(best, Math.pow(10, -mean / 20));
      }
      if (best > 0) now.set(p.sid, best);
    }
    const changed: SpeakerInfo[] = [];
    for (const [sid, level] of now) if (!this.speakers.has(sid)) changed.push(new SpeakerInfo({ sid, level, active: true }));
    for (const sid of this.speakers.keys()) if (!now.has(sid)) changed.push(new SpeakerInfo({ sid, level: 0, active: false }));
    this.speakers = now;
    if (changed.length === 0) return;
    const msg = new SpeakersChanged({ speakers: changed });
    for (const p of this.participants.values()) p.send({ case: "speakersChanged", value: msg });
  }
}

export class Registry {
  readonly rooms = new Map<string, Room>();

  room(name: string): Room {
    let room = this.rooms.get(name);
    if (!room) this.rooms.set(name, (room = new Room(name, this)));
    return room;
  }

  drop(room: Room): void {
    if (this.rooms.get(room.name) === room) this.rooms.delete(room.name);
  }

  /** Every participant gets a leave with the reason; used on shutdown and room deletion. */
  endRoom(room: Room, reason: DisconnectReason): void {
    for (const p of [...room.participants.values()]) room.remove(p, reason);
  }
}
