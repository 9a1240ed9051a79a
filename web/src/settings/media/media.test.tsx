import { act, useState, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDefaultAudioSettings, getDefaultVideoSettings, type AudioSettings, type VideoSettings } from '../../shell/core/mediaSettings';
import { getDefaultSettings } from '../../shell/core/settings';
import { getTranslations } from '../../shell/i18n';
import type { SettingsPartProps } from '../tabs';
import { AudioInputCard, AudioOutputCard, AudioProcessingCard, VideoCameraCard } from './MediaCards';
import { resetMediaStateForTests } from './mediaTests';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let audio: AudioSettings;
let video: VideoSettings;

function Harness({ Card }: { Card: ComponentType<SettingsPartProps> }) {
  const [a, setA] = useState(getDefaultAudioSettings());
  const [v, setV] = useState(getDefaultVideoSettings());
  audio = a;
  video = v;
  const props = {
    t: getTranslations('en'),
    pending: getDefaultSettings(),
    onChange: () => {},
    highlightTargetId: null,
    requestClose: () => {},
    openSection: () => {},
    audioSettings: a,
    onAudioSettingsChange: setA,
    videoSettings: v,
    onVideoSettingsChange: setV,
  } as SettingsPartProps;
  return <Card {...props} />;
}

const getUserMedia = vi.fn();
beforeEach(() => {
  resetMediaStateForTests();
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { getUserMedia, enumerateDevices: async () => [{ deviceId: 'abcdef123456', label: '', kind: 'audioinput', groupId: 'g' }] },
  });
  getUserMedia.mockReset();
  getUserMedia.mockResolvedValue({ getTracks: () => [{ stop() {} }] });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.querySelectorAll('[data-settings-dropdown-list]').forEach((n) => n.remove());
});

async function show(Card: ComponentType<SettingsPartProps>) {
  await act(async () => root.render(<Harness Card={Card} />));
  await act(async () => {});
}

async function choose(label: string, option: string) {
  const row = [...host.querySelectorAll('.settings-control--dropdown')].find((r) => r.textContent?.startsWith(label))!;
  await act(async () => row.querySelector('button')!.click());
  const item = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent?.startsWith(option))! as HTMLElement;
  await act(async () => item.click());
}

function slide(name: string, value: string) {
  const input = host.querySelector<HTMLInputElement>(`[data-slider="${name}"]`)!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  return input.closest('label')!.textContent;
}

describe('media cards', () => {
  it('lists unlabelled microphones by their id; the gaming preset resets the device and processing while the preset shows default', async () => {
    await show(AudioInputCard);
    await choose('Microphone', 'Microphone abcdef12');
    expect(audio.input.deviceId).toBe('abcdef123456');
    await choose('Presets', 'Геймерская гарнитура');
    expect(audio.input).toMatchObject({ deviceId: null, noiseSuppression: 'off', autoGainControl: 'off', echoCancellation: 'on', gain: 1 });
    expect(host.querySelector('.settings-control--dropdown .settings-dropdown__value')?.textContent).toBe('По умолчанию - Базовые настройки для большинства случаев');
    await choose('Presets', 'Плохой микрофон');
    const poor = audio.input;
    await choose('Presets', 'Ноутбук');
    expect(audio.input).toEqual(poor);
  });

  it('gain and volume at 0 show 0,0x and 0% and store 0', async () => {
    await show(AudioProcessingCard);
    expect(slide('gain', '0')).toBe('Gain: 0,0x'); // the number as the interface language (Russian) writes it
    expect(audio.input.gain).toBe(0);
    await show(AudioOutputCard);
    expect(slide('volume', '0')).toBe('Volume: 0%');
    expect(audio.output.volume).toBe(0);
  });

  it.each([
    [Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }), 'Доступ к камере запрещён'], // the interface language: Russian
    [new Error('Could not start video source'), 'Could not start video source'],
  ])('a camera failure shows its text (%s)', async (error, text) => {
    getUserMedia.mockRejectedValue(error);
    await show(VideoCameraCard);
    await act(async () => host.querySelector<HTMLElement>('[data-camera-test]')!.click());
    expect(host.querySelector('[data-camera-error]')?.textContent).toBe(text);
    expect(video.camera.deviceId).toBeNull();
  });
});
