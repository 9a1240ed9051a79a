// What a signed-in view starts and stops with itself: here, the mobile push token's keep-alive
// (which does nothing outside the Android app) lives exactly as long as the view.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as sessionStart from '../api/sessionStart';
import * as socket from '../api/socket';
import { useSignedInSession } from './useSignedInSession';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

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
