import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerScreenShareCapture, type ScreenSharePickerProps } from '../../shell/screenShare/seam';
import type { CallManager, VoiceUser } from '../CallManager';
import { eventsDouble } from '../eventsDouble';

vi.mock('../callAudio', () => ({ playSound: () => {} }));
vi.mock('../ringback', () => ({ useRingback: () => {} }));
vi.mock('../../shell/api/requestCore', async (orig) => ({ ...(await orig<object>()), getToken: () => 'token' }));
const { CallPanel } = await import('./CallPanel');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ME = 1;
const PEER = 2;
const user = (id: number): VoiceUser => ({ id, email: '', username: `u${id}`, display_name: `U${id}`, avatar_url: null, banner_url: null, muted: false, camera_on: false, streaming: false, active: true });
const cameraTrack = { id: 'cam', kind: 'video', readyState: 'live', getSettings: () => ({}), addEventListener() {}, removeEventListener() {} };

function managerDouble() {
  const events = eventsDouble();
  let connected = [user(ME)];
  let cameraOn = false;
  const m = {
    on: events.on,
    emit: (name: string, ...args: unknown[]) => act(() => events.fire(name, ...args)),
    answer: () => {
      connected = [user(ME), user(PEER)];
      return m.emit('usersUpdate', connected, 'c1');
    },
    isMuted: () => false,
    setMuted: vi.fn(async () => {}),
    getConnectedUsers: () => connected,
    getRemoteStream: () => undefined,
    isCameraEnabled: () => cameraOn,
    isScreenShareEnabled: () => false,
    setCameraEnabled: vi.fn(async (on: boolean) => (cameraOn = on)),
    setScreenShareEnabled: vi.fn(async () => false),
    getLocalVideoTrack: () => (cameraOn ? cameraTrack : undefined),
    getCameraFacingMode: () => 'user',
    switchCamera: vi.fn(async () => true),
    isRemoteCameraAvailable: () => false,
    isRemoteScreenShareAvailable: () => false,
    setRemoteScreenShareSubscriptions: vi.fn(),
    getSavedVolume: () => null,
    setRemoteParticipantVolume: vi.fn(),
    updateAudioSettings: vi.fn(async () => {}),
  };
  return m;
}

let root: Root;
let host: HTMLElement;
let m: ReturnType<typeof managerDouble>;
const picker = { open: false };

async function mount(extra: Record<string, unknown> = {}) {
  m = managerDouble();
  root = createRoot(host);
  const participants = [ME, PEER].map((id) => ({ id, name: `U${id}`, avatar: null }));
  await act(async () =>
    root.render(<CallPanel callId="c1" callType="direct" participants={participants} userId={ME} voiceClient={m as unknown as CallManager} isVisible isInitiator onClose={() => {}} {...extra} />),
  );
}
const status = () => host.querySelector('.call-panel__status')?.textContent ?? '';

beforeEach(() => {
  vi.stubGlobal('MediaStream', class {
    constructor(public tracks: unknown[]) {}
    getVideoTracks() {
      return this.tracks;
    }
    getTracks() {
      return this.tracks;
    }
  });
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  picker.open = false;
  registerScreenShareCapture({
    Picker: (p: ScreenSharePickerProps) => {
      picker.open = p.isOpen;
      return createElement('div');
    },
  });
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  registerScreenShareCapture({ Picker: null });
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('call panel', () => {
  it('reads "Вызов…" until answered, then "Подключено", and "Переподключение…" while the connection comes back', async () => {
    await mount();
    expect(status()).toBe('2 участника · Вызов…');
    await m.answer();
    expect(status()).toBe('2 участника · Подключено');
    await m.emit('connectionState', 'reconnecting', 'c1');
    expect(status()).toBe('2 участника · Переподключение…');
    await m.emit('connectionState', 'connected', 'c1');
    expect(status()).toBe('2 участника · Подключено');
  });

  it('the share button opens the share picker instead of asking the manager', async () => {
    await mount();
    await act(async () => host.querySelector<HTMLButtonElement>('.call-controls__btn.is-screen')!.click());
    expect(picker.open).toBe(true);
    expect(m.setScreenShareEnabled).not.toHaveBeenCalled();
  });

  it('on a phone the own camera tile flips the camera', async () => {
    await mount({ isMobileOverlay: true });
    await m.answer();
    await act(async () => host.querySelector<HTMLButtonElement>('.call-controls__btn.is-camera')!.click());
    const flip = host.querySelector<HTMLButtonElement>('.call-tile__tool[aria-label="Переключить камеру"]');
    expect(flip).not.toBeNull();
    await act(async () => flip!.click());
    expect(m.switchCamera).toHaveBeenCalledTimes(1);
  });
});
