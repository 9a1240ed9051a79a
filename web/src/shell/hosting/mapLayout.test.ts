import { describe, expect, it } from 'vitest';
import {
  boxTitle,
  defaultNetworkPosition,
  dragNetworkPosition,
  dragTopologyPosition,
  drawnLinks,
  networkCentre,
  networkHeight,
  networkPosition,
  topologyPositions,
} from './mapLayout';

describe('host map', () => {
  it('places hosts on a two-column grid', () => {
    expect([0, 1, 2, 3, 4].map(defaultNetworkPosition)).toEqual([
      { x: 15, y: 15 },
      { x: 270, y: 15 },
      { x: 15, y: 110 },
      { x: 270, y: 110 },
      { x: 15, y: 205 },
    ]);
  });

  it.each([
    [0, 110],
    [1, 110],
    [2, 110],
    [3, 205],
    [5, 300],
  ])('%i hosts make a drawing %i units high', (n, height) => {
    expect(networkHeight(n)).toBe(height);
  });

  it('clamps a dragged box to the drawing', () => {
    expect(dragNetworkPosition({ x: 0, y: 0 }, 2)).toEqual({ x: 0, y: 0 });
    expect(dragNetworkPosition({ x: 900, y: 900 }, 2)).toEqual({ x: 280, y: 35 });
    expect(dragNetworkPosition({ x: 200, y: 100 }, 6)).toEqual({ x: 88, y: 80 });
    expect(dragNetworkPosition({ x: 200, y: 5000 }, 100)).toEqual({ x: 88, y: 1000 });
  });

  it('prefers the place dragged in this page, then the saved one, then the grid', () => {
    const job = { id: 3, status: 'succeeded', layout: { network: { x: 40, y: 50 } } };
    expect(networkPosition(job, 1, new Map([[3, { x: 1, y: 2 }]]))).toEqual({ x: 1, y: 2 });
    expect(networkPosition(job, 1, new Map())).toEqual({ x: 40, y: 50 });
    expect(networkPosition({ id: 4, status: 'succeeded', layout: { network: { x: Number.NaN, y: 1 } } }, 1, new Map())).toEqual({ x: 270, y: 15 });
    expect(networkCentre({ x: 15, y: 15 })).toEqual({ x: 125, y: 55 });
  });

  it('draws links only between drawn hosts and cuts long names', () => {
    const links = [
      { source_id: 1, target_id: 2 },
      { source_id: 2, target_id: 3 },
    ];
    expect(drawnLinks(links, new Set([1, 2]))).toEqual([{ source_id: 1, target_id: 2 }]);
    expect(boxTitle({ id: 1, status: 'succeeded', hostDisplayName: '', publicHostname: 'a'.repeat(40) })).toBe('a'.repeat(29));
  });
});

describe('topology editor', () => {
  it('starts from the defaults, overridden by the saved blocks', () => {
    expect(topologyPositions({ storage: { x: 1, y: 2 }, network: { x: 5, y: 5 } })).toEqual({
      main: { x: 35, y: 100 },
      storage: { x: 1, y: 2 },
      media: { x: 320, y: 200 },
    });
  });

  it('clamps a dragged block', () => {
    expect(dragTopologyPosition({ x: 10, y: 10 })).toEqual({ x: 0, y: 0 });
    expect(dragTopologyPosition({ x: 1000, y: 1000 })).toEqual({ x: 370, y: 235 });
    expect(dragTopologyPosition({ x: 190, y: 118 })).toEqual({ x: 100, y: 100 });
  });
});
