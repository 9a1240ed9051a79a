import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { registerScreenShareCapture, registerScreenSharePublisher, type ScreenSharePickerProps } from '../../shell/screenShare/seam';
import { useSharePicker, type SharePicker } from './sharePicker';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const OPTIONS = { resolution: '720p', fps: 30, bitrate: 'medium' } as never;
const stream = (videoTracks: number) => {
  const tracks = Array.from({ length: videoTracks }, () => ({ stopped: false, stop() { this.stopped = true; } }));
  return { tracks, getVideoTracks: () => tracks, getTracks: () => tracks } as unknown as MediaStream & { tracks: Array<{ stopped: boolean }> };
};

let root: Root;
let host: HTMLElement;
let picker: ScreenSharePickerProps | null;
let view: SharePicker;
let seen: { busy: boolean[]; sharing: boolean[]; errors: string[] };

function Host() {
  view = useSharePicker({ setBusy: (b) => seen.busy.push(b), setSharing: (s) => seen.sharing.push(s), setError: (e) => seen.errors.push(e) });
  return createElement('div', null, view.element);
}

beforeEach(() => {
  picker = null;
  seen = { busy: [], sharing: [], errors: [] };
  registerScreenShareCapture({ Picker: (p: ScreenSharePickerProps) => ((picker = p), null) });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(createElement(Host)));
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  registerScreenShareCapture({ Picker: null });
  registerScreenSharePublisher(null);
});

describe('the share picker of a call view', () => {
  it('opens on the share button and closes on cancel, sharing nothing', async () => {
    expect(picker?.isOpen).toBe(false);
    await act(() => view.open());
    expect(picker?.isOpen).toBe(true);
    act(() => picker!.onCancel());
    expect(picker?.isOpen).toBe(false);
    expect(seen).toEqual({ busy: [], sharing: [], errors: [] });
  });

  it.each([
    ['published', 1, async () => true, { busy: [true, false], sharing: [true], errors: [] }, false],
    ['refused by the room', 1, async () => false, { busy: [true, false], sharing: [false], errors: [] }, false],
    ['a stream without video', 0, async () => true, { busy: [true, false], sharing: [false], errors: [] }, true],
    ['a publisher failure', 1, async () => Promise.reject(new Error('room closed')), { busy: [true, false], sharing: [], errors: ['room closed'] }, true],
  ])('a picked stream %s: the picker closes, the button is busy meanwhile, and the view learns the outcome', async (_, videoTracks, publish, outcome, stopped) => {
    registerScreenSharePublisher({ setScreenShareWithStream: publish });
    const picked = stream(videoTracks);
    await act(() => view.open());
    await act(async () => picker!.onConfirm(picked, OPTIONS));
    expect(picker?.isOpen).toBe(false);
    expect(seen).toEqual(outcome);
    expect(picked.tracks.every((t) => t.stopped)).toBe(stopped);
  });

  it('without a registered picker the view has nothing to show', () => {
    registerScreenShareCapture({ Picker: null });
    act(() => root.render(createElement(Host)));
    expect(view.element).toBeNull();
  });
});
