// Which simulcast layer a subscription forwards. Kept apart from the media plumbing so the rules
// can be tested on plain records and a clock.
import { VideoQuality, type VideoLayer } from "@livekit/protocol";

/** Simulcast rids in the order of rising quality, as the client names them. */
export const RIDS_BY_QUALITY = ["q", "h", "f"];

/** A layer that sent nothing for this long counts as paused (bandwidth, dynacast, encoder). */
export const LAYER_IDLE_MS = 500;
/**
 * A paused layer that comes back is taken again only after flowing this long. Going down costs a
 * stall until the lower layer's key frame; going up costs nothing, so a layer that the sender
 * keeps pausing and resuming (a bandwidth estimate near its rate) would otherwise cost a stall
 * at every pause.
 */
export const RESUMED_LAYER_STABLE_MS = 2000;

export interface LayerClock {
  rid: string;
  /** When its last packet came (0: never). */
  lastPacket: number;
  /** When it came back after a pause (0: it never paused). */
  resumedAt: number;
}

export interface LayerRequest {
  quality: VideoQuality;
  width: number;
  height: number;
}

const rank = (rid: string): number => RIDS_BY_QUALITY.indexOf(rid);

/** Notes a packet on a layer; answers true when the layer was not flowing before it. */
export function notePacket(layer: LayerClock, now: number): boolean {
  const wasIdle = now - layer.lastPacket > LAYER_IDLE_MS;
  if (wasIdle && layer.lastPacket > 0) layer.resumedAt = now;
  layer.lastPacket = now;
  return wasIdle;
}

/**
 * The rid to forward: the best flowing layer the request allows. A layer better than the current
 * one that resumed less than RESUMED_LAYER_STABLE_MS ago waits while the current one still flows.
 */
export function pickLayer(
  layers: Iterable<LayerClock>,
  signalled: readonly VideoLayer[],
  request: LayerRequest,
  current: string | null,
  now: number,
): string | null {
  const flowing = [...layers].filter((l) => l.lastPacket > 0 && now - l.lastPacket <= LAYER_IDLE_MS);
  if (flowing.length === 0) return null;
  const currentFlows = flowing.some((l) => l.rid === current);
  const eligible = flowing.filter(
    (l) => !currentFlows || rank(l.rid) <= rank(current!) || l.resumedAt === 0 || now - l.resumedAt >= RESUMED_LAYER_STABLE_MS,
  );
  const rids = eligible.map((l) => l.rid).sort((a, b) => rank(a) - rank(b));
  if (rids.length === 1) return rids[0]!;
  const layerOf = (rid: string): VideoLayer | undefined =>
    signalled.find((l) => l.rid === rid) ?? signalled.find((l) => l.quality === rank(rid));
  if (request.width > 0 || request.height > 0) {
    for (const rid of rids) {
      const l = layerOf(rid);
      if (l && l.width >= request.width && l.height >= request.height) return rid;
    }
    return rids[rids.length - 1]!;
  }
  let chosen = rids[0]!;
  for (const rid of rids) {
    const q = layerOf(rid)?.quality ?? rank(rid);
    if (q <= request.quality) chosen = rid;
  }
  return chosen;
}
