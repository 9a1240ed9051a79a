// What the media section keeps between its tabs while the dialog is open: the device lists and
// the microphone and camera tests. Switching tab or section leaves them running; closing the
// dialog stops both and forgets the lists.
import { useSyncExternalStore } from 'react';
import { listInputDevices, listOutputDevices, setMediaElementSinkId, type AudioDeviceEntry } from '../../calls/media/audioOutput';
import { MicrophoneTest, listCameras, listCamerasWithLabels, type MicTestManager } from '../../calls/media/micTest';
import { allCallManagers } from '../../calls/voiceChannels';
import type { AudioSettings } from '../../shell/core/mediaSettings';
import { getTranslations } from '../../shell/i18n';
import { SETTINGS_CLOSED_EVENT, SETTINGS_OPENED_EVENT } from '../tabs';

export const MIC_LEVEL_PROPERTY = '--settings-mic-level';

export interface MediaState {
  inputDevices: AudioDeviceEntry[];
  outputDevices: AudioDeviceEntry[];
  videoDevices: AudioDeviceEntry[];
  isTestingMic: boolean;
  isTestingCamera: boolean;
  cameraStream: MediaStream | null;
  cameraError: string | null;
}

const initial = (): MediaState => ({
  inputDevices: [],
  outputDevices: [],
  videoDevices: [],
  isTestingMic: false,
  isTestingCamera: false,
  cameraStream: null,
  cameraError: null,
});

let state = initial();
const listeners = new Set<() => void>();
let inputsListed = false;
let camerasListed = false;
let opening = 0;

function set(part: Partial<MediaState>): void {
  state = { ...state, ...part };
  for (const listener of listeners) listener();
}

export function useMediaState(): MediaState {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => state,
    () => state,
  );
}

/** Lists answered after another opening began are dropped. */
function listInto(key: 'inputDevices' | 'outputDevices' | 'videoDevices', list: () => Promise<AudioDeviceEntry[]>): void {
  const mine = opening;
  void list().then((devices) => {
    if (mine === opening) set({ [key]: devices });
  });
}

/** The audio tab was shown: its microphones are listed once per opening. */
export function ensureInputDevices(): void {
  if (inputsListed) return;
  inputsListed = true;
  listInto('inputDevices', listInputDevices);
}

/** The video tab was shown: the cameras are listed once per opening, without asking for access. */
export function ensureVideoDevices(): void {
  if (camerasListed) return;
  camerasListed = true;
  listInto('videoDevices', listCameras);
}

// ---------------------------------------------------------------------------------------------
// Microphone test

/** The voice client whose mute the test borrows: a connected one, else the first there is. */
function voiceClient(): MicTestManager | null {
  const managers = allCallManagers();
  return managers.find((m) => m.getConnectedChannelId() !== null) ?? managers[0] ?? null;
}

let frame: number | null = null;
let pendingLevel = 0;
let writtenLevel = -1;

function levelTarget(): HTMLElement | null {
  return document.querySelector<HTMLElement>('.settings-panel') ?? document.querySelector<HTMLElement>('[data-tuvimo-settings-dialog]');
}

function writeLevel(level: number): void {
  if (level === writtenLevel) return;
  writtenLevel = level;
  levelTarget()?.style.setProperty(MIC_LEVEL_PROPERTY, level.toFixed(4));
}

let micTest: MicrophoneTest | null = null;

function test(): MicrophoneTest {
  micTest ??= new MicrophoneTest({
    get manager() {
      return voiceClient();
    },
    routeElement: (element, deviceId) => setMediaElementSinkId(element, deviceId || null),
    onLevel: (level) => {
      pendingLevel = level;
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        writeLevel(pendingLevel);
      });
    },
    onResetLevel: () => {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      writeLevel(0);
    },
    alert: (message) => window.alert(message),
    get errorText() {
      return getTranslations().errors.microphoneError;
    },
  });
  return micTest;
}

/** Starts the microphone test with these settings, or stops it when it runs. */
export async function toggleMicTest(settings: AudioSettings): Promise<void> {
  const t = test();
  const starting = !t.isRunning();
  if (starting) set({ isTestingMic: true });
  await t.toggle(settings);
  set({ isTestingMic: t.isRunning() });
}

export function stopMicTest(): void {
  if (micTest?.isRunning()) micTest.stop();
  set({ isTestingMic: false });
}

// ---------------------------------------------------------------------------------------------
// Camera test

function stopCamera(): void {
  for (const track of state.cameraStream?.getTracks() ?? []) track.stop();
  set({ cameraStream: null, isTestingCamera: false, cameraError: null });
}

const errorMessage = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Opens the chosen camera (any when none is chosen) for the preview, or stops the preview. */
export async function toggleCameraTest(deviceId: string | null): Promise<void> {
  if (state.isTestingCamera) {
    stopCamera();
    return;
  }
  set({ cameraError: null });
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ video: deviceId ? { deviceId: { exact: deviceId } } : true, audio: false });
    set({ cameraStream: stream, isTestingCamera: true });
    listInto('videoDevices', listCamerasWithLabels);
  } catch (e) {
    const message = errorMessage(e);
    const name = e && typeof e === 'object' ? String((e as { name?: unknown }).name ?? '') : '';
    const refused = /Permission|NotAllowed/.test(message) || /NotAllowed/.test(name);
    set({ cameraError: refused ? getTranslations().errors.cameraError : message });
  }
}

// ---------------------------------------------------------------------------------------------
// The dialog's openings

function registerLevelProperty(): void {
  try {
    (CSS as unknown as { registerProperty?: (d: object) => void }).registerProperty?.({ name: MIC_LEVEL_PROPERTY, syntax: '<number>', inherits: true, initialValue: '0' });
  } catch {
    // Already registered, or the engine has no registration: the bar still follows the value.
  }
}

if (typeof window !== 'undefined') {
  registerLevelProperty();
  window.addEventListener(SETTINGS_OPENED_EVENT, () => {
    opening += 1;
    inputsListed = false;
    camerasListed = false;
    set({ inputDevices: [], videoDevices: [] });
    listInto('outputDevices', listOutputDevices);
  });
  window.addEventListener(SETTINGS_CLOSED_EVENT, () => {
    stopMicTest();
    stopCamera();
  });
}

/** Back to the first state (tests). */
export function resetMediaStateForTests(): void {
  micTest = null;
  inputsListed = false;
  camerasListed = false;
  writtenLevel = -1;
  state = initial();
}
