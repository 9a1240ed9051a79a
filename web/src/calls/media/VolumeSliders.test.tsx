import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CallManager } from '../CallManager';
import { sliderValue, VolumeSliders } from './VolumeSliders';

function managerDouble(sharing: boolean, shareAudio: boolean) {
  const volumes: Record<string, number | undefined> = {};
  const listeners = new Map<string, (uid: number) => void>();
  const m = {
    getRemoteParticipantVolume: (_u: number, kind: string) => volumes[kind],
    setRemoteParticipantVolume: vi.fn((uid: number, v: number, kind: string) => {
      volumes[kind] = v;
      listeners.get('remoteVolumeChanged')?.(uid);
    }),
    getRemoteScreenTrack: () => undefined,
    isRemoteScreenShareAvailable: () => sharing,
    getRemoteScreenAudioTrack: () => (shareAudio ? ({} as MediaStreamTrack) : undefined),
    on: (name: string, fn: (uid: number) => void) => {
      listeners.set(name, fn);
      return () => listeners.delete(name);
    },
  };
  return m;
}

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});
function render(node: React.ReactNode): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
  act(() => root!.render(node));
  return host;
}
const sliders = (host: HTMLElement) => [...host.querySelectorAll('input[type=range]')] as HTMLInputElement[];
function move(input: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('VolumeSliders', () => {
  it('sets an unknown microphone volume to 100 % and moves it in steps of 5 up to 200 %', () => {
    const m = managerDouble(false, false);
    const host = render(<VolumeSliders userId={7} manager={m as unknown as CallManager} sessionId={5} />);
    expect(m.setRemoteParticipantVolume).toHaveBeenCalledWith(7, 1, 'microphone');
    const [slider] = sliders(host);
    expect(slider!.getAttribute('step')).toBe('5');
    move(slider!, '160');
    expect(m.setRemoteParticipantVolume).toHaveBeenLastCalledWith(7, 1.6, 'microphone');
    expect(host.textContent).toContain('160%');
  });

  it('offers the stream slider only while sharing, disabled without its audio', () => {
    const m = managerDouble(true, false);
    const host = render(<VolumeSliders userId={7} manager={m as unknown as CallManager} sessionId={5} />);
    const both = sliders(host);
    expect(both).toHaveLength(2);
    expect(both[1]!.disabled).toBe(true);
    expect(host.textContent).toMatch(/\((без звука|no audio)\)/);
  });

  it.each([
    [undefined, 100],
    [Number.NaN, 100],
    [1.234, 123],
    [3, 200],
    [-1, 0],
  ])('shows %s as %d', (v, shown) => expect(sliderValue(v)).toBe(shown));
});
