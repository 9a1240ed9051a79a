import { describe, expect, it, vi } from 'vitest';
import { clampPan, InWindowFullscreen, wheelZoom, zoomAt } from './fullscreen';
import { voiceButtonsState } from './VoiceModerationRow';

describe('zoom and pan of the video view', () => {
  // A 16:9 picture fitted into a 400 × 400 viewport: 400 × 225.
  const g = { viewportWidth: 400, viewportHeight: 400, videoWidth: 1600, videoHeight: 900 };
  it.each([
    ['unzoomed, nothing may move', 1, 50, 50, { x: 0, y: 0 }],
    ['twice: 200 px of width to spare, the height still inside', 2, 500, 30, { x: 200, y: 25 }],
    ['twice, the other way', 2, -500, -500, { x: -200, y: -25 }],
  ])('%s', (_name, zoom, x, y, expected) => {
    expect(clampPan(g, zoom, x, y)).toEqual(expected);
  });

  it('wheel steps stay within 1…10, lines count sixteen pixels', () => {
    expect(wheelZoom(1, 100, false)).toBe(1);
    expect(wheelZoom(2, -100, false)).toBeCloseTo(2 * Math.exp(0.2));
    expect(wheelZoom(2, -1, true)).toBeCloseTo(2 * Math.exp(0.032));
    expect(wheelZoom(9, -10000, false)).toBe(10);
  });

  it('zooming at a point keeps that point in place', () => {
    const next = zoomAt(1, 2, { x: 0, y: 0 }, { x: 100, y: -50 });
    expect(next).toEqual({ zoom: 2, x: -100, y: 50 });
  });
});

describe('in-window fullscreen', () => {
  it('leaving with another element is ignored; Escape leaves', () => {
    const a = document.createElement('div');
    const told = vi.fn();
    const stop = InWindowFullscreen.subscribe(told);
    InWindowFullscreen.enter(a);
    InWindowFullscreen.leave(document.createElement('div'));
    expect(InWindowFullscreen.get()).toEqual({ active: true, element: a });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(InWindowFullscreen.get().active).toBe(false);
    expect(told).toHaveBeenCalledTimes(2);
    stop();
  });
});

describe('the voice buttons of the moderation block', () => {
  const base = { voiceChannels: [{ id: 1, name: 'A' }, { id: 2, name: 'B' }], muted: false, deafened: false, canMute: true, canMove: true, canDisconnect: true };
  it.each([
    ['a member in no voice channel: all disabled', { ...base, targetChannelId: null }, { mute: false, deafen: false, move: false, disconnect: false }],
    ['in a channel with another to go to', { ...base, targetChannelId: 1 }, { mute: true, deafen: true, move: true, disconnect: true }],
    ['the only voice channel: no move', { ...base, voiceChannels: [{ id: 1, name: 'A' }], targetChannelId: 1 }, { mute: true, deafen: true, move: false, disconnect: true }],
    ['without the rights', { ...base, canMute: false, canMove: false, canDisconnect: false, targetChannelId: 1 }, { mute: false, deafen: false, move: false, disconnect: false }],
  ])('%s', (_name, input, expected) => {
    const { moveTargets: _targets, ...enabled } = voiceButtonsState(input);
    expect(enabled).toEqual(expected);
  });
});
