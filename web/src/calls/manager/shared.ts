// What every layer of the call manager shares: the library's loader, the messages it shows, the
// shape of a participant in the views, and small helpers around the capture and the mobile shell.
import type { LocalAudioTrack } from 'livekit-client';
import type { FacingMode } from '../../shell/core/cameraSwitch';
import type { AudioSettings } from '../../shell/core/mediaSettings';
import { translate } from '../../shell/i18n';

export type LiveKit = typeof import('livekit-client');
export type SessionId = number | string;
export type Listener = (...args: never[]) => void;

export interface VoiceUser {
  id: number;
  email: string;
  username: string | null;
  display_name: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  muted: boolean;
  camera_on: boolean;
  streaming: boolean;
  active: boolean;
}

export type MediaSwitchPhase = 'switching' | 'unchanged' | 'failed' | 'switched';
export type MoveReason = 'server' | 'unreachable' | 'disconnected';

/** The call errors a user is shown, read in the interface language when they happen. */
export type CallErrorKey =
  | 'serverNotConfigured'
  | 'connectFailed'
  | 'micFailed'
  | 'mediaRetryWarning'
  | 'cameraFailed'
  | 'cameraChoiceFailed'
  | 'cameraFlipFailed'
  | 'screenShareFailed'
  | 'uncleanScreenAudio';
export const callError = (key: CallErrorKey): string => translate().voice[key];

export interface StreamMarkers {
  __tuvimoNativeCapture?: boolean;
  __tuvimoNativeLoopback?: boolean;
  __tuvimoOwnAudioRestricted?: boolean;
}

/** The capture track under a processor: the library's own track answers the processed one while a processor runs. */
export function rawTrackOf(track: LocalAudioTrack | undefined): MediaStreamTrack | undefined {
  if (!track) return undefined;
  return (track as unknown as { _mediaStreamTrack?: MediaStreamTrack })._mediaStreamTrack ?? track.mediaStreamTrack;
}

export const reportedFacing = (media: MediaStreamTrack | undefined): FacingMode | null => {
  const f = media?.getSettings?.().facingMode;
  return f === 'user' || f === 'environment' ? f : null;
};

const MOVE_REASON_NAMES = ['UNKNOWN_REASON', 'SERVER_SHUTDOWN', 'STATE_MISMATCH', 'JOIN_FAILURE', 'MIGRATION', 'SIGNAL_CLOSE', 'CONNECTION_TIMEOUT', 'MEDIA_FAILURE'] as const;

// The library is imported on first use and kept; a failed import is forgotten so the next try imports again.
let livekitImport: Promise<LiveKit> | null = null;
let livekitLoader: () => Promise<LiveKit> = () => import('livekit-client');
let moveReasons: Set<number> = new Set();

export function loadLiveKit(): Promise<LiveKit> {
  if (!livekitImport) {
    livekitImport = livekitLoader().then(
      (lk) => {
        moveReasons = new Set(MOVE_REASON_NAMES.map((n) => (lk.DisconnectReason as unknown as Record<string, number>)[n]).filter((v) => typeof v === 'number'));
        return lk;
      },
      (error: unknown) => {
        livekitImport = null;
        throw error;
      },
    );
  }
  return livekitImport;
}

/** Tests hand in a scripted double of the library. */
export function setLiveKitLoaderForTests(loader: (() => Promise<LiveKit>) | null): void {
  livekitLoader = loader ?? (() => import('livekit-client'));
  livekitImport = null;
}

/** Whether a disconnect reason means the node went away, so another node may carry the session. */
export function isMoveReason(reason: number | undefined): boolean {
  return reason === undefined || moveReasons.has(reason);
}

interface MobileCalls {
  updateSession?(sessionId: string, cameraOn: boolean, muted: boolean, isDirectCall: boolean): void;
  stopSession?(sessionId: string): void;
}

function mobileCalls(): MobileCalls | null {
  const w = typeof window !== 'undefined' ? (window as Window & { TuvimoCalls?: MobileCalls }) : null;
  return w?.TuvimoCalls ?? null;
}

export function tellMobile(fn: (calls: MobileCalls) => void): void {
  try {
    const calls = mobileCalls();
    if (calls) fn(calls);
  } catch {
    // The mobile shell's bridge is optional; its failures never touch the call.
  }
}

export const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Capture options from the audio settings: exactly the chosen device, the capture's own processing switches. */
export function audioCaptureOptions(settings: AudioSettings): Record<string, unknown> {
  const input = settings.input;
  return {
    ...(input.deviceId ? { deviceId: { exact: input.deviceId } } : {}),
    echoCancellation: input.echoCancellation !== 'off',
    noiseSuppression: input.noiseSuppression === 'normal',
    autoGainControl: input.autoGainControl === 'on',
    channelCount: 1,
  };
}
