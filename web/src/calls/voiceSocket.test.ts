import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clearActiveVoiceSession,
  getVoiceClient,
  joinVoicePresence,
  leaveVoicePresence,
  onVoiceDeafenChange,
  onVoiceChannelJoin,
  onVoiceMuteChange,
  resetVoiceSocketForTests,
  setActiveVoiceSession,
  setShownVoiceChannel,
  VOICE_PRESENCE_MESSAGE_EVENT,
  voiceSocketUrl,
} from './voiceSocket';
import type { CallManager } from './CallManager';
import { makeJwt, selectHost } from '../shell/api/testing';
import { setToken } from '../shell/api/requestCore';

class FakeSocket {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSING = 2;
  static CLOSED = 3;
  static all: FakeSocket[] = [];
  readyState = FakeSocket.CONNECTING;
  sent: unknown[] = [];
  closedWith: number | null = null;
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(
    public url: string,
    public protocols?: string[],
  ) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close(code: number) {
    this.closedWith = code;
    this.readyState = FakeSocket.CLOSED;
  }
  open() {
    this.readyState = FakeSocket.OPEN;
    this.onopen?.();
  }
  fail() {
    this.readyState = FakeSocket.CLOSED;
    this.onclose?.();
  }
  receive(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }
}

const HOST = 'https://home.example';
const presence = (channel_id: number) => ({ channel_id, camera_on: false, streaming: false, muted: false, deafened: false });
const last = () => FakeSocket.all.at(-1)!;

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
  localStorage.clear();
  selectHost(HOST);
  setToken(makeJwt({ userId: 3 }));
  resetVoiceSocketForTests();
});

afterEach(() => {
  resetVoiceSocketForTests();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('voice socket', () => {
  it.each([
    ['https://h.example/', 'wss://h.example/ws'],
    ['HTTP://h.example:8080', 'ws://h.example:8080/ws'],
  ])('address of %s', (host, url) => expect(voiceSocketUrl(host)).toBe(url));

  it('joins on open with the presence, authenticates like the main socket, leaves with "voice-leave"', () => {
    joinVoicePresence(presence(7), HOST, 'tok');
    const s = last();
    expect([s.url, s.protocols]).toEqual(['wss://home.example/ws', ['tuvimo', 'auth.tok']]);
    s.open();
    expect(s.sent).toEqual([{ type: 'voice-join', channel_id: 7, camera_on: false, streaming: false, muted: false, deafened: false }]);
    expect(Object.keys(s.sent[0] as object)[0]).toBe('type');
    leaveVoicePresence(8);
    expect(s.closedWith).toBeNull();
    leaveVoicePresence(7);
    expect(s.sent.at(-1)).toEqual({ type: 'voice-leave', channel_id: 7 });
    expect(s.closedWith).toBe(1000);
  });

  it('another server closes the old socket first; clearing the session closes without "voice-leave"', () => {
    joinVoicePresence(presence(7), HOST, 'tok');
    const first = last();
    first.open();
    joinVoicePresence(presence(9), 'https://other.example', 'tok2');
    expect(first.closedWith).toBe(1000);
    const second = last();
    expect(second.url).toBe('wss://other.example/ws');
    second.open();
    clearActiveVoiceSession();
    expect(second.sent.map((m) => (m as { type: string }).type)).toEqual(['voice-join']);
    expect(second.closedWith).toBe(1000);
  });

  it('retries 1.5, 3, 6, 12, 15 s, none after five until a socket opens; a later join connects once', async () => {
    joinVoicePresence(presence(7), HOST, 'tok');
    last().fail();
    for (let i = 0; i < 5; i++) {
      const before = FakeSocket.all.length;
      await vi.advanceTimersByTimeAsync(20_000);
      expect(FakeSocket.all.length).toBe(before + 1);
      last().fail();
    }
    const count = FakeSocket.all.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeSocket.all.length).toBe(count);
    joinVoicePresence(presence(7), HOST, 'tok');
    expect(FakeSocket.all.length).toBe(count + 1);
    last().fail();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeSocket.all.length).toBe(count + 1);
  });

  it('the retry delays', async () => {
    joinVoicePresence(presence(7), HOST, 'tok');
    const at: number[] = [];
    const t0 = Date.now();
    last().fail();
    for (let i = 0; i < 5; i++) {
      const n = FakeSocket.all.length;
      while (FakeSocket.all.length === n) await vi.advanceTimersByTimeAsync(100);
      at.push(Date.now() - t0);
      last().fail();
    }
    expect(at.map((ms, i) => ms - (at[i - 1] ?? 0))).toEqual([1500, 3000, 6000, 12000, 15000]);
  });

  it('"voice-session-replaced" for the session\'s channel ends it; another channel changes nothing; previews are raised', () => {
    const leave = vi.fn();
    const manager = { getConnectedChannelId: () => 7, getActiveConnection: () => 'channel', leaveChannel: leave } as unknown as CallManager;
    getVoiceClient('livekit', () => manager);
    setActiveVoiceSession({ host: HOST, hostLabel: 'h', channel: { id: 7, name: 'v', guildId: 1, guildName: 'g', voiceBitrate: null }, userId: 3, token: 't', startedAt: 1 });
    joinVoicePresence(presence(7), HOST, 'tok');
    const s = last();
    s.open();
    const previews: unknown[] = [];
    window.addEventListener(VOICE_PRESENCE_MESSAGE_EVENT, (e) => previews.push((e as CustomEvent).detail));
    s.receive('not json');
    s.receive({ type: 'voice-stream-preview', channel_id: 7, user_id: 4, image: 'data:image/jpeg;base64,AA' });
    expect(previews).toHaveLength(1);
    s.receive({ type: 'voice-session-replaced', channel_id: 8 });
    expect(leave).not.toHaveBeenCalled();
    s.receive({ type: 'voice-session-replaced', channel_id: 7 });
    expect(leave).toHaveBeenCalledWith(true);
    expect(s.closedWith).toBe(1000);
  });

  it('a deafen change without a presence is used by the next join', () => {
    onVoiceDeafenChange(7, true);
    setShownVoiceChannel(7);
    onVoiceChannelJoin(7);
    last().open();
    expect(last().sent[0]).toMatchObject({ type: 'voice-join', channel_id: 7, deafened: true });
  });

  it('a mute or deafen told several times (the manager, the view and the tray each tell it) reaches the server once per change', () => {
    setShownVoiceChannel(7);
    onVoiceChannelJoin(7);
    last().open();
    for (const muted of [true, true, true, false, false]) onVoiceMuteChange(7, muted);
    for (const deafened of [true, true]) onVoiceDeafenChange(7, deafened);
    const mutes = last().sent.filter((m) => (m as { type: string }).type === 'voice-mute');
    expect(mutes).toEqual([
      { type: 'voice-mute', channel_id: 7, muted: true, deafened: false },
      { type: 'voice-mute', channel_id: 7, muted: false, deafened: false },
      { type: 'voice-mute', channel_id: 7, muted: false, deafened: true },
    ]);
  });
});
