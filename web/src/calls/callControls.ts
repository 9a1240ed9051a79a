// The call-controls bridge: gathers what the shell's tray and taskbar show (the call state of the
// view in a call, presence, the menu's texts, the audio devices and the chosen ones), sends it with
// `sync_call_controls` on every change, and carries out the shell's `tuvimo://call-control`
// actions. Outside the desktop shell nothing is sent or heard; registrations are kept all the same.
import { isDesktopShell } from '../shell/bridge/platform';
import { AUDIO_SETTINGS_CHANGED_EVENT, loadAudioSettings, updateAudioSettings } from '../shell/core/mediaSettings';
import { LANGUAGE_CHANGE_EVENT, translate } from '../shell/i18n';
import { getCurrentUserStatus, isStatus, setCurrentUserStatus } from '../communities/presence/ownStatus';
import { ownUserId, STATUS_UPDATED_EVENT } from '../communities/presence/presenceRoot';
import { WS_STATUS_EVENT } from '../communities/presence/presenceStore';

export interface CallControlsFlags {
  inCall: boolean;
  micMuted: boolean;
  deafened: boolean;
  cameraOn: boolean;
}

export interface AudioDevice {
  id: string;
  label: string;
}

export type CallControlLabels = Record<(typeof LABEL_KEYS)[number][0], string>;

export interface CallControlsState extends CallControlsFlags {
  presence: string;
  labels: CallControlLabels;
  inputDevices: AudioDevice[];
  outputDevices: AudioDevice[];
  selectedInput: string;
  selectedOutput: string;
}

export type CallControlHandlers = Partial<Record<string, () => void>>;

export const CALL_CONTROL_EVENT = 'tuvimo://call-control';
const DEFAULT_SCOPE = 'default';
const DEFAULT_FLAGS: CallControlsFlags = { inCall: false, micMuted: false, deafened: false, cameraOn: false };
const VIEW_ACTIONS = ['toggle-mute', 'toggle-deafen', 'toggle-camera', 'leave-call'] as const;
const STATUS_ACTIONS: Record<string, string> = {
  'set-status-online': 'online',
  'set-status-idle': 'idle',
  'set-status-dnd': 'dnd',
  'set-status-invisible': 'invisible',
};

const LABEL_KEYS = [
  ['show', 'tray', 'show'],
  ['quit', 'tray', 'quit'],
  ['mute', 'tray', 'mute'],
  ['unmute', 'tray', 'unmute'],
  ['deafen', 'tray', 'deafen'],
  ['undeafen', 'tray', 'undeafen'],
  ['cameraOn', 'tray', 'cameraOn'],
  ['cameraOff', 'tray', 'cameraOff'],
  ['leaveCall', 'tray', 'leaveCall'],
  ['inCall', 'tray', 'inCall'],
  ['settings', 'tray', 'settings'],
  ['status', 'tray', 'status'],
  ['statusOnline', 'tray', 'statusOnline'],
  ['statusIdle', 'tray', 'statusIdle'],
  ['statusDnd', 'tray', 'statusDnd'],
  ['statusInvisible', 'tray', 'statusInvisible'],
  ['inputDevice', 'desktop', 'trayInputDevice'],
  ['outputDevice', 'desktop', 'trayOutputDevice'],
  ['defaultDevice', 'desktop', 'trayDefaultDevice'],
] as const;

// Module state, one per page.
const published = new Map<string, CallControlsFlags>();
let latestInCall: string | null = null;
const handlerSets = new Map<string, CallControlHandlers>();
let devices: { inputs: AudioDevice[]; outputs: AudioDevice[] } = { inputs: [], outputs: [] };
let shellListener: 'none' | 'installing' | 'installed' = 'none';
let pageListeners = false;
let nextViewId = 0;
let generation = 0; // a reset page forgets subscriptions still under way

function labels(): CallControlLabels {
  const dictionary = translate() as unknown as Record<string, Record<string, unknown> | undefined>;
  const out = {} as Record<string, string>;
  for (const [label, group, key] of LABEL_KEYS) {
    const value = dictionary[group]?.[key];
    out[label] = typeof value === 'string' ? value : '';
  }
  return out as CallControlLabels;
}

function currentFlags(): CallControlsFlags {
  if (latestInCall !== null) {
    const latest = published.get(latestInCall);
    if (latest) return latest;
  }
  const first = published.values().next();
  return first.done ? DEFAULT_FLAGS : first.value;
}

/** The state the shell receives now. */
export function buildCallControlsState(): CallControlsState {
  const audio = loadAudioSettings();
  return {
    ...currentFlags(),
    presence: getCurrentUserStatus() ?? '',
    labels: labels(),
    inputDevices: devices.inputs.map((d) => ({ ...d })),
    outputDevices: devices.outputs.map((d) => ({ ...d })),
    selectedInput: audio.input.deviceId ?? '',
    selectedOutput: audio.output.deviceId ?? '',
  };
}

async function sendState(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    const { invoke } = await import('../shell/native/core');
    await invoke('sync_call_controls', { state: buildCallControlsState() });
  } catch (error) {
    console.warn('[CallControls] Не удалось передать состояние звонка:', error);
  }
}

async function readDevices(): Promise<void> {
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  if (!media?.enumerateDevices) return;
  try {
    const listed = await media.enumerateDevices();
    const keep = (kind: MediaDeviceKind) =>
      listed
        .filter((d) => d.kind === kind && d.deviceId && d.deviceId !== 'default' && d.deviceId !== 'communications' && d.label)
        .map((d) => ({ id: d.deviceId, label: d.label }));
    devices = { inputs: keep('audioinput'), outputs: keep('audiooutput') };
  } catch {
    devices = { inputs: [], outputs: [] };
  }
}

/** Carries out one action of the shell. */
export function handleCallControlAction(action: unknown): void {
  if (typeof action !== 'string') return;
  const device = /^select-(input|output)-device:([\s\S]*)$/.exec(action);
  if (device) {
    const deviceId = device[2] ? device[2] : null;
    updateAudioSettings(device[1] === 'input' ? { input: { deviceId } } : { output: { deviceId } });
    return;
  }
  if (action === 'open-settings') {
    window.dispatchEvent(new Event('tuvimoOpenSettings'));
    return;
  }
  const status = STATUS_ACTIONS[action];
  if (status) {
    window.dispatchEvent(new CustomEvent('tuvimoSetStatus', { detail: { status } }));
    return;
  }
  for (const handlers of handlerSets.values()) {
    const handler = handlers[action];
    if (handler) {
      handler();
      return;
    }
  }
}

function installShellListener(): void {
  if (!isDesktopShell() || shellListener !== 'none') return;
  shellListener = 'installing';
  const mine = generation;
  import('../shell/native/event')
    .then(({ listen }) => listen<unknown>(CALL_CONTROL_EVENT, (event) => handleCallControlAction(event.payload)))
    .then(
      () => {
        if (mine === generation) shellListener = 'installed';
      },
      (error: unknown) => {
        if (mine === generation) shellListener = 'none';
        console.warn('[CallControls] Не удалось подписаться на управление:', error);
      },
    );
}

function installPageListeners(): void {
  if (pageListeners || typeof window === 'undefined') return;
  pageListeners = true;
  navigator.mediaDevices?.addEventListener?.('devicechange', () => {
    void readDevices().then(sendState);
  });
  window.addEventListener(AUDIO_SETTINGS_CHANGED_EVENT, () => void sendState());
  window.addEventListener(LANGUAGE_CHANGE_EVENT, () => void sendState());
  const takeStatus = (detail: unknown) => {
    const status = (detail as { status?: unknown } | null | undefined)?.status;
    if (isStatus(status)) setCurrentUserStatus(status);
    void sendState();
  };
  window.addEventListener(STATUS_UPDATED_EVENT, (e) => takeStatus((e as CustomEvent).detail));
  window.addEventListener(WS_STATUS_EVENT, (e) => {
    const detail = (e as CustomEvent).detail as { user_id?: unknown } | undefined;
    // Raised for every user's status: only the own one reaches the tray.
    if (detail && String(detail.user_id) === String(ownUserId())) takeStatus(detail);
  });
}

function install(): void {
  installShellListener();
  installPageListeners();
}

/** Started once by the signed-in shell. */
export async function startCallControls(): Promise<void> {
  install();
  await readDevices();
  await sendState();
}

/** Publishes a view's call state; answers when it has been sent. */
export function setCallControlsState(state: CallControlsFlags, scope = DEFAULT_SCOPE): Promise<void> {
  if (state.inCall) {
    published.set(scope, { inCall: true, micMuted: state.micMuted, deafened: state.deafened, cameraOn: state.cameraOn });
    latestInCall = scope;
  } else {
    published.delete(scope);
    if (latestInCall === scope) latestInCall = null;
  }
  return sendState();
}

/** Keeps a copy of the handlers under the scope; answers their removal. */
export function registerCallControlHandlers(handlers: CallControlHandlers, scope = DEFAULT_SCOPE): () => void {
  handlerSets.set(scope, { ...handlers });
  install();
  void readDevices().then(sendState);
  return () => {
    handlerSets.delete(scope);
    published.delete(scope);
    if (latestInCall === scope) latestInCall = null;
    void sendState();
  };
}

/**
 * A mounted view's binding: its scope is the kind and an id of its own; the handlers always call
 * the view's current ones. Answers `update` (publish the flags when one changed) and `unbind`.
 */
export function bindCallControls(
  kind: string,
  state: CallControlsFlags,
  handlers: CallControlHandlers,
): { update: (state: CallControlsFlags, handlers: CallControlHandlers) => void; unbind: () => void } {
  const scope = `${kind}#${++nextViewId}`;
  let current = handlers;
  let last: CallControlsFlags | null = null;
  const registered: CallControlHandlers = {};
  for (const action of VIEW_ACTIONS) registered[action] = () => current[action]?.();
  const unregister = registerCallControlHandlers(registered, scope);
  const update = (next: CallControlsFlags, nextHandlers: CallControlHandlers) => {
    current = nextHandlers;
    if (last && last.inCall === next.inCall && last.micMuted === next.micMuted && last.deafened === next.deafened && last.cameraOn === next.cameraOn) return;
    last = { ...next };
    void setCallControlsState(next, scope);
  };
  update(state, handlers);
  return { update, unbind: unregister };
}

/** Back to a fresh page (tests). */
export function resetCallControlsForTests(): void {
  published.clear();
  latestInCall = null;
  handlerSets.clear();
  devices = { inputs: [], outputs: [] };
  shellListener = 'none';
  pageListeners = false;
  generation += 1;
}
