import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ANDROID_CAPTURE_EVENT,
  androidCaptureText,
  FIRST_FRAME_WAIT_MS,
  PERMISSION_WAIT_MS,
  pcmFloats,
  startAndroidScreenCapture,
  type TuvimoScreenBridge,
} from './androidCapture';
import { AndroidScreenPicker } from './AndroidScreenPicker';

let bridge: { [K in keyof TuvimoScreenBridge]-?: ReturnType<typeof vi.fn> };
let decodes: { resolve: () => void; reject: () => void }[];
let video: MediaStreamTrack & { dispatched: string[] };

beforeEach(() => {
  bridge = { start: vi.fn(), stop: vi.fn(), acknowledge: vi.fn(), acknowledgeAudio: vi.fn(), supportsAudio: vi.fn(() => false) };
  (window as unknown as { TuvimoScreen?: unknown }).TuvimoScreen = bridge;
  decodes = [];
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ({ drawImage: vi.fn() }) as unknown as CanvasRenderingContext2D,
  );
  (HTMLCanvasElement.prototype as unknown as { captureStream: () => MediaStream }).captureStream = () => {
    const events = new EventTarget();
    video = Object.assign(events, {
      kind: 'video',
      contentHint: '',
      dispatched: [] as string[],
      stop: vi.fn(),
      requestFrame: vi.fn(),
    }) as unknown as MediaStreamTrack & { dispatched: string[] };
    video.addEventListener('ended', () => video.dispatched.push('ended'));
    const tracks: MediaStreamTrack[] = [video];
    return {
      getTracks: () => [...tracks],
      getVideoTracks: () => [video],
      getAudioTracks: () => tracks.filter((t) => t.kind === 'audio'),
      addTrack: (t: MediaStreamTrack) => void tracks.push(t),
    } as unknown as MediaStream;
  };
  vi.stubGlobal(
    'createImageBitmap',
    () =>
      new Promise((resolveBitmap, reject) =>
        decodes.push({ resolve: () => resolveBitmap({ width: 8, height: 6, close: vi.fn() }), reject: () => reject(new Error('')) }),
      ),
  );
});

afterEach(() => {
  delete (window as unknown as { TuvimoScreen?: unknown }).TuvimoScreen;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const idOf = () => String(bridge.start.mock.calls[0][0]);
const send = (detail: Record<string, unknown>) =>
  window.dispatchEvent(new CustomEvent(ANDROID_CAPTURE_EVENT, { detail: { id: idOf(), ...detail } }));
const flush = () => new Promise((r) => setTimeout(r, 0));
const options = { maxDimension: 960, fps: 15, audio: false };

describe('startAndroidScreenCapture', () => {
  it('refuses without the bridge or with an aborted signal', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(startAndroidScreenCapture(options, controller.signal)).rejects.toMatchObject({ name: 'AbortError', message: 'Cancelled' });
    delete (window as unknown as { TuvimoScreen?: unknown }).TuvimoScreen;
    await expect(startAndroidScreenCapture(options)).rejects.toThrow(androidCaptureText('noBridge'));
  });

  it('resolves on the first frame; a frame during a decode is dropped and not acknowledged', async () => {
    const capture = startAndroidScreenCapture(options);
    await flush();
    expect(JSON.parse(bridge.start.mock.calls[0][1])).toEqual(options);
    expect(video.contentHint).toBe('detail');
    send({ type: 'started' });
    send({ type: 'frame', jpeg: btoa('a') });
    send({ type: 'frame', jpeg: btoa('b') }); // arrives while the first decodes
    send({ type: 'frame', jpeg: btoa('c'), id: 'another capture' });
    expect(decodes).toHaveLength(1);
    decodes[0].resolve();
    const stream = await capture;
    expect(stream.getVideoTracks()[0]).toBe(video);
    expect(bridge.acknowledge).toHaveBeenCalledTimes(1);
    send({ type: 'frame', jpeg: btoa('d') });
    decodes[1].reject();
    await vi.waitFor(() => expect(video.dispatched).toEqual(['ended']));
    expect(bridge.acknowledge).toHaveBeenCalledTimes(1);
    expect(bridge.stop).toHaveBeenCalledWith(idOf());
  });

  it.each([
    ['waits 120 s for the permission', [], PERMISSION_WAIT_MS, androidCaptureText('permissionTimeout')],
    ['then 12 s for the first frame', ['started'], FIRST_FRAME_WAIT_MS, androidCaptureText('noFrame')],
  ])('%s', async (_name, events, limit, text) => {
    vi.useFakeTimers();
    const capture = startAndroidScreenCapture(options);
    const outcome = capture.then(() => 'resolved', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(1);
    for (const type of events) send({ type });
    await vi.advanceTimersByTimeAsync(limit - 10);
    expect(bridge.stop).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(20);
    expect(await outcome).toBe(text);
    expect(bridge.stop).toHaveBeenCalledWith(idOf());
  });

  it.each([
    ['cancelled', 'AbortError', 'Cancelled'],
    ['stopped', 'AbortError', 'Cancelled'],
    ['busy', 'Error', 'busy'],
    ['', 'Error', androidCaptureText('stopped')],
  ])('an end from the shell before a frame (%s) fails without calling stop', async (reason, name, message) => {
    const capture = startAndroidScreenCapture(options);
    await flush();
    send({ type: 'ended', reason });
    await expect(capture).rejects.toMatchObject({ name, message });
    expect(bridge.stop).not.toHaveBeenCalled();
  });

  it('turns 16-bit samples into floats and acknowledges every sound message', async () => {
    expect(Array.from(pcmFloats(btoa(String.fromCharCode(0x00, 0x80, 0xff, 0x7f, 0x00, 0x40))))).toEqual([-1, 32767 / 32768, 0.5]);
    const capture = startAndroidScreenCapture(options);
    await flush();
    send({ type: 'audio', pcm: btoa('\x00\x00') });
    send({ type: 'audio', pcm: 'not base64!' });
    expect(bridge.acknowledgeAudio).toHaveBeenCalledTimes(2);
    send({ type: 'ended', reason: 'stopped' });
    await expect(capture).rejects.toMatchObject({ name: 'AbortError' });
  });
});

describe('the screen sound worklet', () => {
  type Processor = { push: (s: ArrayLike<number>) => void; process: (i: unknown, o: Float32Array[][]) => boolean; available: number };
  function load(): Processor {
    let Registered: (new () => Processor) | null = null;
    const source = readFileSync(resolve(process.cwd(), 'src/capture/androidScreenAudio.worklet.js'), 'utf8');
    class AudioWorkletProcessor {
      port = { onmessage: null as unknown };
    }
    new Function('AudioWorkletProcessor', 'registerProcessor', source)(AudioWorkletProcessor, (name: string, ctor: new () => Processor) => {
      expect(name).toBe('tuvimo-screen-audio');
      Registered = ctor;
    });
    return new Registered!();
  }
  const quantum = (p: Processor) => {
    const out = [new Float32Array(4), new Float32Array(4)];
    p.process([], [out]);
    return out.map((c) => Array.from(c));
  };

  it('plays the frames in order and silence when none wait', () => {
    const p = load();
    p.push([0.5, -0.5, 0.25, -0.25]);
    expect(quantum(p)).toEqual([[0.5, 0.25, 0, 0], [-0.5, -0.25, 0, 0]]);
  });

  it('empties a backlog of more than 12,000 frames before taking new ones', () => {
    const p = load();
    p.push(new Float32Array(2 * 11_000).fill(0.1));
    expect(p.available).toBe(11_000);
    p.push(new Float32Array(2 * 1_000).fill(0.2)); // exactly 12,000: kept
    expect(p.available).toBe(12_000);
    p.push([0.75, 0.75]);
    expect(p.available).toBe(1);
    expect(quantum(p)[0]).toEqual([0.75, 0, 0, 0]);
  });
});

describe('AndroidScreenPicker', () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const render = (isOpen: boolean, onConfirm = vi.fn()) =>
    act(() => root.render(<AndroidScreenPicker isOpen={isOpen} onConfirm={onConfirm} onCancel={vi.fn()} />));
  const shareButton = () => host.querySelector<HTMLButtonElement>('.screen-share-primary')!;

  it('closing during the permission prompt aborts the capture and stops it by id', async () => {
    render(true);
    await act(async () => shareButton().click());
    expect(bridge.start).toHaveBeenCalledTimes(1);
    render(false);
    await act(flush);
    expect(bridge.stop).toHaveBeenCalledWith(idOf());
  });

  it('hands the sharp preset to the call on the first frame', async () => {
    const onConfirm = vi.fn();
    render(true, onConfirm);
    act(() => host.querySelectorAll<HTMLInputElement>('input[type=radio]')[1].click());
    await act(async () => shareButton().click());
    expect(JSON.parse(bridge.start.mock.calls[0][1])).toEqual({ maxDimension: 1280, fps: 12, audio: false });
    send({ type: 'started' });
    send({ type: 'frame', jpeg: btoa('x') });
    await act(async () => decodes[0].resolve());
    await act(flush);
    expect(onConfirm).toHaveBeenCalledWith(expect.anything(), { maxBitrate: 2_500_000, maxFramerate: 12, priority: 'medium' });
  });
});
