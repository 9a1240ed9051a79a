// The microphone permission: reading and watching its state, asking for it (the stream only
// raises the system's question and is stopped at once), the system's privacy settings, and the
// one-time request after sign-in.
import { getPlatformName, isInsideShell } from '../shell/bridge/platform';
import { translate } from '../shell/i18n';

export type MicrophonePermissionState = 'granted' | 'denied' | 'prompt' | 'unknown';

export interface MicrophoneRequestResult {
  state: MicrophonePermissionState;
  error: string | null;
}

export const MICROPHONE_ASKED_KEY = 'tuvimo_microphone_asked';

type MicrophoneFailureKey = 'deniedRetry' | 'notFoundRetry' | 'busyRetry';
const FAILURES: Record<string, MicrophoneFailureKey> = {
  NotAllowedError: 'deniedRetry',
  SecurityError: 'deniedRetry',
  PermissionDeniedError: 'deniedRetry',
  NotFoundError: 'notFoundRetry',
  DevicesNotFoundError: 'notFoundRetry',
  NotReadableError: 'busyRetry',
  TrackStartError: 'busyRetry',
};
const DENIAL_NAMES = new Set(['NotAllowedError', 'SecurityError', 'PermissionDeniedError']);

const mapState = (s: unknown): MicrophonePermissionState => (s === 'granted' || s === 'denied' || s === 'prompt' ? s : 'unknown');

const hasCapture = () => typeof navigator !== 'undefined' && typeof navigator.mediaDevices?.getUserMedia === 'function';
const permissionsApi = () => (typeof navigator !== 'undefined' && typeof navigator.permissions?.query === 'function' ? navigator.permissions : null);

export async function queryMicrophonePermission(): Promise<MicrophonePermissionState> {
  const p = permissionsApi();
  if (!p) return 'unknown';
  try {
    return mapState((await p.query({ name: 'microphone' as PermissionName })).state);
  } catch {
    return 'unknown';
  }
}

export function watchMicrophonePermission(listener: (state: MicrophonePermissionState) => void): () => void {
  const p = permissionsApi();
  if (!p) return () => {};
  let cancelled = false;
  let status: PermissionStatus | null = null;
  const onChange = () => status && listener(mapState(status.state));
  p.query({ name: 'microphone' as PermissionName }).then(
    (s) => {
      if (cancelled) return;
      status = s;
      s.addEventListener('change', onChange);
    },
    () => {},
  );
  return () => {
    cancelled = true;
    status?.removeEventListener('change', onChange);
  };
}

export async function requestMicrophoneAccess(): Promise<MicrophoneRequestResult> {
  if (!hasCapture()) return { state: 'unknown', error: translate().microphone.noCapture };
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
    const state = await queryMicrophonePermission();
    return { state: state === 'unknown' ? 'granted' : state, error: null };
  } catch (error) {
    const name = error && typeof error === 'object' && 'name' in error ? String((error as { name: unknown }).name) : '';
    const state = DENIAL_NAMES.has(name) ? 'denied' : await queryMicrophonePermission();
    return { state, error: translate().microphone[FAILURES[name] ?? 'otherFailure'] };
  }
}

export function microphoneSettingsAddress(): string | null {
  if (getPlatformName() !== 'Desktop') return null;
  const ua = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  if (/windows/i.test(ua)) return 'ms-settings:privacy-microphone';
  if (/mac/i.test(ua)) return 'x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone';
  return null;
}

export function canOpenMicrophoneSystemSettings(): boolean {
  return isInsideShell() && microphoneSettingsAddress() !== null;
}

export async function openMicrophoneSystemSettings(): Promise<boolean> {
  const address = microphoneSettingsAddress();
  if (!isInsideShell() || !address) return false;
  try {
    const { openUrl } = await import('../shell/native/opener');
    await openUrl(address);
    return true;
  } catch {
    return false;
  }
}

function readFlag(): boolean {
  try {
    return localStorage.getItem(MICROPHONE_ASKED_KEY) === '1';
  } catch {
    return false;
  }
}

function setFlag(): void {
  try {
    localStorage.setItem(MICROPHONE_ASKED_KEY, '1');
  } catch {
    // Storage full: the question may come once more.
  }
}

/** Once per device after sign-in: asks only when the state is not decided yet. */
export async function askMicrophoneOnce(): Promise<MicrophonePermissionState | null> {
  const platform = getPlatformName();
  if (readFlag() || (platform !== 'Desktop' && platform !== 'Web') || !hasCapture()) return null;
  const state = await queryMicrophonePermission();
  setFlag();
  if (state === 'granted' || state === 'denied') return state;
  return (await requestMicrophoneAccess()).state;
}
