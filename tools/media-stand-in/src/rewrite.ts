// One outgoing stream built from several incoming ones. Each simulcast layer has its own sequence
// numbers, timestamps and VP8 picture ids; a subscriber's decoder drops frames that seem older
// than the last it decoded and waits for packets that seem lost, so at every layer switch the
// numbering carries on from the last packet sent.

const SEQ_MOD = 0x10000;
const TS_MOD = 0x100000000;

export interface Rewritten {
  sequenceNumber: number;
  timestamp: number;
  payload: Buffer;
}

interface Vp8Fields {
  /** Offset of the picture id, its width in bits (7 or 15), or null when absent. */
  pictureAt: number | null;
  pictureBits: number;
  tl0At: number | null;
}

/** Where the picture id and TL0PICIDX sit in a VP8 payload descriptor (RFC 7741). */
export function vp8Fields(payload: Buffer): Vp8Fields {
  const none: Vp8Fields = { pictureAt: null, pictureBits: 0, tl0At: null };
  if (payload.length < 2 || (payload[0]! & 0x80) === 0) return none;
  const x = payload[1]!;
  let i = 2;
  let pictureAt: number | null = null;
  let pictureBits = 0;
  if (x & 0x80) {
    if (payload.length <= i) return none;
    pictureAt = i;
    pictureBits = payload[i]! & 0x80 ? 15 : 7;
    i += pictureBits === 15 ? 2 : 1;
  }
  let tl0At: number | null = null;
  if (x & 0x40) tl0At = i++;
  if (payload.length < i) return none;
  return { pictureAt, pictureBits, tl0At };
}

function readPicture(payload: Buffer, f: Vp8Fields): number {
  const at = f.pictureAt!;
  return f.pictureBits === 15 ? ((payload[at]! & 0x7f) << 8) | payload[at + 1]! : payload[at]! & 0x7f;
}

function writePicture(payload: Buffer, f: Vp8Fields, value: number): void {
  const at = f.pictureAt!;
  if (f.pictureBits === 15) {
    payload[at] = 0x80 | ((value >> 8) & 0x7f);
    payload[at + 1] = value & 0xff;
  } else payload[at] = value & 0x7f;
}

const mod = (v: number, m: number) => ((v % m) + m) % m;

export class StreamRewriter {
  private seqOffset = 0;
  private tsOffset = 0;
  private pictureOffset = 0;
  private tl0Offset = 0;
  private last: { seq: number; ts: number; picture: number | null; tl0: number | null; at: number } | null = null;

  constructor(
    private readonly vp8: boolean,
    private readonly clockRate: number,
    private readonly now: () => number = Date.now,
  ) {}

  /**
   * A new incoming stream starts with this packet (a key frame's first): its numbers follow on
   * from the last packet sent, its timestamp advanced by the wall time since then.
   */
  switchTo(sequenceNumber: number, timestamp: number, payload: Buffer): void {
    const last = this.last;
    if (!last) return;
    this.seqOffset = mod(last.seq + 1 - sequenceNumber, SEQ_MOD);
    const elapsed = Math.max(1, Math.round(((this.now() - last.at) * this.clockRate) / 1000));
    this.tsOffset = mod(last.ts + elapsed - timestamp, TS_MOD);
    if (!this.vp8) return;
    const f = vp8Fields(payload);
    if (f.pictureAt !== null && last.picture !== null) {
      this.pictureOffset = mod(last.picture + 1 - readPicture(payload, f), 1 << 15);
    }
    if (f.tl0At !== null && last.tl0 !== null) this.tl0Offset = mod(last.tl0 + 1 - payload[f.tl0At]!, 256);
  }

  /** The packet's outgoing numbers; the payload is a rewritten copy when its picture ids change. */
  rewrite(sequenceNumber: number, timestamp: number, payload: Buffer): Rewritten {
    const seq = mod(sequenceNumber + this.seqOffset, SEQ_MOD);
    const ts = mod(timestamp + this.tsOffset, TS_MOD);
    let out = payload;
    let picture: number | null = null;
    let tl0: number | null = null;
    if (this.vp8) {
      const f = vp8Fields(payload);
      if (f.pictureAt !== null) picture = mod(readPicture(payload, f) + this.pictureOffset, 1 << f.pictureBits);
      if (f.tl0At !== null) tl0 = mod(payload[f.tl0At]! + this.tl0Offset, 256);
      if ((picture !== null && this.pictureOffset !== 0) || (tl0 !== null && this.tl0Offset !== 0)) {
        out = Buffer.from(payload);
        if (picture !== null) writePicture(out, f, picture);
        if (tl0 !== null) out[f.tl0At!] = tl0;
      }
    }
    // Only forward progress moves the reference point: a late packet of the same stream keeps it.
    if (!this.last || mod(seq - this.last.seq, SEQ_MOD) < SEQ_MOD / 2) {
      this.last = {
        seq,
        ts,
        picture: picture ?? this.last?.picture ?? null,
        tl0: tl0 ?? this.last?.tl0 ?? null,
        at: this.now(),
      };
    }
    return { sequenceNumber: seq, timestamp: ts, payload: out };
  }
}
