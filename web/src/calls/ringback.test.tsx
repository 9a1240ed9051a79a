import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RINGBACK_HZ, useRingback } from './ringback';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let contexts: FakeContext[];
class FakeContext {
  state = 'running';
  currentTime = 10;
  oscillators: { frequency: { value: number }; started: boolean; stopped: boolean }[] = [];
  steps: [number, number][] = [];
  constructor() {
    contexts.push(this);
  }
  createOscillator() {
    const o = { frequency: { value: 0 }, started: false, stopped: false, connect() {}, start: () => void (o.started = true), stop: () => void (o.stopped = true) };
    this.oscillators.push(o);
    return o;
  }
  createGain() {
    return { gain: { setValueAtTime: (v: number, t: number) => void this.steps.push([v, t]) }, connect() {} };
  }
  get destination() {
    return {};
  }
  async close() {
    this.state = 'closed';
  }
}

function Ringing({ on }: { on: boolean }) {
  useRingback(on);
  return null;
}

let root: Root;
beforeEach(() => {
  contexts = [];
  vi.stubGlobal('AudioContext', FakeContext);
  root = createRoot(document.createElement('div'));
});
afterEach(() => {
  act(() => root.unmount());
  vi.unstubAllGlobals();
});

describe('ringback', () => {
  it('rings 425 Hz one second in five while ringing, and stops and closes when answered', async () => {
    await act(async () => root.render(<Ringing on={false} />));
    expect(contexts).toEqual([]);
    await act(async () => root.render(<Ringing on />));
    const [ctx] = contexts;
    expect(ctx!.oscillators.map((o) => [o.frequency.value, o.started])).toEqual([[RINGBACK_HZ, true]]);
    const on = ctx!.steps.filter(([v]) => v > 0).map(([, t]) => t - 10);
    const off = ctx!.steps.filter(([v], i) => v === 0 && i > 0).map(([, t]) => t - 10);
    expect(on.slice(0, 3)).toEqual([0, 5, 10]);
    expect(off.slice(0, 3)).toEqual([1, 6, 11]);
    await act(async () => root.render(<Ringing on={false} />));
    expect(ctx!.oscillators[0]!.stopped).toBe(true);
    expect(ctx!.state).toBe('closed');
  });
});
