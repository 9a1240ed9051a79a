import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AUDIO_SETTINGS_CHANGED_EVENT,
  AUDIO_SETTINGS_KEY,
  AUDIO_SETTINGS_VERSION_KEY,
  VIDEO_SETTINGS_CHANGED_EVENT,
  VIDEO_SETTINGS_KEY,
  getDefaultAudioSettings,
  getDefaultVideoSettings,
  loadAudioSettings,
  loadVideoSettings,
  saveAudioSettings,
  saveVideoSettings,
  updateAudioSettings,
} from './mediaSettings';

let audioEvents: unknown[];
let videoEvents: unknown[];
const onAudio = (e: Event) => audioEvents.push((e as CustomEvent).detail);
const onVideo = (e: Event) => videoEvents.push((e as CustomEvent).detail);

beforeEach(() => {
  localStorage.clear();
  audioEvents = [];
  videoEvents = [];
  window.addEventListener(AUDIO_SETTINGS_CHANGED_EVENT, onAudio);
  window.addEventListener(VIDEO_SETTINGS_CHANGED_EVENT, onVideo);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  window.removeEventListener(AUDIO_SETTINGS_CHANGED_EVENT, onAudio);
  window.removeEventListener(VIDEO_SETTINGS_CHANGED_EVENT, onVideo);
  vi.restoreAllMocks();
});

describe('audio settings', () => {
  it('a fresh profile loads the defaults and stores only the version', () => {
    const s = loadAudioSettings();
    expect(s).toEqual(getDefaultAudioSettings());
    expect(s.input).toMatchObject({ threshold: 0.07, noiseSuppression: 'normal', echoCancellation: 'on', autoGainControl: 'off', gain: 1 });
    expect(localStorage.getItem(AUDIO_SETTINGS_KEY)).toBeNull();
    expect(localStorage.getItem(AUDIO_SETTINGS_VERSION_KEY)).toBe('2');
    expect(audioEvents).toHaveLength(0);
  });

  it('migrates an unversioned record once, normalised, with one event', () => {
    localStorage.setItem(AUDIO_SETTINGS_KEY, JSON.stringify({ input: { noiseSuppression: 'high', autoGainControl: true }, junk: 1 }));
    const s = loadAudioSettings();
    expect(s.input).toEqual({ ...getDefaultAudioSettings().input, noiseSuppression: 'normal', autoGainControl: 'on' });
    expect(localStorage.getItem(AUDIO_SETTINGS_VERSION_KEY)).toBe('2');
    expect(JSON.parse(localStorage.getItem(AUDIO_SETTINGS_KEY)!).input.autoGainControl).toBe('on');
    expect(audioEvents).toHaveLength(1);
    loadAudioSettings();
    expect(audioEvents).toHaveLength(1);
  });

  it('a version-1 threshold turns activation on; "abc" counts as current', () => {
    localStorage.setItem(AUDIO_SETTINGS_KEY, JSON.stringify({ input: { threshold: 0.2, echoCancellation: false } }));
    localStorage.setItem(AUDIO_SETTINGS_VERSION_KEY, '1');
    expect(loadAudioSettings().input).toMatchObject({ threshold: 0.2, micActivation: 'on', echoCancellation: 'off' });

    localStorage.setItem(AUDIO_SETTINGS_KEY, JSON.stringify({ input: { noiseSuppression: 'high' } }));
    localStorage.setItem(AUDIO_SETTINGS_VERSION_KEY, 'abc');
    expect(loadAudioSettings().input.noiseSuppression).toBe('high');
  });

  it('a version-2 record loads as stored; the next save normalises it', () => {
    localStorage.setItem(AUDIO_SETTINGS_KEY, JSON.stringify({ input: { gain: 5, custom: 'kept' }, output: { volume: -1 } }));
    localStorage.setItem(AUDIO_SETTINGS_VERSION_KEY, '2');
    const s = loadAudioSettings();
    expect(s.input.gain).toBe(5);
    saveAudioSettings(s);
    const stored = JSON.parse(localStorage.getItem(AUDIO_SETTINGS_KEY)!);
    expect(stored.input).toMatchObject({ gain: 2, custom: 'kept' });
    expect(stored.output.volume).toBe(0);
  });

  it.each([
    ['gain 0 stays', { gain: 0 }, 'gain', 0],
    ['gain not a number', { gain: 'x' }, 'gain', 1],
    ['threshold null', { threshold: null }, 'threshold', 0],
    ['threshold above 1', { threshold: 3 }, 'threshold', 1],
    ['unknown noise mode', { noiseSuppression: 'ultra' }, 'noiseSuppression', 'normal'],
    ['unknown activation', { micActivation: 'maybe' }, 'micActivation', 'on'],
  ])('normalises on save: %s', (_name, input, field, expected) => {
    const s = getDefaultAudioSettings();
    saveAudioSettings({ ...s, input: { ...s.input, ...(input as object) } });
    expect(JSON.parse(localStorage.getItem(AUDIO_SETTINGS_KEY)!).input[field]).toBe(expected);
  });

  it('an unchanged save writes nothing; a missing version text writes again', () => {
    const s = getDefaultAudioSettings();
    saveAudioSettings({ ...s, output: { ...s.output, volume: 0 } });
    saveAudioSettings({ ...s, output: { ...s.output, volume: 0 } });
    expect(audioEvents).toHaveLength(1);
    expect((audioEvents[0] as { output: { volume: number } }).output.volume).toBe(0);
    localStorage.removeItem(AUDIO_SETTINGS_VERSION_KEY);
    saveAudioSettings({ ...s, output: { ...s.output, volume: 0 } });
    expect(audioEvents).toHaveLength(2);
  });

  it('update overlays groups; a default device choice is null', () => {
    updateAudioSettings({ input: { deviceId: 'mic-1' } });
    const merged = updateAudioSettings({ output: { deviceId: null, volume: 0.5 } });
    expect(merged.input.deviceId).toBe('mic-1');
    expect(loadAudioSettings().output).toEqual({ deviceId: null, volume: 0.5 });
  });

  it('unreadable text or failing storage: defaults, logged, nothing written', () => {
    localStorage.setItem(AUDIO_SETTINGS_KEY, '{not json');
    localStorage.setItem(AUDIO_SETTINGS_VERSION_KEY, '2');
    expect(loadAudioSettings()).toEqual(getDefaultAudioSettings());
    expect(console.error).toHaveBeenCalledWith('Failed to load audio settings:', expect.anything());
    expect(localStorage.getItem(AUDIO_SETTINGS_KEY)).toBe('{not json');

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    saveAudioSettings(getDefaultAudioSettings());
    expect(console.error).toHaveBeenCalledWith('Failed to save audio settings:', expect.anything());
    expect(audioEvents).toHaveLength(0);
  });
});

describe('video settings', () => {
  it('drops extra top-level keys and fills missing groups', () => {
    localStorage.setItem(VIDEO_SETTINGS_KEY, JSON.stringify({ camera: { deviceId: 'cam' }, extra: true }));
    expect(loadVideoSettings()).toEqual({ ...getDefaultVideoSettings(), camera: { deviceId: 'cam' } });
  });

  it('saves as given, once per change', () => {
    const s = { ...getDefaultVideoSettings(), upload: { compressVideoByDefault: false } };
    saveVideoSettings(s);
    saveVideoSettings(s);
    expect(videoEvents).toEqual([s]);
    expect(loadVideoSettings().upload.compressVideoByDefault).toBe(false);
  });
});
