import { afterEach, describe, expect, it, vi } from 'vitest';
import { setSelectedHost } from '../../shell/api/hosts';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../../shell/api/sessionStore';
import { AudioEngine, lastTrackKey, restorableTrack, type AudioTrack, type MediaElementLike } from './audioEngine';

const SERVER = 'http://127.0.0.1:7001';

function signIn(userId: number | null) {
  setSelectedHost({ hostname: '127.0.0.1:7001', api_base_url: SERVER });
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '');
  writeSessionSecret(AUTH_TOKEN_SECRET, userId === null ? null : `${part({ alg: 'HS256' })}.${part({ userId })}.sig`);
}

/** A media element that plays nothing: tests move its time and fire its events. */
class FakeMedia extends EventTarget implements MediaElementLike {
  src = '';
  currentTime = 0;
  duration = NaN;
  paused = true;
  readyState = 0;
  buffered = { length: 0, end: () => 0 };
  volume = 1;
  preload = '';
  plays = 0;
  async play() {
    this.plays += 1;
    this.paused = false;
    this.dispatchEvent(new Event('play'));
  }
  pause() {
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event('pause'));
  }
  load() {}
  removeAttribute() {
    this.src = '';
  }
  getAttribute() {
    return this.src || null;
  }
  end(at: number, duration = this.duration) {
    this.duration = duration;
    this.currentTime = at;
    this.paused = true;
    this.dispatchEvent(new Event('ended'));
  }
}

const voice = (id: number, messageId = id * 10): AudioTrack => ({
  id, kind: 'voice', fileName: `voice-${id}.webm`, fileSize: 10, mimeType: 'audio/webm', url: `${SERVER}/api/files/${id}/proxy`, chatId: 1, messageId,
});
const music = (id: number): AudioTrack => ({
  id, kind: 'music', fileName: `s${id}.mp3`, fileSize: 10, mimeType: 'audio/mpeg', url: `${SERVER}/api/files/${id}/proxy?ticket=secret`, chatId: 1, messageId: id * 10,
});

function setup() {
  const element = new FakeMedia();
  const cache = { get: vi.fn(async () => null), fetchAndCache: vi.fn(async (_i: number, url: string) => url) };
  const engine = new AudioEngine({ element, cache, mediaSession: null, storage: localStorage });
  return { element, cache, engine };
}

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('the end of a track', () => {
  it('restarts an end 0.5 s early, takes one 0.3 s early, and the element duration wins over the stated one', async () => {
    signIn(5);
    const { element, engine } = setup();
    await engine.playTrack({ ...voice(1), duration: 10 });
    element.end(9.5, 10);
    expect(element.plays).toBe(2);
    expect(engine.getState().currentTrack?.id).toBe(1);
    element.end(9.7, 10);
    expect(engine.getState().currentTrack).toBeNull();

    // Stated 10 s, the sound is 3 s: the element's own finite duration decides.
    await engine.playTrack({ ...voice(2), duration: 10 });
    const plays = element.plays;
    element.end(3, 3);
    expect(element.plays).toBe(plays);
    expect(engine.getState().currentTrack).toBeNull();
  });

  it('hands a voice message to the next one in the queue and clears after the last', async () => {
    signIn(5);
    const { element, engine } = setup();
    engine.setVoiceMessageQueue([voice(1), voice(2), voice(3)]);
    await engine.playTrack(voice(2));
    element.end(4, 4);
    await vi.waitFor(() => expect(engine.getState().currentTrack?.id).toBe(3));
    element.end(4, 4);
    expect(engine.getState().currentTrack).toBeNull();
  });

  it('resumes the same track without reloading and treats the same file of another message as new', async () => {
    signIn(5);
    const { element, cache, engine } = setup();
    await engine.playTrack(music(7));
    expect(cache.fetchAndCache).toHaveBeenCalledTimes(1);
    engine.pause();
    await engine.playTrack(music(7));
    expect(cache.get).toHaveBeenCalledTimes(1);
    expect(engine.getState().isPlaying).toBe(true);
    await engine.playTrack({ ...music(7), messageId: 999 });
    expect(cache.get).toHaveBeenCalledTimes(2);
    void element;
  });
});

describe('seeking', () => {
  it('keeps a seek before the metadata and applies it limited to the duration', async () => {
    signIn(5);
    const { element, engine } = setup();
    await engine.playTrack(music(3));
    engine.seek(500);
    expect(engine.getState().currentTime).toBe(500);
    element.duration = 120;
    element.readyState = 1;
    element.dispatchEvent(new Event('loadedmetadata'));
    expect(element.currentTime).toBe(120);
    engine.seek(-4);
    expect(engine.getState().currentTime).toBe(0);
  });
});

describe('the last music track', () => {
  it('saves the address without its ticket and restores it paused at its place', async () => {
    signIn(5);
    const first = setup();
    await first.engine.playTrack(music(4));
    first.element.currentTime = 42;
    first.element.dispatchEvent(new Event('timeupdate'));
    first.engine.pause();
    const saved = localStorage.getItem(lastTrackKey())!;
    expect(saved).not.toContain('ticket');
    expect(JSON.parse(saved).position).toBe(42);

    const second = setup();
    expect(second.engine.restoreLastTrack()).toBe(true);
    expect(second.engine.getState()).toMatchObject({ isPlaying: false, currentTime: 42 });
    expect(second.engine.getState().currentTrack?.id).toBe(4);
    second.element.duration = 200;
    second.element.dispatchEvent(new Event('loadedmetadata'));
    expect(second.element.currentTime).toBe(42);

    second.engine.stop();
    expect(localStorage.getItem(lastTrackKey())).toBeNull();
  });

  it('restores only a real music file, and saves nothing while signed out', async () => {
    signIn(5);
    const ok = { track: music(4), position: 1 };
    expect(restorableTrack(ok)).not.toBeNull();
    for (const bad of [
      { ...ok, track: { ...ok.track, mimeType: 'video/mp4' } },
      { ...ok, track: { ...ok.track, id: 0 } },
      { ...ok, track: { ...ok.track, url: 'blob:http://x/1' } },
      { ...ok, track: { ...ok.track, kind: 'voice' } },
    ]) expect(restorableTrack(bad)).toBeNull();
    expect(restorableTrack({ ...ok, track: { ...ok.track, url: 'HTTPS://h/x' } })).not.toBeNull();

    signIn(null);
    const { engine } = setup();
    await engine.playTrack(music(4));
    expect(Object.keys(localStorage).filter((k) => k.startsWith('tuvimo-audio-player:'))).toEqual([]);
  });
});

describe('recordings', () => {
  it('pauses music for a recording and resumes it unless another track started meanwhile', async () => {
    signIn(5);
    const { engine } = setup();
    await engine.playTrack(music(1));
    engine.recordingFocus('a', true);
    engine.recordingFocus('b', true);
    expect(engine.getState().isPlaying).toBe(false);
    engine.recordingFocus('a', false);
    expect(engine.getState().isPlaying).toBe(false);
    engine.recordingFocus('b', false);
    await vi.waitFor(() => expect(engine.getState().isPlaying).toBe(true));

    engine.recordingFocus('c', true);
    await engine.playTrack(music(2));
    engine.pause();
    engine.recordingFocus('c', false);
    await Promise.resolve();
    expect(engine.getState().isPlaying).toBe(false);
  });
});
