// The desktop pop-out turns the main window into a small always-on-top player and back. Closed
// while it was still turning (its geometry not yet read), the window must end as it was: not left
// at 480 × 270 on top of everything.
import { afterEach, describe, expect, it, vi } from 'vitest';

let geometryReady!: () => void;
const position = new Promise((resolve) => (geometryReady = () => resolve({ x: 100, y: 50 })));
const calls: [string, unknown?][] = [];
const win = {
  outerPosition: () => position,
  innerSize: async () => ({ width: 1600, height: 900 }),
  isMaximized: async () => false,
  scaleFactor: async () => 1,
  unmaximize: async () => void calls.push(['unmaximize']),
  maximize: async () => void calls.push(['maximize']),
  setMinSize: async (size: unknown) => void calls.push(['setMinSize', size]),
  setSize: async (size: unknown) => void calls.push(['setSize', size]),
  setAlwaysOnTop: async (on: boolean) => void calls.push(['setAlwaysOnTop', on]),
  setPosition: async (at: unknown) => void calls.push(['setPosition', at]),
  setFocus: async () => void calls.push(['setFocus']),
};
vi.mock('../shell/bridge/native', () => ({ loadNativeWindow: async () => ({ getCurrentWindow: () => win }) }));
vi.mock('../shell/bridge/platform', () => ({ isDesktopShell: () => true }));

const { closeStreamPopout, currentStreamPopout, openStreamPopout } = await import('./streamPopout');

afterEach(() => {
  calls.length = 0;
});

const last = (name: string) => calls.filter(([n]) => n === name).at(-1)?.[1];

describe('the pop-out closed while it opens', () => {
  it('puts the window back whole once it has turned: not on top, at its size and place', async () => {
    const stream = {} as MediaStream;
    const opening = openStreamPopout(stream, 'Ann');
    expect(currentStreamPopout()).not.toBeNull();
    const closing = closeStreamPopout();
    expect(currentStreamPopout()).toBeNull();
    geometryReady();
    await Promise.all([opening, closing]);
    expect(last('setAlwaysOnTop')).toBe(false);
    expect(last('setSize')).toEqual({ width: 1600, height: 900 });
    expect(last('setPosition')).toEqual({ x: 100, y: 50 });
  });
});
