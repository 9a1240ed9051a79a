import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { CallManager } from '../CallManager';
import { ConnectionQualityIndicator } from './connectionQuality';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
const client = { getConnectionStats: async () => ({ quality: 'good', rttMs: 12 }) } as unknown as CallManager;
const popover = () => document.querySelector('.call-quality__popover');

beforeEach(async () => {
  host = document.createElement('div');
  // The header clips what overflows it: the popover must not live inside.
  host.style.overflow = 'hidden';
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<ConnectionQualityIndicator client={client} connected bitrate={64} />));
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe('connection quality popover', () => {
  it.each([
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a press elsewhere', () => document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }))],
  ])('opens outside the clipping header and closes on %s', async (_name, close) => {
    await act(async () => host.querySelector<HTMLButtonElement>('.call-quality__trigger')!.click());
    expect(popover()).not.toBeNull();
    expect(host.contains(popover())).toBe(false);
    // A press inside keeps it open.
    await act(async () => popover()!.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })));
    expect(popover()).not.toBeNull();
    await act(async () => close());
    expect(popover()).toBeNull();
  });
});
