// What a signed-in view starts and stops with itself: the mobile push token's keep-alive (which
// does nothing outside the Android app) lives exactly as long as the view, and in the Android shell
// the view suggests turning the transparency effects off when taps in the lists stall its frames.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as sessionStart from '../api/sessionStart';
import * as socket from '../api/socket';
import * as platform from '../bridge/platform';
import { translate } from '../i18n';
import { TRANSPARENCY_HINT_KEY } from './slowInterface';
import { useSignedInSession } from './useSignedInSession';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** The views a case mounted and left mounted: unmounted after it, so no React work outlives it. */
const mounted: Root[] = [];

afterEach(() => {
  for (const root of mounted.splice(0)) act(() => root.unmount());
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
  localStorage.clear();
  sessionStorage.clear();
});

function quietSession() {
  vi.spyOn(sessionStart, 'keepPushTokenRegistered').mockReturnValue(() => {});
  vi.spyOn(sessionStart, 'startSessionServices').mockImplementation(() => {});
  vi.spyOn(socket, 'createMainSocket').mockReturnValue({ mount: () => () => {} } as never);
}

describe('a signed-in view', () => {
  it('keeps the push token registered while it is shown', () => {
    const stop = vi.fn();
    const keep = vi.spyOn(sessionStart, 'keepPushTokenRegistered').mockReturnValue(stop);
    vi.spyOn(sessionStart, 'startSessionServices').mockImplementation(() => {});
    vi.spyOn(socket, 'createMainSocket').mockReturnValue({ mount: () => () => {} } as never);
    function View() {
      useSignedInSession();
      return null;
    }
    const root = createRoot(document.body.appendChild(document.createElement('div')));
    act(() =>
      root.render(
        <MemoryRouter>
          <View />
        </MemoryRouter>,
      ),
    );
    expect([keep.mock.calls.length, stop.mock.calls.length]).toEqual([1, 0]);
    act(() => root.unmount());
    expect([keep.mock.calls.length, stop.mock.calls.length]).toEqual([1, 1]);
  });
});

describe('the slow-interface hint of a signed-in view', () => {
  /** Mounts the view and answers a tap in the chat list followed by frames `gap` ms apart. */
  function mount(android: boolean) {
    quietSession();
    vi.spyOn(platform, 'isAndroidShell').mockReturnValue(android);
    // Inside a shell the effects are on unless the user turned them off.
    vi.spyOn(platform, 'isInsideShell').mockReturnValue(true);
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const titles: string[][] = [];
    function View() {
      titles.push(useSignedInSession().center.toasts.map((t) => t.title ?? ''));
      return <div className="mobile-list-drawer"><button type="button">chat</button></div>;
    }
    const root = createRoot(document.body.appendChild(document.createElement('div')));
    mounted.push(root);
    act(() =>
      root.render(
        <MemoryRouter>
          <View />
        </MemoryRouter>,
      ),
    );
    const tap = (gap: number, count: number) => {
      act(() => document.querySelector('button')!.click());
      for (let i = 0; i < count; i++) {
        clock += gap;
        act(() => frames.shift()?.(clock));
      }
    };
    return { tap, shown: () => titles.at(-1) };
  }
  const hint = () => translate().settings?.slowInterface ?? '';

  it('shows once, after three stalled frames, in the Android shell with the effects on', () => {
    const view = mount(true);
    view.tap(16, 40);
    expect(view.shown()).toEqual([]);
    view.tap(130, 3);
    expect(view.shown()).toEqual([hint()]);
    expect(sessionStorage.getItem(TRANSPARENCY_HINT_KEY)).toBe('1');
    view.tap(130, 3);
    expect(view.shown()).toEqual([hint()]);
  });

  it('stays silent outside the Android shell', () => {
    const view = mount(false);
    view.tap(130, 3);
    expect(view.shown()).toEqual([]);
  });
});

