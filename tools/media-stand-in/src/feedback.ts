// Transport-wide congestion feedback to a publisher, as a media server sends it: every packet the
// publisher's connection brings (audio and video alike share one transport-wide sequence) is noted
// with when it came, and every FEEDBACK_INTERVAL_MS one feedback packet tells the sender which of
// them came and when. Without it the sender's bandwidth estimate never leaves its 300 kbit/s start,
// and its encoder drops most frames of a large picture to fit: a 1080p screen share reached its
// viewers at 3 frames a second.
import {
  PacketStatus,
  RecvDelta,
  RtcpTransportLayerFeedback,
  RunLengthChunk,
  TransportWideCC,
  type RTCDtlsTransport,
} from "werift";

export const TRANSPORT_CC_URI = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
const FEEDBACK_INTERVAL_MS = 50;
const TICK_US = 250;
const REFERENCE_US = 64_000;

export interface Arrival {
  /** The transport-wide sequence number, unwrapped past 16 bits. */
  sequence: number;
  /** When it came, in microseconds of a monotonic clock. */
  atUs: number;
}

/**
 * The feedback for the arrivals noted since the last one (ascending by sequence, or in any order),
 * or null when there are none. Packets missing between the first and the last are told as lost.
 */
export function feedbackOf(arrivals: Arrival[], senderSsrc: number, mediaSourceSsrc: number, count: number): TransportWideCC | null {
  if (arrivals.length === 0) return null;
  const sorted = [...arrivals].sort((a, b) => a.sequence - b.sequence);
  const base = sorted[0]!.sequence;
  const last = sorted.at(-1)!.sequence;
  const bySequence = new Map(sorted.map((a) => [a.sequence, a.atUs]));
  const reference = Math.floor(sorted[0]!.atUs / REFERENCE_US);
  let previousTicks = Math.round((reference * REFERENCE_US) / TICK_US);
  const packetChunks: RunLengthChunk[] = [];
  const recvDeltas: RecvDelta[] = [];
  let run: { status: PacketStatus; length: number } | null = null;
  const close = () => run && packetChunks.push(new RunLengthChunk({ packetStatus: run.status, runLength: run.length }));
  for (let sequence = base; sequence <= last; sequence++) {
    const at = bySequence.get(sequence);
    let status = PacketStatus.TypeTCCPacketNotReceived;
    if (at !== undefined) {
      const ticks = Math.round(at / TICK_US);
      const delta = new RecvDelta({ delta: (ticks - previousTicks) * TICK_US });
      delta.parseDelta();
      previousTicks = ticks;
      recvDeltas.push(delta);
      status = delta.type!;
    }
    // A run-length chunk holds at most 13 bits of length.
    if (run && run.status === status && run.length < 8191) run.length++;
    else {
      close();
      run = { status, length: 1 };
    }
  }
  close();
  return new TransportWideCC({
    senderSsrc,
    mediaSourceSsrc,
    baseSequenceNumber: base & 0xffff,
    packetStatusCount: last - base + 1,
    referenceTime: reference & 0xffffff,
    fbPktCount: count & 0xff,
    packetChunks,
    recvDeltas,
  });
}

const nowUs = () => Number(process.hrtime.bigint() / 1000n);

/** One publisher connection's feedback, over every packet it brings (probes and repairs too), until it closes. */
export class TransportFeedback {
  private arrivals: Arrival[] = [];
  private highest = -1;
  private count = 0;
  private mediaSsrc = 0;
  private readonly timer: NodeJS.Timeout;

  constructor(
    private readonly transport: RTCDtlsTransport,
    private readonly senderSsrc: number,
    extensionId: number,
  ) {
    this.timer = setInterval(() => this.flush(), FEEDBACK_INTERVAL_MS);
    this.timer.unref();
    transport.onRtp.subscribe((rtp) => {
      const cc = rtp.header.extensions.find((e) => e.id === extensionId);
      if (cc && cc.payload.length >= 2) this.note(cc.payload.readUInt16BE(0), rtp.header.ssrc);
    });
    transport.onStateChange.subscribe((state) => state === "closed" && this.stop());
  }

  note(wrapped: number, ssrc: number): void {
    // Unwrapped against the highest seen, so a run past 65535 stays ascending.
    const sequence = this.highest < 0 ? wrapped : this.highest + ((((wrapped - this.highest) & 0xffff) ^ 0x8000) - 0x8000);
    if (sequence > this.highest) this.highest = sequence;
    if (!this.mediaSsrc) this.mediaSsrc = ssrc;
    this.arrivals.push({ sequence, atUs: nowUs() });
  }

  private flush(): void {
    const feedback = feedbackOf(this.arrivals, this.senderSsrc, this.mediaSsrc, this.count);
    this.arrivals = [];
    if (!feedback) return;
    this.count++;
    this.transport.sendRtcp([new RtcpTransportLayerFeedback({ feedback })]).catch(() => {});
  }

  stop(): void {
    clearInterval(this.timer);
  }
}

const byTransport = new WeakMap<RTCDtlsTransport, TransportFeedback>();

/** Starts the feedback of a publisher's connection once (one for all its tracks). */
export function startFeedback(transport: RTCDtlsTransport, senderSsrc: number, extensionId: number): void {
  if (!byTransport.has(transport)) byTransport.set(transport, new TransportFeedback(transport, senderSsrc, extensionId));
}
