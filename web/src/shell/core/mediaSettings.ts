// The device's media choices: the audio record (microphone, its processing, output) with a schema
// version and a migration of older data, and the video record (camera, streaming, upload). Both
// live in local storage so every window sees the same values; a save that changes nothing writes
// nothing and sends no event, which keeps the settings dialog's save-on-every-change cheap.
import { isRecord } from './isRecord';

export const AUDIO_SETTINGS_KEY = 'tuvimo_audio_settings';
export const AUDIO_SETTINGS_VERSION_KEY = 'tuvimo_audio_settings_version';
export const VIDEO_SETTINGS_KEY = 'tuvimo_video_settings';
export const AUDIO_SETTINGS_VERSION = 2;
export const AUDIO_SETTINGS_CHANGED_EVENT = 'audioSettingsChanged';
export const VIDEO_SETTINGS_CHANGED_EVENT = 'videoSettingsChanged';

export type NoiseSuppressionMode = 'off' | 'normal' | 'rnnoise';
export type OnOff = 'off' | 'on';

export interface AudioInputSettings {
  deviceId: string | null;
  noiseSuppression: NoiseSuppressionMode;
  micActivation: OnOff;
  autoGainControl: OnOff;
  echoCancellation: OnOff;
  gain: number;
  threshold: number;
  [extra: string]: unknown;
}

export interface AudioOutputSettings {
  deviceId: string | null;
  volume: number;
  [extra: string]: unknown;
}

export interface AudioMonitoringSettings {
  enabled: boolean;
  [extra: string]: unknown;
}

export interface AudioSettings {
  input: AudioInputSettings;
  output: AudioOutputSettings;
  monitoring: AudioMonitoringSettings;
}

export interface VideoSettings {
  camera: { deviceId: string | null; [extra: string]: unknown };
  streaming: { hardwareAcceleration: boolean; [extra: string]: unknown };
  upload: { compressVideoByDefault: boolean; [extra: string]: unknown };
}

export interface AudioSettingsPatch {
  input?: Partial<AudioInputSettings>;
  output?: Partial<AudioOutputSettings>;
  monitoring?: Partial<AudioMonitoringSettings>;
}

const AUDIO_GROUPS = ['input', 'output', 'monitoring'] as const;
const VIDEO_GROUPS = ['camera', 'streaming', 'upload'] as const;

export function getDefaultAudioSettings(): AudioSettings {
  return {
    input: {
      deviceId: null,
      noiseSuppression: 'normal',
      micActivation: 'on',
      autoGainControl: 'off',
      echoCancellation: 'on',
      gain: 1,
      threshold: 0.07,
    },
    output: { deviceId: null, volume: 1 },
    monitoring: { enabled: false },
  };
}

export function getDefaultVideoSettings(): VideoSettings {
  return {
    camera: { deviceId: null },
    streaming: { hardwareAcceleration: true },
    upload: { compressVideoByDefault: true },
  };
}

const groupOf = (record: unknown, key: string): Record<string, unknown> => (isRecord(record) && isRecord(record[key]) ? record[key] : {});

function overlayGroups<T extends object>(defaults: T, stored: unknown, groups: readonly string[]): T {
  const out: Record<string, unknown> = {};
  for (const g of groups) out[g] = { ...(defaults as Record<string, Record<string, unknown>>)[g], ...groupOf(stored, g) };
  return out as T;
}

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;

const isNumber = (v: unknown): v is number => typeof v === 'number' && !Number.isNaN(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function normalizeAudioSettings(settings: AudioSettings): AudioSettings {
  const input = { ...settings.input };
  const output = { ...settings.output };
  input.noiseSuppression = oneOf(input.noiseSuppression, ['off', 'normal', 'rnnoise'], 'normal');
  input.micActivation = oneOf(input.micActivation, ['off', 'on'], 'on');
  input.autoGainControl = oneOf(input.autoGainControl, ['off', 'on'], 'off');
  input.echoCancellation = oneOf(input.echoCancellation, ['on', 'off'], 'on');
  input.gain = isNumber(input.gain) ? clamp(input.gain, 0, 2) : 1;
  input.threshold = isNumber(input.threshold) && input.threshold !== 0 ? clamp(input.threshold, 0, 1) : 0;
  output.volume = isNumber(output.volume) ? clamp(output.volume, 0, 1) : 1;
  return { ...settings, input, output, monitoring: { ...settings.monitoring } };
}

/** Older records: boolean switches, more noise-suppression levels, no activation mode. */
export function migrateAudioSettings(old: unknown): AudioSettings {
  const defaults = getDefaultAudioSettings();
  const oldRecord = isRecord(old) ? old : {};
  const merged: Record<string, unknown> = { ...defaults, ...oldRecord };
  const oldInput = groupOf(oldRecord, 'input');
  const input: Record<string, unknown> = { ...defaults.input, ...oldInput };
  const ns = oldInput.noiseSuppression;
  if (typeof ns === 'string' && ['low', 'medium', 'high', 'enhanced'].includes(ns)) input.noiseSuppression = 'normal';
  for (const key of ['autoGainControl', 'echoCancellation']) {
    if (typeof oldInput[key] === 'boolean') input[key] = oldInput[key] ? 'on' : 'off';
  }
  if (oldInput.threshold !== undefined) {
    input.threshold = oldInput.threshold;
    const activation = oldInput.micActivation;
    if (typeof oldInput.threshold === 'number' && oldInput.threshold > 0 && (activation === undefined || activation === null || activation === '')) {
      input.micActivation = 'on';
    }
  }
  merged.input = input;
  return merged as unknown as AudioSettings;
}

function versionIsCurrent(text: string | null): boolean {
  if (text === null || text === '') return false;
  const m = /^\d+/.exec(text);
  return !m || Number(m[0]) >= AUDIO_SETTINGS_VERSION;
}

function dispatch(name: string, detail: unknown): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(name, { detail }));
}

export function loadAudioSettings(): AudioSettings {
  try {
    const text = localStorage.getItem(AUDIO_SETTINGS_KEY);
    const version = localStorage.getItem(AUDIO_SETTINGS_VERSION_KEY);
    if (text === null) {
      localStorage.setItem(AUDIO_SETTINGS_VERSION_KEY, String(AUDIO_SETTINGS_VERSION));
      return getDefaultAudioSettings();
    }
    const parsed: unknown = JSON.parse(text);
    if (!versionIsCurrent(version)) {
      console.log('Migrating audio settings to version', AUDIO_SETTINGS_VERSION);
      const migrated = migrateAudioSettings(parsed);
      saveAudioSettings(migrated);
      localStorage.setItem(AUDIO_SETTINGS_VERSION_KEY, String(AUDIO_SETTINGS_VERSION));
      return migrated;
    }
    return overlayGroups(getDefaultAudioSettings(), parsed, AUDIO_GROUPS);
  } catch (error) {
    console.error('Failed to load audio settings:', error);
    return getDefaultAudioSettings();
  }
}

export function saveAudioSettings(settings: AudioSettings): void {
  const normalized = normalizeAudioSettings(settings);
  const text = JSON.stringify(normalized);
  try {
    if (localStorage.getItem(AUDIO_SETTINGS_KEY) === text && localStorage.getItem(AUDIO_SETTINGS_VERSION_KEY) === String(AUDIO_SETTINGS_VERSION)) return;
    localStorage.setItem(AUDIO_SETTINGS_KEY, text);
    localStorage.setItem(AUDIO_SETTINGS_VERSION_KEY, String(AUDIO_SETTINGS_VERSION));
  } catch (error) {
    console.error('Failed to save audio settings:', error);
    return;
  }
  dispatch(AUDIO_SETTINGS_CHANGED_EVENT, normalized);
}

/** Overlays each given group on the stored one; answers the merged record (before normalising). */
export function updateAudioSettings(partial: AudioSettingsPatch): AudioSettings {
  const current = loadAudioSettings();
  const next = {
    input: { ...current.input, ...(partial.input ?? {}) },
    output: { ...current.output, ...(partial.output ?? {}) },
    monitoring: { ...current.monitoring, ...(partial.monitoring ?? {}) },
  } as AudioSettings;
  saveAudioSettings(next);
  return next;
}

export function loadVideoSettings(): VideoSettings {
  try {
    const text = localStorage.getItem(VIDEO_SETTINGS_KEY);
    if (text === null) return getDefaultVideoSettings();
    return overlayGroups(getDefaultVideoSettings(), JSON.parse(text), VIDEO_GROUPS);
  } catch (error) {
    console.error('Failed to load video settings:', error);
    return getDefaultVideoSettings();
  }
}

export function saveVideoSettings(settings: VideoSettings): void {
  const text = JSON.stringify(settings);
  try {
    if (localStorage.getItem(VIDEO_SETTINGS_KEY) === text) return;
    localStorage.setItem(VIDEO_SETTINGS_KEY, text);
  } catch (error) {
    console.error('Failed to save video settings:', error);
    return;
  }
  dispatch(VIDEO_SETTINGS_CHANGED_EVENT, settings);
}
