import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ru from '../../locales/ru.json';
import { renderParticipantTile, type TileMediaContext } from './participantTile';
import type { TileUser } from './tiles';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const track = (id: string) => ({ id, kind: 'video', readyState: 'live', getSettings: () => ({ width: 640, height: 360 }), addEventListener() {}, removeEventListener() {} }) as unknown as MediaStreamTrack;
const user = (id: number): TileUser => ({ id, email: '', username: `u${id}`, display_name: `U${id}`, avatar_url: null, banner_url: null, muted: false, camera_on: true, streaming: false, active: true });
const voice = ru.voice as Record<string, string>;

function context(): TileMediaContext {
  const own = track('own');
  return {
    userId: 1,
    roomId: 5,
    media: { getLocalVideoTrack: () => own, isRemoteCameraAvailable: () => true, isRemoteScreenShareAvailable: () => false },
    cameraOn: true,
    sharing: false,
    deafened: false,
    videoTracks: new Map([[2, track('remote')]]),
    screenTracks: new Map(),
    speaking: new Set(),
    watched: new Set(),
    preferred: new Map(),
    setWatched: () => {},
    setPreferred: () => {},
    text: (key) => voice[key.replace('voice.', '')] ?? key,
  };
}

let root: Root;
let host: HTMLElement;
beforeEach(() => {
  vi.stubGlobal('MediaStream', class {
    constructor(public tracks: MediaStreamTrack[]) {}
    getVideoTracks() {
      return this.tracks;
    }
    getTracks() {
      return this.tracks;
    }
  });
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  host = document.createElement('div');
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('participant tile', () => {
  it.each([
    ['a remote camera tells its received size', 2, 'Приём: 640×360'],
    ['the own camera has no received size', 1, null],
  ])('%s', async (_name, id, title) => {
    const form = { card: true, compact: false, fill: false, focused: false, suppress: false };
    await act(async () => root.render(<>{renderParticipantTile(user(id), form, context())}</>));
    // The video takes no pointer: its box carries the tooltip.
    const video = host.querySelector('.call-video');
    expect(video?.querySelector('video')).not.toBeNull();
    expect(video!.getAttribute('title')).toBe(title);
  });
});
