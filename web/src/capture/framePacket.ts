// The shell's frame packet (all fields little-endian unsigned 32-bit): magic, strip count, width,
// height, sequence; a 12-byte entry per strip (top row, rows, JPEG length); then the JPEG data of
// the strips back to back in table order.
import { RESOLUTION_PRESETS, type ShareBitrate, type ShareMotion, type ShareResolution } from '../shell/screenShare/presets';

export const FRAME_PACKET_MAGIC = 0x54564a32;
const HEADER_BYTES = 20;
const ENTRY_BYTES = 12;

export interface PacketStrip {
  y: number;
  rows: number;
  offset: number;
  length: number;
}

export interface FramePacket {
  width: number;
  height: number;
  sequence: number;
  strips: PacketStrip[];
}

/** The packet's header and strips, or null for anything that is not a whole, consistent packet. */
/**
 * The packet of a channel message's bytes, read on the page or in its worker: null for bytes that
 * could not be read (warned here) or a packet of no known form (told to `unreadable`).
 */
export function packetOfMessage(buffer: ArrayBuffer | null, unreadable: () => void): FramePacket | null {
  if (!buffer) {
    console.warn('[Channel] a binary message could not be read and was skipped');
    return null;
  }
  const packet = parseFramePacket(buffer);
  if (!packet) unreadable();
  return packet;
}

export function parseFramePacket(buffer: ArrayBuffer): FramePacket | null {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < HEADER_BYTES) return null;
  const view = new DataView(buffer);
  const u32 = (at: number) => view.getUint32(at, true);
  if (u32(0) !== FRAME_PACKET_MAGIC) return null;
  const count = u32(4);
  const width = u32(8);
  const height = u32(12);
  const sequence = u32(16);
  if (count === 0 || width === 0 || height === 0) return null;
  if (HEADER_BYTES + ENTRY_BYTES * count > buffer.byteLength) return null;
  const strips: PacketStrip[] = [];
  let offset = HEADER_BYTES + ENTRY_BYTES * count;
  for (let i = 0; i < count; i++) {
    const entry = HEADER_BYTES + ENTRY_BYTES * i;
    const y = u32(entry);
    const rows = u32(entry + 4);
    const length = u32(entry + 8);
    if (length === 0 || rows === 0 || y + rows > height || offset + length > buffer.byteLength) return null;
    strips.push({ y, rows, offset, length });
    offset += length;
  }
  return { width, height, sequence, strips };
}

export function evenSize(x: number): number {
  const r = Math.round(x);
  return Math.max(2, r - (r % 2));
}

/** The capture's output size for a source of this size at a resolution preset. */
export function outputSize(width: number, height: number, resolution: ShareResolution): { width: number; height: number } {
  const preset = RESOLUTION_PRESETS[resolution] ?? null;
  if (!preset || !(width > 0) || !(height > 0)) return { width: evenSize(width || 1280), height: evenSize(height || 720) };
  const a = Math.min(1, preset.width / width, preset.height / height);
  if (a >= 1) return { width: evenSize(width), height: evenSize(height) };
  return { width: evenSize(width * a), height: evenSize(height * a) };
}

const QUALITY: Record<ShareBitrate, number> = { low: 86, medium: 90, high: 94 };

/** The JPEG quality asked of the shell for a bitrate preset and motion. */
export function captureQuality(bitrate: string, motion: ShareMotion | undefined): number {
  const base = QUALITY[(bitrate in QUALITY ? bitrate : 'medium') as ShareBitrate];
  return motion === 'smooth' ? Math.max(80, base - 6) : base;
}
