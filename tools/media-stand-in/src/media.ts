// Published tracks and their forwarding to subscribers. One source per published track holds the
// layers the publisher sends (one, or one per simulcast rid); each subscription is a down track on
// the subscriber's connection that forwards exactly one layer, switching only at a key frame.
import {
  MediaStream,
  RTCRtpCodecParameters,
  RtpHeader,
  RtpPacket,
  PictureLossIndication,
  RtcpPayloadSpecificFeedback,
  useAbsSendTime,
  useAudioLevelIndication,
  useFIR,
  useNACK,
  usePLI,
  useSdesMid,
  useSdesRTPStreamId,
  useRepairedRtpStreamId,
  useTransportWideCC,
  useTWCC,
  type MediaStreamTrack,
  type PeerConfig,
  type RTCDtlsTransport,
  type RtcpPacket,
  type RTCRtpSender,
  type RTCRtpTransceiver,
} from "werift";
import { TrackInfo, TrackType, VideoQuality } from "@livekit/protocol";
import { LAYER_IDLE_MS, notePacket, pickLayer, type LayerClock } from "./layers.js";
import { StreamRewriter } from "./rewrite.js";
import { TRANSPORT_CC_URI, startFeedback } from "./feedback.js";

const KEYFRAME_REQUEST_INTERVAL_MS = 300;
/** The feedback message type of a full intra request (RFC 5104). */
const FIR_COUNT = 4;
const AUDIO_LEVEL_URI = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
export function peerConfig(): Partial<PeerConfig> {
  const videoFeedback = () => [useNACK(), usePLI(), useFIR(), useTWCC()];
  return {
    codecs: {
      audio: [new RTCRtpCodecParameters({ mimeType: "audio/opus", clockRate: 48000, channels: 2, parameters: "minptime=10;useinbandfec=1" })],
      video: [
        new RTCRtpCodecParameters({ mimeType: "video/VP8", clockRate: 90000, rtcpFeedback: videoFeedback() }),
        new RTCRtpCodecParameters({
          mimeType: "video/H264",
          clockRate: 90000,
          rtcpFeedback: videoFeedback(),
          parameters: "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
        }),
      ],
    },
    headerExtensions: {
      audio: [useSdesMid(), useAudioLevelIndication()],
      video: [useSdesMid(), useSdesRTPStreamId(), useRepairedRtpStreamId(), useTransportWideCC(), useAbsSendTime()],
    },
    iceServers: [],
    iceUseIpv4: true,
    iceUseIpv6: false,
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
    iceAdditionalHostAddresses: ["127.0.0.1"],
  };
}

/** Only loopback host candidates leave this process. */
export function isLoopbackCandidate(candidate: string): boolean {
  const parts = candidate.replace(/^a=/, "").split(" ");
  return parts[4] === "127.0.0.1";
}

export function keepLoopbackCandidates(sdp: string): string {
  return sdp
    .split("\r\n")
    .filter((line) => !line.startsWith("a=candidate:") || isLoopbackCandidate(line))
    .join("\r\n");
}

/** The mid of each m-section, by the index of its m= line. */
function sectionMids(lines: string[]): Map<number, string> {
  const mids = new Map<number, string>();
  let current = -1;
  lines.forEach((line, i) => {
    if (line.startsWith("m=")) current = i;
    else if (current >= 0 && line.startsWith("a=mid:")) mids.set(current, line.slice(6).trim());
  });
  return mids;
}

/**
 * Keeps an answer within what the offer bundled. A browser that stopped a transceiver offers its
 * m-section with port 0 outside the BUNDLE group; the answer must reject it too and leave it out of
 * the group, or the browser refuses the whole answer. A section the offer kept stays accepted
 * (werift rejects an inactive one, which inside the group the browser refuses too), inactive when
 * nothing flows on it.
 */
export function alignAnswerToOffer(offer: string, answer: string): string {
  const offerLines = offer.split("\r\n");
  const group = offerLines.find((l) => l.startsWith("a=group:BUNDLE"));
  const bundled = group ? new Set(group.split(" ").slice(1)) : null;
  const rejected = new Set<string>();
  for (const [i, mid] of sectionMids(offerLines)) {
    if (/^m=\S+ 0 /.test(offerLines[i]!) || (bundled && !bundled.has(mid))) rejected.add(mid);
  }
  const lines = answer.split("\r\n");
  for (const [i, mid] of sectionMids(lines)) {
    if (rejected.has(mid)) lines[i] = lines[i]!.replace(/^(m=\S+) \d+ /, "$1 0 ");
    else lines[i] = lines[i]!.replace(/^(m=\S+) 0 /, "$1 9 ");
  }
  if (rejected.size === 0) return lines.join("\r\n");
  return lines
    .map((l) => (l.startsWith("a=group:BUNDLE") ? ["a=group:BUNDLE", ...l.split(" ").slice(1).filter((m) => !rejected.has(m))].join(" ") : l))
    .join("\r\n");
}

/**
 * Tells a publisher, in the answer, where its bandwidth estimate starts and how low it may fall
 * (kbit/s, on each video codec's format line): this node's own estimate of what a loopback path
 * carries. Its feedback's arrival times are taken on an event loop that other rooms' forwarding
 * delays by tens of milliseconds, which a sender reads as a queue building up; without a floor,
 * a 1080p share would be held near the 300 kbit/s start and most of its frames dropped.
 */
export const LOOPBACK_BITRATES = { startKbps: 4000, minKbps: 2000 };

export function withSendBitrates(answer: string, { startKbps, minKbps }: { startKbps: number; minKbps: number }): string {
  const lines = answer.split("\r\n");
  const out: string[] = [];
  let video = false;
  const fmtp = new Set<string>();
  const pending: string[] = [];
  const flush = () => {
    for (const pt of pending) if (!fmtp.has(pt)) out.push(`a=fmtp:${pt} x-google-start-bitrate=${startKbps};x-google-min-bitrate=${minKbps}`);
    pending.length = 0;
    fmtp.clear();
  };
  for (const line of lines) {
    if (line.startsWith("m=")) {
      flush();
      video = line.startsWith("m=video");
    }
    const rtpmap = video && /^a=rtpmap:(\d+) (VP8|VP9|H264|AV1)\//i.exec(line);
    if (rtpmap) pending.push(rtpmap[1]!);
    const format = video && /^a=fmtp:(\d+) /.exec(line);
    if (format && pending.includes(format[1]!)) {
      fmtp.add(format[1]!);
      out.push(`${line};x-google-start-bitrate=${startKbps};x-google-min-bitrate=${minKbps}`);
      continue;
    }
    if (line === "" ) flush();
    out.push(line);
  }
  flush();
  return out.join("\r\n");
}

/** Whether an RTP payload starts a key frame (VP8 or H.264). */
export function isKeyFrame(mimeType: string, payload: Buffer): boolean {
  const mime = mimeType.toLowerCase();
  if (mime === "video/vp8") {
    if (payload.length < 1) return false;
    const b0 = payload[0]!;
    let i = 1;
    const start = (b0 & 0x10) !== 0 && (b0 & 0x0f) === 0;
    if (!start) return false;
    if (b0 & 0x80) {
      if (payload.length < 2) return false;
      const b1 = payload[i++]!;
      if (b1 & 0x80) {
        if (payload.length <= i) return false;
        i += payload[i]! & 0x80 ? 2 : 1;
      }
      if (b1 & 0x40) i++;
      if (b1 & 0x30) i++;
    }
    return payload.length > i && (payload[i]! & 0x01) === 0;
  }
  if (mime === "video/h264") {
    if (payload.length < 1) return false;
    const type = payload[0]! & 0x1f;
    if (type === 5 || type === 7) return true;
    if (type === 24) {
      let i = 1;
      while (i + 2 < payload.length) {
        const size = payload.readUInt16BE(i);
        const t = payload[i + 2]! & 0x1f;
        if (t === 5 || t === 7) return true;
        i += 2 + size;
      }
      return false;
    }
    if (type === 28 && payload.length > 1) {
      const fu = payload[1]!;
      return (fu & 0x80) !== 0 && ((fu & 0x1f) === 5 || (fu & 0x1f) === 7);
    }
    return false;
  }
  return true;
}

/** Whether an RTCP packet asks the sender of `ssrc` for a key frame (a PLI, or a FIR naming it). */
export function asksForKeyFrame(packet: RtcpPacket, ssrc: number): boolean {
  if (!(packet instanceof RtcpPayloadSpecificFeedback)) return false;
  const feedback = packet.feedback as PictureLossIndication | { count?: number; fir?: { ssrc: number }[] };
  if (feedback instanceof PictureLossIndication) return feedback.mediaSsrc === ssrc;
  return feedback.count === FIR_COUNT && (feedback.fir ?? []).some((entry) => entry.ssrc === ssrc);
}

/**
 * The forwarding delay (receipt to send) of the last packets, measured only while test control
 * asks for it: forwarding otherwise reads no clock and keeps nothing.
 */
export const forwardStats = {
  enabled: false,
  /** A ring of the last delays, in microseconds. */
  delays: new Float64Array(20000),
  count: 0,
  forwarded: 0,
  start(): void {
    this.enabled = true;
    this.count = 0;
    this.forwarded = 0;
  },
  /** The delays kept, sorted. */
  samples(): Float64Array {
    return this.delays.slice(0, Math.min(this.count, this.delays.length)).sort();
  },
};

function recordDelay(startedNs: bigint): void {
  const us = Number(process.hrtime.bigint() - startedNs) / 1000;
  forwardStats.delays[forwardStats.count++ % forwardStats.delays.length] = us;
  forwardStats.forwarded++;
}

interface Layer extends LayerClock {
  track: MediaStreamTrack;
  lastKeyRequest: number;
  /** Key frames seen on it while it had subscribers, and the key-frame requests sent for it (for a test reading a stall). */
  keyFrames: number;
  keyRequests: number;
  /** The layer's SSRC, learnt from its packets (werift keys simulcast layers by rid). */
  ssrc: number | null;
}

export interface SubscriberSettings {
  quality: VideoQuality;
  width: number;
  height: number;
  disabled: boolean;
}

/** A published track: its signalled info and what its publisher's connection receives. */
export class TrackSource {
  readonly layers = new Map<string, Layer>();
  readonly downs = new Set<DownTrack>();
  codec: RTCRtpCodecParameters | null = null;
  transceiver: RTCRtpTransceiver | null = null;
  /** Audio levels (dBov, 0 loudest … 127 silent) seen since the last speaker check. */
  levels: number[] = [];
  private audioLevelId: number | null = null;

  constructor(
    readonly info: TrackInfo,
    readonly cid: string,
    readonly ownerSid: string,
  ) {}

  get kind(): "audio" | "video" {
    return this.info.type === TrackType.AUDIO ? "audio" : "video";
  }

  get bound(): boolean {
    return this.transceiver !== null;
  }

  /** Binds the publisher's transceiver whose sender carries this track. */
  bind(transceiver: RTCRtpTransceiver): void {
    if (this.transceiver === transceiver) return;
    this.transceiver = transceiver;
    this.codec = transceiver.codecs[0] ?? null;
    this.info.mimeType = this.codec?.mimeType ?? "";
    this.info.mid = transceiver.mid ?? "";
    this.audioLevelId = transceiver.headerExtensions.find((e) => e.uri === AUDIO_LEVEL_URI)?.id ?? null;
    const receiver = transceiver.receiver;
    const ccId = transceiver.headerExtensions.find((e) => e.uri === TRANSPORT_CC_URI)?.id;
    if (ccId !== undefined) startFeedback(receiver.dtlsTransport, receiver.rtcpSsrc, ccId);
    const attach = (track: MediaStreamTrack) => {
      const rid = track.rid ?? "";
      if (this.layers.has(rid)) return;
      const layer: Layer = { rid, track, lastKeyRequest: 0, keyFrames: 0, keyRequests: 0, lastPacket: 0, resumedAt: 0, ssrc: track.ssrc ?? null };
      this.layers.set(rid, layer);
      track.onReceiveRtp.subscribe((rtp) => this.onRtp(layer, rtp));
      for (const down of this.downs) down.layersChanged();
    };
    const tracks = receiver.tracks.length > 0 ? receiver.tracks : [receiver.track];
    for (const t of tracks) attach(t);
    transceiver.onTrack.subscribe((t) => attach(t));
    if (this.kind === "video") {
      // Layers pause and resumed ones become eligible without a packet saying so: look twice per idle span.
      this.idleTimer = setInterval(() => {
        if (this.layers.size > 1 || [...this.layers.values()].some((l) => Date.now() - l.lastPacket > LAYER_IDLE_MS)) {
          for (const down of this.downs) down.layersChanged();
        }
      }, LAYER_IDLE_MS / 2);
      this.idleTimer.unref();
    }
  }

  private idleTimer: NodeJS.Timeout | null = null;

  /** The rid forwarded for the given settings: the best layer the subscriber asked for. */
  chooseLayer(settings: SubscriberSettings, current: string | null): string | null {
    return pickLayer(this.layers.values(), this.info.layers, settings, current, Date.now());
  }

  requestKeyFrame(rid: string): void {
    const layer = this.layers.get(rid);
    const ssrc = layer?.ssrc;
    if (!layer || ssrc === null || ssrc === undefined || !this.transceiver || this.kind !== "video") return;
    const now = Date.now();
    if (now - layer.lastKeyRequest < KEYFRAME_REQUEST_INTERVAL_MS) return;
    layer.lastKeyRequest = now;
    layer.keyRequests++;
    this.transceiver.receiver.sendRtcpPLI(ssrc).catch(() => {});
  }

  private onRtp(layer: Layer, rtp: RtpPacket): void {
    const started = forwardStats.enabled ? process.hrtime.bigint() : null;
    const wasIdle = notePacket(layer, Date.now());
    layer.ssrc = rtp.header.ssrc;
    if (wasIdle) for (const down of this.downs) down.layersChanged();
    if (this.kind === "audio" && this.audioLevelId !== null) {
      const ext = rtp.header.extensions.find((e) => e.id === this.audioLevelId);
      if (ext && ext.payload.length > 0) this.levels.push(ext.payload[0]! & 0x7f);
    }
    if (this.downs.size === 0) return;
    const key = this.kind === "video" && this.codec ? isKeyFrame(this.codec.mimeType, rtp.payload) : true;
    if (key && this.kind === "video") layer.keyFrames++;
    for (const down of this.downs) down.forward(layer.rid, rtp, key, started);
  }

  close(): void {
    if (this.idleTimer) clearInterval(this.idleTimer);
    for (const down of [...this.downs]) down.close();
    this.layers.clear();
  }
}

/** One subscription: the source forwarded on a sender of the subscriber's connection. */
export class DownTrack {
  current: string | null = null;
  target: string | null = null;
  settings: SubscriberSettings = { quality: VideoQuality.HIGH, width: 0, height: 0, disabled: false };
  packetsSent = 0;
  /** Key frames forwarded, and the key-frame requests the subscriber sent (for a test reading a stall). */
  keyFramesSent = 0;
  keyRequestsReceived = 0;
  private closed = false;
  private feedback: { transport: RTCDtlsTransport; stop: () => void } | null = null;
  /** Keeps the outgoing numbering continuous across layer switches; made when the first layer is taken. */
  private rewriter: StreamRewriter | null = null;

  constructor(
    readonly source: TrackSource,
    readonly transceiver: RTCRtpTransceiver,
    readonly subscriberSid: string,
  ) {
    source.downs.add(this);
    this.readFeedback();
    this.layersChanged();
  }

  /**
   * Reads the subscriber's key-frame requests for this sender off the connection's transport.
   * werift hands a PLI to whatever its sender SSRC names before its media SSRC; on the single
   * connection that is one of the subscriber's own published streams, whose receiver drops it, and
   * a picture lost downstream would stay frozen. The transport is followed when it changes.
   */
  private readFeedback(): void {
    const transport = this.sender.dtlsTransport as RTCDtlsTransport | undefined;
    if (!transport || this.feedback?.transport === transport) return;
    this.feedback?.stop();
    const { unSubscribe } = transport.onRtcp.subscribe((packet) => {
      if (this.closed || !asksForKeyFrame(packet, this.sender.ssrc)) return;
      this.keyRequestsReceived++;
      this.requestKeyFrame();
    });
    this.feedback = { transport, stop: unSubscribe };
  }

  get sender(): RTCRtpSender {
    return this.transceiver.sender;
  }

  get trackSid(): string {
    return this.source.info.sid;
  }

  static streamFor(source: TrackSource): MediaStream {
    return new MediaStream({ id: `${source.ownerSid}|${source.info.sid}` });
  }

  applySettings(settings: Partial<SubscriberSettings>): void {
    this.settings = { ...this.settings, ...settings };
    this.layersChanged();
  }

  /** Re-picks the layer; a new one is taken at its next key frame, which is asked for now. */
  layersChanged(): void {
    const next = this.source.chooseLayer(this.settings, this.current);
    if (next === null || next === this.target) return;
    this.target = next;
    this.requestKeyFrame();
  }

  requestKeyFrame(): void {
    if (this.target !== null) this.source.requestKeyFrame(this.target);
  }

  forward(rid: string, rtp: RtpPacket, keyFrame: boolean, started: bigint | null): void {
    if (this.closed || this.settings.disabled) return;
    // Until the subscriber's connection is up, packets would be dropped; a key frame lost that
    // way would leave the decoder waiting, so the layer is only taken once they can be sent.
    const transport = this.sender.dtlsTransport as { state?: string } | undefined;
    if (transport?.state !== "connected" || !this.sender.codec) {
      this.current = null;
      return;
    }
    this.readFeedback();
    if (rid !== this.current) {
      if (rid !== this.target) return;
      if (!keyFrame) {
        this.requestKeyFrame();
        return;
      }
      this.rewriter ??= new StreamRewriter(this.source.codec?.mimeType.toLowerCase() === "video/vp8", this.source.codec?.clockRate ?? 90000);
      this.rewriter.switchTo(rtp.header.sequenceNumber, rtp.header.timestamp, rtp.payload);
      this.current = rid;
    }
    const out = this.rewriter!.rewrite(rtp.header.sequenceNumber, rtp.header.timestamp, rtp.payload);
    // A fresh header: the publisher's extension ids mean nothing on this connection.
    const header = new RtpHeader({
      payloadType: rtp.header.payloadType,
      sequenceNumber: out.sequenceNumber,
      timestamp: out.timestamp,
      ssrc: rtp.header.ssrc,
      marker: rtp.header.marker,
    });
    this.packetsSent++;
    if (keyFrame && this.source.kind === "video") this.keyFramesSent++;
    const sent = this.sender.sendRtp(new RtpPacket(header, out.payload));
    (started === null ? sent : sent.then(() => recordDelay(started))).catch(() => {});
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.feedback?.stop();
    this.source.downs.delete(this);
  }
}
