// The share picker as the call panel mounts it (through the chooser, closed by its parent on
// Cancel): a start that the user cancelled or closed while it was under way never reaches the call,
// and its capture is stopped; a start left alone shares. Where the shell cannot capture natively,
// the browser's capture with the shell's loopback sound, ended by the call stopping its tracks.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../locales/en.json';
import ru from '../locales/ru.json';
import { createPcmTrackWriter } from '../shell/screenShare/pcmTrack';
import type { CaptureSources, NativeCaptureHandle } from './nativeCapture';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const starts: { resolve: (handle: NativeCaptureHandle) => void }[] = [];
// Each prefetch of thumbnails, answered when the test says, with its unsubscribe.
const prefetches: { answer: () => void; unsubscribe: ReturnType<typeof vi.fn> }[] = [];
let nativeSupported = true;
vi.mock('./nativeCapture', () => ({
  createLoopbackTrack: (onStop: () => void) => createPcmTrackWriter(onStop),
  isNativeCaptureSupported: async () => nativeSupported,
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

// The shell's side of the loopback sound: each command asked, and each event listener with its unlisten.
let inShell = false;
const commands: string[] = [];
const listeners = new Map<string, ReturnType<typeof vi.fn>>();
vi.mock('../shell/bridge/platform', () => ({ isInsideShell: () => inShell, isDesktopShell: () => inShell }));
vi.mock('../shell/bridge/invoke', () => ({
  invokeCommand: async (command: string) => {
    commands.push(command);
    return command === 'is_loopback_exclude_available' ? true : undefined;
  },
}));
vi.mock('../shell/bridge/native', () => ({
  listenShellEvent: async (event: string) => {
    const unlisten = vi.fn();
    listeners.set(event, unlisten);
    return unlisten;
  },
}));

const { ScreenShareChooser } = await import('./ScreenShareChooser');
const CANCEL = [ru.common.cancel, en.common.cancel];
const SHARE = [ru.screenShare.share, en.screenShare.share];
const SELECT = [ru.screenShare.selectSource, en.screenShare.selectSource];

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  starts.length = 0;
  prefetches.length = 0;
  nativeSupported = true;
  inShell = false;
  commands.length = 0;
  listeners.clear();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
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

// The engine's pieces the browser's capture and the generated sound track need, as the shell's engine has them.
function stubEngine() {
  class FakeTrack {
    constructor(readonly kind: string) {}
    stop() {}
  }
  class Generator extends FakeTrack {
    writable = { getWriter: () => ({ write: async () => {}, close: async () => {} }) };
    constructor() {
      super('audio');
    }
  }
  class FakeStream {
    constructor(private readonly tracks: FakeTrack[]) {}
    getTracks = () => this.tracks;
    getVideoTracks = () => this.tracks.filter((t) => t.kind === 'video');
    getAudioTracks = () => this.tracks.filter((t) => t.kind === 'audio');
  }
  vi.stubGlobal('MediaStreamTrackGenerator', Generator);
  vi.stubGlobal('AudioData', class {});
  vi.stubGlobal('MediaStream', FakeStream);
  const video = new FakeTrack('video');
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { getDisplayMedia: async () => new FakeStream([video]), getSupportedConstraints: () => ({}) },
  });
}

const button = (texts: string[]) =>
  [...host.querySelectorAll<HTMLButtonElement>('.screen-share-overlay button')].find((b) => texts.includes(b.textContent ?? ''));

describe('the browser capture with the shell loopback sound', () => {
  it('the call stopping the shared sound track ends the loopback and its listeners', async () => {
    nativeSupported = false;
    inShell = true;
    stubEngine();
    const onConfirm = vi.fn();
    let open = true;
    const render = () => act(() => root.render(<ScreenShareChooser isOpen={open} onConfirm={onConfirm} onCancel={vi.fn()} />));
    render();
    await flush();
    await act(async () => button(SELECT)!.click());
    await flush();
    expect(commands).toContain('start_loopback_include_capture');
    await act(async () => button(SHARE)!.click());
    expect(onConfirm).toHaveBeenCalledTimes(1);
    open = false;
    render();
    // Closing after the share leaves the sound running: it belongs to the call now.
    expect(listeners.get('loopback-pcm')).not.toHaveBeenCalled();
    const stopsBefore = commands.filter((c) => c === 'stop_loopback_exclude_capture').length;
    const shared = onConfirm.mock.calls[0]![0] as MediaStream;
    for (const track of shared.getAudioTracks()) track.stop();
    await flush();
    expect(commands.filter((c) => c === 'stop_loopback_exclude_capture').length).toBe(stopsBefore + 1);
    expect(listeners.get('loopback-pcm')).toHaveBeenCalledTimes(1);
    expect(listeners.get('loopback-diag')).toHaveBeenCalledTimes(1);
  });
});
