// Geometry of the two drawings: the host map (every finished host as a box, links between box
// centres) and the topology editor of one host (main, storage and media blocks).

import type { HostLayout, Position, ProvisionJob } from './provisioning';

export const MAP = {
  width: 510,
  minPixelWidth: 480,
  maxPixelHeight: 320,
  box: { width: 225, height: 75 },
  column: 255,
  row: 95,
  margin: 15,
  dragHandle: 40,
  nameLength: 29,
} as const;

/** The i-th drawn host's place when it has none of its own. */
export function defaultNetworkPosition(index: number): Position {
  return { x: MAP.margin + MAP.column * (index % 2), y: MAP.margin + MAP.row * Math.floor(index / 2) };
}

export function networkHeight(count: number): number {
  return Math.max(110, MAP.row * Math.ceil(count / 2) + MAP.margin);
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** Where a box goes while its title strip is dragged to the pointer (drawing units). */
export function dragNetworkPosition(pointer: Position, count: number): Position {
  const maxY = Math.min(1000, Math.max(35, MAP.row * Math.ceil(count / 2) - 60));
  return { x: clamp(pointer.x - 112, 0, 280), y: clamp(pointer.y - 20, 0, maxY) };
}

function isPosition(value: unknown): value is Position {
  return (
    !!value &&
    typeof value === 'object' &&
    Number.isFinite((value as Position).x) &&
    Number.isFinite((value as Position).y)
  );
}

/** A dragged place of this page, else the job's saved place, else the grid. */
export function networkPosition(job: ProvisionJob, index: number, dragged: ReadonlyMap<number, Position>): Position {
  const moved = dragged.get(job.id);
  if (moved) return moved;
  const saved = job.layout?.network;
  return isPosition(saved) ? { x: saved.x, y: saved.y } : defaultNetworkPosition(index);
}

export function networkCentre(position: Position): Position {
  return { x: position.x + 110, y: position.y + 40 };
}

export interface HostLink {
  source_id: number;
  target_id: number;
}

/** Links whose two ends are both drawn. */
export function drawnLinks(links: readonly HostLink[], drawn: ReadonlySet<number>): HostLink[] {
  return links.filter((link) => drawn.has(link.source_id) && drawn.has(link.target_id));
}

export function boxTitle(job: ProvisionJob): string {
  return (job.hostDisplayName || job.publicHostname || '').slice(0, MAP.nameLength);
}

// ---------------------------------------------------------------------------------------------
// Topology editor

export const TOPOLOGY = {
  width: 550,
  height: 320,
  minPixelWidth: 500,
  block: { width: 180, height: 80 },
  dragHandle: 36,
  titleLength: 22,
} as const;

export type TopologyBlock = 'main' | 'storage' | 'media';

export const TOPOLOGY_DEFAULTS: Record<TopologyBlock, Position> = {
  main: { x: 35, y: 100 },
  storage: { x: 320, y: 30 },
  media: { x: 320, y: 200 },
};

export function topologyPositions(layout: HostLayout | undefined): Record<TopologyBlock, Position> {
  const out = { ...TOPOLOGY_DEFAULTS };
  for (const block of ['main', 'storage', 'media'] as const) {
    const saved = layout?.[block];
    if (isPosition(saved)) out[block] = { x: saved.x, y: saved.y };
  }
  return out;
}

export function dragTopologyPosition(pointer: Position): Position {
  return { x: clamp(pointer.x - 90, 0, 370), y: clamp(pointer.y - 18, 0, 235) };
}

export function topologyCentre(position: Position): Position {
  return { x: position.x + 80, y: position.y + 45 };
}
