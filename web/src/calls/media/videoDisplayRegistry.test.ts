import { describe, expect, it } from 'vitest';
import { displayLevelFor, VideoDisplayRegistry } from './videoDisplayRegistry';

function video(width: number, height: number, track: MediaStreamTrack): HTMLVideoElement {
  const el = document.createElement('video');
  document.body.append(el);
  Object.defineProperty(el, 'srcObject', { value: { getVideoTracks: () => [track] }, configurable: true });
  el.getBoundingClientRect = () => ({ width, height }) as DOMRect;
  return el;
}

describe('VideoDisplayRegistry', () => {
  it.each([
    [1280, 720, 1, 1, 2],
    [400, 300, 1.5, 1, 2],
    [400, 300, 3, 1, 2],
    [300, 250, 1, 1, 1],
    [180, 180, 1, 1, 0],
    [250, 250, 1, 2, 2],
  ])('%d × %d at ratio %d and zoom %d is level %d', (w, h, ratio, zoom, level) => expect(displayLevelFor(w, h, ratio, zoom)).toBe(level));

  it('answers the highest level of the elements showing a track, and tells the subscriber only on change', () => {
    const track = { kind: 'video' } as MediaStreamTrack;
    const seen: number[] = [];
    const stop = VideoDisplayRegistry.subscribe(track, (l) => seen.push(l));
    const small = VideoDisplayRegistry.register(video(160, 90, track), track);
    const big = VideoDisplayRegistry.register(video(1280, 720, track), track);
    const other = VideoDisplayRegistry.register(video(1280, 720, track), track);
    expect(seen).toEqual([0, 2]);
    big();
    other();
    small();
    expect(seen).toEqual([0, 2, 0]);
    stop();
  });
});
