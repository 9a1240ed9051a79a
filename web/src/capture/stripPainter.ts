// Paints frame packets' JPEG strips onto a surface (the page's canvas, or a worker's offscreen one).
// Packets that arrive while a paint runs merge into one pending frame (a later strip replaces an
// earlier one of the same top row), so the surface is never behind by more than one paint.
import type { FramePacket } from './framePacket';

export interface StripSurface {
  /** Makes the surface this size (its pixels may go). */
  resize(width: number, height: number): void;
  draw(bitmap: ImageBitmap, y: number, width: number, rows: number): void;
  /** The surface's pixels are the frame of this sequence number now. */
  push(sequence: number): void;
}

interface PendingStrip {
  y: number;
  rows: number;
  blob: Blob;
}

interface PendingFrame {
  width: number;
  height: number;
  sequence: number;
  strips: Map<number, PendingStrip>;
}

export interface StripPainter {
  offer(packet: FramePacket, buffer: ArrayBuffer): void;
  stop(): void;
}

/** `painted` hears each frame whose strips all decoded and were drawn; a failed decode paints nothing. */
export function createStripPainter(
  surface: StripSurface,
  decode: (blob: Blob) => Promise<ImageBitmap>,
  painted: (sequence: number) => void,
): StripPainter {
  let stopped = false;
  let painting = false;
  let pending: PendingFrame | null = null;
  let width = 0;
  let height = 0;

  const paint = async (): Promise<void> => {
    if (painting || stopped) return;
    const frame = pending;
    pending = null;
    if (!frame || frame.strips.size === 0) return;
    painting = true;
    let ok = false;
    try {
      if (width !== frame.width || height !== frame.height) {
        width = frame.width;
        height = frame.height;
        surface.resize(width, height);
      }
      const strips = [...frame.strips.values()].sort((a, b) => a.y - b.y);
      const decoded = await Promise.allSettled(strips.map((s) => decode(s.blob)));
      if (stopped) {
        for (const d of decoded) if (d.status === 'fulfilled') d.value.close();
        return;
      }
      if (decoded.every((d) => d.status === 'fulfilled')) {
        strips.forEach((strip, i) => {
          const bitmap = (decoded[i] as PromiseFulfilledResult<ImageBitmap>).value;
          surface.draw(bitmap, strip.y, frame.width, strip.rows);
        });
        surface.push(frame.sequence);
        ok = true;
      }
      for (const d of decoded) if (d.status === 'fulfilled') d.value.close();
    } catch {
      ok = false;
    } finally {
      painting = false;
    }
    if (stopped) return;
    if (ok) painted(frame.sequence);
    if (pending) void paint();
  };

  return {
    offer(packet, buffer) {
      if (stopped) return;
      if (pending && (pending.width !== packet.width || pending.height !== packet.height)) pending = null;
      if (!pending) pending = { width: packet.width, height: packet.height, sequence: packet.sequence, strips: new Map() };
      pending.sequence = packet.sequence;
      for (const strip of packet.strips) {
        const blob = new Blob([new Uint8Array(buffer, strip.offset, strip.length)], { type: 'image/jpeg' });
        pending.strips.set(strip.y, { y: strip.y, rows: strip.rows, blob });
      }
      void paint();
    },
    stop() {
      stopped = true;
      pending = null;
    },
  };
}
