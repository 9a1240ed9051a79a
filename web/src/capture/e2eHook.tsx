// Drives the share picker and the pop-out from outside the page, for the end-to-end tests (shell and
// browser): installed only when the test harness marked the page before its scripts ran
// (`window.__tuvimoCaptureE2E`). It stands in for the call panel and its publisher; marked 'call',
// it leaves the call's own publisher in place, and its shares go into the call the page is in.
import { createRoot } from 'react-dom/client';
import { useSyncExternalStore } from 'react';
import { handOverScreenShare, registerScreenSharePublisher } from '../shell/screenShare/seam';
import { RESOLUTION_PRESETS, publishOptionsFor, type ScreenSharePublishOptions } from '../shell/screenShare/presets';
import {
  setNativeCaptureEndedHook,
  setNativeCaptureTrace,
  startNativeScreenCapture,
  stopNativeScreenCapture,
  type CaptureSource,
  type NativeCaptureOptions,
} from './nativeCapture';
import { ScreenShareChooser } from './ScreenShareChooser';
import { StreamPopoutOverlay, closeStreamPopout, openStreamPopout } from './streamPopout';

export interface CaptureE2EHook {
  open(): void;
  close(): void;
  isOpen(): boolean;
  shared: { stream: MediaStream; options: ScreenSharePublishOptions }[];
  ended: string[];
  /** The capture client's commands and the packets it took, each with the page's time. */
  commands: { cmd: string; args: Record<string, unknown>; at: number }[];
  packets: { sequence: number; strips: number; bytes: number; at: number; notice?: number; read?: number }[];
  /** Frames the paint worker painted, with its stage times on the wall clock. */
  painted: { sequence: number; decoded: number; written: number; timestamp: number }[];
  /** Acknowledgements the paint worker sent on the packets' channel itself. */
  laneAcks: { sessionId: string; sequence: number; at: number }[];
  stopShare(): void;
  /** Shares a source straight away, without the picker (for the benchmarks); adds it to `shared`. */
  share(source: CaptureSource, options: NativeCaptureOptions): Promise<void>;
  /** Shares the engine's own display capture at a preset, as the benchmarks' reference; adds it to `shared`. */
  shareDisplay(options: NativeCaptureOptions): Promise<void>;
  popout(stream: MediaStream, title: string): Promise<void>;
  closePopout(): Promise<void>;
}

declare global {
  interface Window {
    __tuvimoCaptureE2E?: boolean | 'call' | CaptureE2EHook;
  }
}

export function installCaptureE2EHook(): void {
  const intoCall = window.__tuvimoCaptureE2E === 'call';
  let open = false;
  const subscribers = new Set<() => void>();
  const set = (next: boolean) => {
    open = next;
    for (const notify of subscribers) notify();
  };
  const hook: CaptureE2EHook = {
    open: () => set(true),
    close: () => set(false),
    isOpen: () => open,
    shared: [],
    ended: [],
    commands: [],
    packets: [],
    painted: [],
    laneAcks: [],
    stopShare() {
      setNativeCaptureEndedHook(null);
      for (const { stream } of hook.shared) for (const track of stream.getTracks()) track.stop();
      stopNativeScreenCapture();
    },
    async share(source, options) {
      const { stream } = await startNativeScreenCapture(source, options, {
        onEnded: (reason) => void hook.ended.push(reason),
      });
      await shared(stream, options);
    },
    async shareDisplay(options) {
      const size = RESOLUTION_PRESETS[options.resolution];
      const stream = await navigator.mediaDevices.getDisplayMedia({
        video: { frameRate: options.fps, ...(size ? { width: size.width, height: size.height } : {}) },
        audio: false,
      });
      await shared(stream, options);
    },
    popout: (stream, title) => openStreamPopout(stream, title),
    closePopout: () => closeStreamPopout(),
  };
  const shared = async (stream: MediaStream, options: NativeCaptureOptions) => {
    const publish = publishOptionsFor(options.fps, options.resolution, options.bitrate, options.motion ?? 'sharp');
    hook.shared.push({ stream, options: publish });
    if (intoCall && !(await handOverScreenShare(stream, publish))) throw new Error('the call did not take the share');
  };
  setNativeCaptureTrace({
    command: (cmd, args) => void hook.commands.push({ cmd, args, at: performance.now() }),
    packet: (packet) => void hook.packets.push({ ...packet, at: performance.now() }),
    painted: (frame) => void hook.painted.push(frame),
    acknowledged: (sessionId, sequence) => void hook.laneAcks.push({ sessionId, sequence, at: performance.now() }),
  });
  if (!intoCall) registerScreenSharePublisher({
    async setScreenShareWithStream(stream, options) {
      hook.shared.push({ stream, options });
      const native = (stream as MediaStream & { __tuvimoNativeCapture?: boolean }).__tuvimoNativeCapture === true;
      setNativeCaptureEndedHook(native ? (reason) => void hook.ended.push(reason) : null);
      return true;
    },
  });
  function Panel() {
    const isOpen = useSyncExternalStore(
      (notify) => {
        subscribers.add(notify);
        return () => subscribers.delete(notify);
      },
      () => open,
    );
    return (
      <>
        {/* Signed out, the signed-in shell's own pop-out layer is not there. */}
        <StreamPopoutOverlay />
        <ScreenShareChooser
        isOpen={isOpen}
        onConfirm={(stream, options) => {
          set(false);
          void handOverScreenShare(stream, options);
        }}
        onCancel={() => set(false)}
        />
      </>
    );
  }
  const host = document.createElement('div');
  document.body.appendChild(host);
  createRoot(host).render(<Panel />);
  window.__tuvimoCaptureE2E = hook;
}
