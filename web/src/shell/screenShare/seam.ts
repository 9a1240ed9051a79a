// Where the call layer and the capture layer meet for a screen share (neither imports the other):
// the call publisher registers how a picked stream is published, the capture layer registers its
// picker and its native-capture controls. Until each registers, a plain default stands in.
import type { ComponentType } from 'react';
import type { ScreenSharePublishOptions } from './presets';

export interface ScreenSharePickerProps {
  isOpen: boolean;
  onConfirm: (stream: MediaStream, options: ScreenSharePublishOptions) => void;
  onCancel: () => void;
  overlayZIndex?: number;
}

export interface ScreenSharePublisher {
  /** Publishes the stream as the call's screen share; answers whether it is shared. */
  setScreenShareWithStream: (stream: MediaStream, options: ScreenSharePublishOptions) => Promise<boolean>;
}

export interface ScreenShareCapture {
  /** The share picker (or the Android one, by the user agent). */
  Picker: ComponentType<ScreenSharePickerProps> | null;
  stopNativeScreenCapture: () => void;
  setNativeCaptureEndedHook: (hook: ((reason: string) => void) | null) => void;
  isStreamPopoutAvailable: () => boolean;
  openStreamPopout: (stream: MediaStream, title: string, video?: HTMLVideoElement | null) => Promise<void>;
  closeStreamPopout: () => Promise<void>;
}

function stopTracks(stream: MediaStream): void {
  for (const track of stream.getTracks()) track.stop();
}

/** Without a call room nothing is shared: the stream's tracks are stopped. */
const noCallRoom: ScreenSharePublisher = {
  setScreenShareWithStream: async (stream) => {
    stopTracks(stream);
    return false;
  },
};

const noCapture: ScreenShareCapture = {
  Picker: null,
  stopNativeScreenCapture: () => {},
  setNativeCaptureEndedHook: () => {},
  isStreamPopoutAvailable: () => false,
  openStreamPopout: async () => {},
  closeStreamPopout: async () => {},
};

let publisher: ScreenSharePublisher = noCallRoom;
let capture: ScreenShareCapture = noCapture;

/** The call layer's publisher; null puts the default back. */
export function registerScreenSharePublisher(next: ScreenSharePublisher | null): void {
  publisher = next ?? noCallRoom;
}

export function registerScreenShareCapture(next: Partial<ScreenShareCapture>): void {
  capture = { ...capture, ...next };
}

export function screenShareCapture(): ScreenShareCapture {
  return capture;
}

/**
 * The picker's confirmation as the call panel hands it on: a stream without a video track is
 * refused (its tracks stopped); otherwise the publisher decides. Answers whether it is shared;
 * a publisher failure stops every track and is passed on.
 */
export async function handOverScreenShare(stream: MediaStream, options: ScreenSharePublishOptions): Promise<boolean> {
  if (stream.getVideoTracks().length === 0) {
    stopTracks(stream);
    return false;
  }
  try {
    return await publisher.setScreenShareWithStream(stream, options);
  } catch (error) {
    stopTracks(stream);
    throw error;
  }
}
