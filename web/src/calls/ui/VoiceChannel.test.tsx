import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CallManager, VoiceUser } from '../CallManager';
import { eventsDouble } from '../eventsDouble';

const sounds: string[] = [];
vi.mock('../callAudio', () => ({ playSound: (name: string) => sounds.push(name) }));
vi.mock('../../shell/api/requestCore', async (orig) => ({ ...(await orig<object>()), getToken: () => 'token' }));

const { VoiceChannel, mergeParticipants, sortParticipants, connectionErrorText, MUTED_KEY } = await import('./VoiceChannel');

const user = (id: number, name: string, extra: Partial<VoiceUser> = {}): VoiceUser =>
  ({ id, email: '', username: name, display_name: name, avatar_url: null, banner_url: null, muted: false, camera_on: false, streaming: false, active: true, ...extra }) as VoiceUser;

function managerDouble(options: { connectedTo?: number } = {}) {
  const events = eventsDouble();
  let connectedTo = options.connectedTo ?? null;
  let muted = false;
  const users = [user(1, 'Me'), user(2, 'Bob')];
  const m = {
    on: events.on,
    emit: (name: string, ...args: unknown[]) => act(() => events.fire(name, ...args)),
    connect: vi.fn(async (_t: unknown, _u: number, channelId: number, _o: boolean, _b: number, startMuted: boolean) => {
      connectedTo = channelId;
      muted = startMuted;
    }),
    leaveChannel: vi.fn(() => void (connectedTo = null)),
    setMuted: vi.fn(async (v: boolean) => void (muted = v)),
    setModeratorMute: vi.fn(),
    isMuted: () => muted,
    isCameraEnabled: () => false,
    isScreenShareEnabled: () => false,
    getConnectedUsers: () => (connectedTo === null ? [] : users),
    getActiveConnection: () => (connectedTo === null ? null : 'channel'),
    getConnectedChannelId: () => connectedTo,
    isChannelConnecting: () => false,
    getRemoteStream: () => undefined,
    getRemoteScreenAudioTrack: () => undefined,
    getSavedVolume: () => null,
    setRemoteParticipantVolume: vi.fn(),
    updateAudioSettings: vi.fn(async () => {}),
  };
  return m;
}

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
let host: HTMLElement;
beforeEach(() => {
  sounds.length = 0;
  localStorage.clear();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

type Props = Parameters<typeof VoiceChannel>[0];
async function mount(m: ReturnType<typeof managerDouble>, extra: Partial<Props> = {}) {
  host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
  const props: Props = { channelId: 5, channelName: 'Лобби', userId: 1, voiceClient: m as unknown as CallManager, ...extra };
  await act(async () => root!.render(<VoiceChannel {...props} />));
  await act(async () => {});
  return (next: Partial<Props>) => act(async () => root!.render(<VoiceChannel {...props} {...next} />));
}
const micButton = () => host.querySelector<HTMLButtonElement>('.call-controls__btn.is-mic')!;
const soundButton = () => host.querySelector<HTMLButtonElement>('.call-controls__btn.is-sound')!;

describe('the voice channel view', () => {
  it('connects once with the stored mute, then shows the participants with the connect sound', async () => {
    localStorage.setItem(MUTED_KEY, 'true');
    const m = managerDouble();
    const joined = vi.fn();
    await mount(m, { onVoiceChannelJoin: joined });
    expect(m.connect).toHaveBeenCalledTimes(1);
    expect(m.connect.mock.calls[0]!.slice(2)).toEqual([5, false, 64, true]);
    expect(joined).toHaveBeenCalledWith(5);
    expect(sounds).toEqual(['connect']);
    expect([...host.querySelectorAll('.call-tile')].map((t) => t.getAttribute('data-user-id'))).toEqual(['2', '1']);
    expect(micButton().getAttribute('aria-pressed')).toBe('true');
    expect(localStorage.getItem(MUTED_KEY)).toBe('true');
  });

  it('takes over a connection to its channel without a second connect or the sound', async () => {
    const m = managerDouble({ connectedTo: 5 });
    const connected = vi.fn();
    await mount(m, { onConnected: connected });
    expect(m.connect).not.toHaveBeenCalled();
    expect(sounds).toEqual([]);
    expect(connected).toHaveBeenCalledWith(5, 'Лобби');
    expect(host.querySelectorAll('.call-tile').length).toBe(2);
  });

  it("a moderator's mute locks the microphone; lifting it unmutes only a microphone that was on", async () => {
    const m = managerDouble({ connectedTo: 5 });
    const rerender = await mount(m);
    await rerender({ ownLock: { muted: true, deafened: false } });
    expect(m.setMuted).toHaveBeenLastCalledWith(true);
    // The manager knows of the lock, so that the media node's late mute of it can be told apart.
    expect(m.setModeratorMute).toHaveBeenLastCalledWith(true);
    expect(micButton().disabled).toBe(true);
    expect(micButton().getAttribute('aria-label')).toBe('Микрофон выключен модератором');
    await rerender({ ownLock: { muted: false, deafened: false } });
    expect(m.setMuted).toHaveBeenLastCalledWith(false);
    expect(m.setModeratorMute).toHaveBeenLastCalledWith(false);
    expect(micButton().disabled).toBe(false);

    // Muted by the user first: the lock and its lifting leave it muted.
    await act(async () => micButton().click());
    expect(localStorage.getItem(MUTED_KEY)).toBe('true');
    const calls = m.setMuted.mock.calls.length;
    await rerender({ ownLock: { muted: true, deafened: false } });
    await rerender({ ownLock: { muted: false, deafened: false } });
    expect(m.setMuted.mock.calls.length).toBe(calls);
    expect(micButton().getAttribute('aria-pressed')).toBe('true');
  });

  it('deafening mutes an open microphone and undeafening opens it again; an already muted one stays muted', async () => {
    const m = managerDouble({ connectedTo: 5 });
    await mount(m);
    await act(async () => soundButton().click());
    expect(m.setMuted).toHaveBeenLastCalledWith(true);
    expect(micButton().disabled).toBe(true);
    await act(async () => soundButton().click());
    expect(m.setMuted).toHaveBeenLastCalledWith(false);
    await act(async () => micButton().click());
    await act(async () => soundButton().click());
    await act(async () => soundButton().click());
    expect(m.setMuted).toHaveBeenLastCalledWith(true);
    // Deafening is never stored, and neither is its own mute.
    expect(localStorage.getItem(MUTED_KEY)).toBe('true');
  });

  it('joins and leaves play no sound while deafened or in do-not-disturb; events of another channel are ignored', async () => {
    const m = managerDouble({ connectedTo: 5 });
    let dnd = true;
    await mount(m, { isDoNotDisturb: () => dnd });
    m.emit('userJoined', user(3, 'Cat'), 5);
    m.emit('userJoined', user(4, 'Dan'), 6);
    expect(sounds).toEqual([]);
    expect(host.querySelectorAll('.call-tile').length).toBe(3);
    dnd = false;
    await act(async () => soundButton().click());
    m.emit('userLeft', 3, 5);
    expect(sounds).toEqual([]);
    await act(async () => soundButton().click());
    m.emit('userLeft', 2, 5);
    expect(sounds).toEqual(['disconnect']);
  });

  it('leaving disconnects with force and reports the leave', async () => {
    const m = managerDouble({ connectedTo: 5 });
    const left = vi.fn();
    const disconnected = vi.fn();
    await mount(m, { onVoiceChannelLeave: left, onDisconnected: disconnected });
    await act(async () => host.querySelector<HTMLButtonElement>('.call-controls__btn.is-disconnect')!.click());
    expect(m.leaveChannel).toHaveBeenCalledWith(true);
    expect(left).toHaveBeenCalledWith(5);
    expect(disconnected).toHaveBeenCalledWith(5);
    expect(host.querySelectorAll('.call-tile').length).toBe(0);
    expect(host.textContent).toContain('Отключено');
  });
});

describe('participant lists', () => {
  it('orders by name without case or accents, digit runs as numbers, equal names by id', () => {
    const list = [user(4, 'b'), user(3, 'Éva'), user(9, 'user10'), user(8, 'user9'), user(2, 'B'), user(1, ' a ')];
    expect(sortParticipants(list).map((u) => u.id)).toEqual([1, 2, 4, 3, 8, 9]);
  });

  it('a merge keeps the flags and the unchanged records; an empty list changes nothing', () => {
    const before = [{ ...user(1, 'Me'), deafened: true, isJoining: true }, user(2, 'Bob')];
    expect(mergeParticipants(before, [])).toBe(before);
    expect(mergeParticipants(before, [user(1, 'Me'), user(2, 'Bob')])).toBe(before);
    const next = mergeParticipants(before, [user(1, 'Me', { muted: true }), user(2, 'Bob')]);
    expect(next[0]).toMatchObject({ muted: true, deafened: true, isJoining: true });
    expect(next[1]).toBe(before[1]);
  });

  it('a connection error mentioning the microphone carries the hint', () => {
    expect(connectionErrorText(new Error('getUserMedia failed'))).toBe('getUserMedia failed Проверьте, что микрофон подключён и доступ к нему разрешён.');
    expect(connectionErrorText(new Error('room full'))).toBe('room full');
    expect(connectionErrorText(null)).toBe('Не удалось подключиться');
  });
});
