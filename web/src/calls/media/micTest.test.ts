import { describe, expect, it } from 'vitest';
import { getDefaultAudioSettings } from '../../shell/core/mediaSettings';
import { applyMicrophonePreset, microphoneAccessText, nextAutoGain, microphoneText, noMediaDevicesText, NoiseGate } from './micTest';

describe('the test gate', () => {
  it('opens within two evaluations and closes 200 + 100 ms after the level drops', () => {
    const gate = new NoiseGate(false);
    let t = 0;
    const tick = (db: number) => {
      t += 10;
      return gate.evaluate(db, t);
    };
    for (let i = 0; i < 50; i++) expect(tick(-90)).toBe(0);
    tick(-30);
    expect(gate.state).not.toBe('closed');
    expect(tick(-30)).toBe(1);
    expect(gate.state).toBe('open');

    const droppedAt = t;
    let closedAt: number | null = null;
    for (let i = 0; i < 60 && closedAt === null; i++) if (tick(-70) === 0) closedAt = t;
    expect(closedAt! - droppedAt).toBeGreaterThanOrEqual(200 + 100 - 10);
    expect(closedAt! - droppedAt).toBeLessThanOrEqual(200 + 100 + 10);
    expect(gate.state).toBe('closed');
  });

  it('holds its state between the thresholds, and an open gate stays open without voice activation', () => {
    const gate = new NoiseGate(false);
    expect(gate.evaluate(-45, 10)).toBe(0);
    gate.evaluate(-30, 20);
    gate.evaluate(-30, 30);
    for (let t = 40; t < 1000; t += 10) expect(gate.evaluate(-45, t)).toBe(1);
    const open = new NoiseGate(true);
    expect(open.state).toBe('open');
    expect(open.gain).toBe(1);
  });

  it('aims the automatic gain at −20 dB within 0.1 … +12 dB and ignores near silence', () => {
    expect(nextAutoGain(-40)).toBeCloseTo(10 ** (12 / 20));
    expect(nextAutoGain(-20)).toBeCloseTo(1);
    expect(nextAutoGain(0)).toBeCloseTo(0.1);
    expect(nextAutoGain(-61)).toBeNull();
  });
});

describe('microphone presets', () => {
  it('"gaming-headset" turns suppression and automatic gain off and resets the device', () => {
    const settings = getDefaultAudioSettings();
    settings.input = { ...settings.input, deviceId: 'usb-mic', autoGainControl: 'on', gain: 1.7, threshold: 0.3, micActivation: 'off' };
    const next = applyMicrophonePreset(settings, 'gaming-headset');
    expect(next.input).toMatchObject({ deviceId: null, noiseSuppression: 'off', autoGainControl: 'off', echoCancellation: 'on', micActivation: 'on', gain: 1, threshold: 0 });
    expect(next.output).toBe(settings.output);
    expect(applyMicrophonePreset(settings, 'toString')).toBe(settings);
    expect(applyMicrophonePreset(settings, 'studio')).toBe(settings);
  });
});

describe('microphone access texts', () => {
  const named = (name: string, message = 'x') => Object.assign(new Error(message), { name });
  it.each([
    ['NotAllowedError', microphoneText('accessDenied')],
    ['PermissionDeniedError', microphoneText('accessDenied')],
    ['NotFoundError', microphoneText('notFound')],
    ['DevicesNotFoundError', microphoneText('notFound')],
    ['NotReadableError', microphoneText('busy')],
    ['TrackStartError', microphoneText('busy')],
    ['AbortError', 'Ошибка доступа к микрофону: x'],
  ])('%s', (name, text) => expect(microphoneAccessText(named(name))).toBe(text));

  it('names a non-error and a page without media devices', () => {
    expect(microphoneAccessText('nope')).toBe(microphoneText('unknownError'));
    expect(noMediaDevicesText({ protocol: 'http:', hostname: '10.0.0.2' })).toBe(microphoneText('insecure'));
    expect(noMediaDevicesText({ protocol: 'http:', hostname: 'localhost' })).toBe(microphoneText('unsupported'));
    expect(noMediaDevicesText({ protocol: 'https:', hostname: 'a.example' })).toBe(microphoneText('unsupported'));
  });
});
