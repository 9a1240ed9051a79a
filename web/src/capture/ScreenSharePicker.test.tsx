// The share picker as the call panel mounts it (through the chooser, closed by its parent on
// Cancel): a start that the user cancelled or closed while it was under way never reaches the call,
// and its capture is stopped; a start left alone shares.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../locales/en.json';
import ru from '../locales/ru.json';
import type { CaptureSources, NativeCaptureHandle } from './nativeCapture';

const starts: { resolve: (handle: NativeCaptureHandle) => void }[] = [];
// Each prefetch of thumbnails, answered when the test says, with its unsubscribe.
const prefetches: { answer: () => void; unsubscribe: ReturnType<typeof vi.fn> }[] = [];
vi.mock('./nativeCapture', () => ({
  createLoopbackTrack: () => null,
  isNativeCaptureSupported: async () => true,
  listNativeCaptureSources: async (): Promise<CaptureSources> => ({
    monitors: [{ id: 'm:0', kind: 'monitor', title: 'Screen 1', appName: '', pid: 0, width: 1920, height: 1080, index: 0, primary: true, thumbnail: null }],
    windows: [],
  }),
  prefetchNativeThumbnails: () =>
    new Promise<() => void>((resolve) => {
      const unsubscribe = vi.fn();
      prefetches.push({ answer: () => resolve(unsubscribe), unsubscribe });
    }),
  startNativeScreenCapture: () => new Promise<NativeCaptureHandle>((resolve) => starts.push({ resolve })),
}));

const { ScreenShareChooser } = await import('./ScreenShareChooser');
const CANCEL = [ru.common.cancel, en.common.cancel];

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  starts.length = 0;
  prefetches.length = 0;
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function capture() {
  const track = { kind: 'video', stop: vi.fn() };
  const stream = { getTracks: () => [track], getVideoTracks: () => [track], getAudioTracks: () => [] } as unknown as MediaStream;
  return { handle: { stream, stop: vi.fn() }, track };
}

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

describe('a start under way when the picker closes', () => {
  const cases: { name: string; close: (cancelButton: HTMLButtonElement) => void; shares?: boolean }[] = [
    { name: 'Cancel', close: (button) => button.click() },
    { name: 'Escape', close: () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })) },
    { name: 'none: left alone, it shares', close: () => {}, shares: true },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const onConfirm = vi.fn();
      let open = true;
      const render = () => act(() => root.render(<ScreenShareChooser isOpen={open} onConfirm={onConfirm} onCancel={() => ((open = false), render())} />));
      render();
      await flush();
      const card = host.querySelector<HTMLButtonElement>('.screen-share-card[data-source-id="m:0"]');
      expect(card).not.toBeNull();
      await act(async () => card!.click());
      expect(starts).toHaveLength(1);
      const cancel = [...host.querySelectorAll<HTMLButtonElement>('.screen-share-overlay button')].find((b) => CANCEL.includes(b.textContent ?? ''));
      expect(cancel, 'the Cancel button stays there while a card starts').toBeDefined();
      await act(async () => c.close(cancel!));
      const { handle, track } = capture();
      await act(async () => starts[0]!.resolve(handle));
      await flush();
      if (c.shares) {
        expect(onConfirm).toHaveBeenCalledWith(handle.stream, expect.anything());
        expect(handle.stop).not.toHaveBeenCalled();
      } else {
        expect(onConfirm).not.toHaveBeenCalled();
        expect(handle.stop).toHaveBeenCalled();
        expect(track.stop).toHaveBeenCalled();
      }
    });
  }
});

describe('thumbnail listening in flight', () => {
  const cases = [
    { name: 'the picker closed before the prefetch answered', act: (_refresh: HTMLButtonElement, close: () => void) => close(), loads: 1 },
    { name: 'Refresh pressed before it answered', act: (refresh: HTMLButtonElement) => refresh.click(), loads: 2 },
  ];
  for (const c of cases) {
    it(`${c.name}: the earlier listening stops once it answers`, async () => {
      let open = true;
      const render = () => act(() => root.render(<ScreenShareChooser isOpen={open} onConfirm={vi.fn()} onCancel={vi.fn()} />));
      render();
      await flush();
      expect(prefetches).toHaveLength(1);
      const refresh = host.querySelector<HTMLButtonElement>('.screen-share-refresh')!;
      await act(async () => c.act(refresh, () => ((open = false), render())));
      await flush();
      expect(prefetches).toHaveLength(c.loads);
      await act(async () => prefetches[0]!.answer());
      await flush();
      expect(prefetches[0]!.unsubscribe).toHaveBeenCalledTimes(1);
      if (c.loads === 2) {
        // The newer load's listening stays until the picker closes.
        await act(async () => prefetches[1]!.answer());
        await flush();
        expect(prefetches[1]!.unsubscribe).not.toHaveBeenCalled();
        open = false;
        render();
        expect(prefetches[1]!.unsubscribe).toHaveBeenCalledTimes(1);
      }
    });
  }
});
