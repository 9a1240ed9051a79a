import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDefaultAudioSettings, saveAudioSettings } from '../../shell/core/mediaSettings';
import type { CallManager } from '../CallManager';
import { eventsDouble } from '../eventsDouble';
import type { PlaybackView } from '../media/audioOutput';
import { useRemotePlayback } from './remotePlayback';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function managerDouble() {
  const events = eventsDouble();
  return {
    on: events.on,
    emit: events.fire,
    getRemoteStream: () => undefined,
    getSavedVolume: () => null,
    setRemoteParticipantVolume: vi.fn(),
  };
}

const bobStream = { id: 'bob-mic' } as unknown as MediaStream;
let root: Root | null = null;
let host: HTMLElement;
let sinks: [string, string][];

function Playing({ m, view, deafened = false }: { m: ReturnType<typeof managerDouble>; view: PlaybackView; deafened?: boolean }) {
  const playback = useRemotePlayback({ manager: m as unknown as CallManager, view, remoteIds: [2], streams: new Map([[2, bobStream]]), screenAudio: new Map(), watched: new Set(), deafened });
  return <div>{playback.elements}</div>;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  sinks = [];
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  Object.defineProperty(HTMLMediaElement.prototype, 'setSinkId', {
    configurable: true,
    value: async function (this: HTMLMediaElement & { sinkId?: string }, id: string) {
      sinks.push([this.dataset.userId ?? '', id]);
      this.sinkId = id;
    },
  });
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.remove();
  delete (HTMLMediaElement.prototype as { setSinkId?: unknown }).setSinkId;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const element = () => host.querySelector<HTMLAudioElement>('audio[data-user-id="2"][data-kind="microphone"]')!;

describe.each(['voice', 'panel'] as const)('the others\' sound in the %s view', (view) => {
  it("plays Bob's microphone on the chosen output; the user menu's 0 % silences him and 80 % brings him back", async () => {
    saveAudioSettings({ ...getDefaultAudioSettings(), output: { ...getDefaultAudioSettings().output, deviceId: 'headset' } });
    const m = managerDouble();
    root = createRoot(host);
    await act(async () => root!.render(<Playing m={m} view={view} />));
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    expect(element().srcObject).toBe(bobStream);
    expect(element().volume).toBe(1);
    expect(sinks).toContainEqual(['2', 'headset']);

    await act(async () => m.emit('remoteVolumeChanged', 2, 'microphone', 0, 5));
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    expect(element().volume).toBe(0);
    await act(async () => m.emit('remoteVolumeChanged', 2, 'microphone', 0.8, 5));
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    expect(element().volume).toBeCloseTo(0.8);

    // A device picked later (the tray, the settings) is followed.
    await act(async () => saveAudioSettings({ ...getDefaultAudioSettings(), output: { ...getDefaultAudioSettings().output, deviceId: 'speakers' } }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    expect(sinks.at(-1)).toEqual(['2', 'speakers']);
  });
});
