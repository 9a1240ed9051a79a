// The home-host switch as a signed-in view runs it: once, as soon as the account's origin is
// known, only in direct-message mode and not for a view a guild's or public's link opened; a
// failure is said in the view's language.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as addresses from '../api/addresses';
import { getApiUrl } from '../api/addresses';
import * as hostSwitch from '../api/hostSwitch';
import * as snapshots from '../api/snapshotCache';
import { openedByLink, useHomeHostSwitch, type HomeSwitchView } from './useHomeHostSwitch';
import type { RouteState } from '../api/sessionStart';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const HOME = { home_host: 'home.example', home_api_base_url: 'https://home.example' };
let origin: snapshots.AccountOrigin | null;
let switched: ReturnType<typeof vi.fn>;

beforeEach(() => {
  origin = null;
  vi.spyOn(snapshots, 'getCachedAccountOrigin').mockImplementation(() => origin);
  switched = vi.fn(() => true);
  vi.spyOn(hostSwitch, 'switchToHomeHost').mockImplementation(switched as never);
});
afterEach(() => {
  vi.restoreAllMocks();
  sessionStorage.clear();
  document.body.innerHTML = '';
});

function mount(view: Partial<HomeSwitchView>, routeState: RouteState | null = null) {
  const errors: string[] = [];
  const full: HomeSwitchView = { apiBase: getApiUrl(), onDirectMessages: () => true, showError: (e) => errors.push(e), ...view };
  function Probe() {
    useHomeHostSwitch(full, routeState);
    return null;
  }
  const root = createRoot(document.body.appendChild(document.createElement('div')));
  act(() => root.render(<Probe />));
  return { errors, unmount: () => act(() => root.unmount()) };
}
const profileRead = () => act(() => void window.dispatchEvent(new Event('tuvimo_host_snapshot_changed')));

describe('the home-host switch', () => {
  it('waits for the origin, then switches once', () => {
    const view = mount({});
    expect(switched).not.toHaveBeenCalled();
    origin = HOME;
    profileRead();
    profileRead();
    expect(switched.mock.calls).toEqual([[HOME]]);
    view.unmount();
  });

  it.each([
    ['a guild link opened the view', {}, { slugType: 'guild', slugId: 4 }],
    ['a public link opened the view', {}, { slugType: 'public', slugId: 9 }],
    ['the view shows a guild', { onDirectMessages: () => false }, null],
    ['the view belongs to another host now', { apiBase: 'https://other.example' }, null],
  ])('stays put when %s', (_case, view, routeState) => {
    origin = HOME;
    mount(view, routeState as RouteState | null).unmount();
    expect(switched).not.toHaveBeenCalled();
  });

  it('stays on a host this page loaded to follow another page onto, and goes home from any other', () => {
    origin = HOME;
    const followed = vi.spyOn(addresses, 'followedOtherPageOnto').mockImplementation((base) => base === getApiUrl());
    mount({}).unmount();
    expect(switched).not.toHaveBeenCalled();
    followed.mockReturnValue(false);
    mount({}).unmount();
    expect(switched.mock.calls).toEqual([[HOME]]);
  });

  it('says why it could not go home, in the interface language', () => {
    origin = HOME;
    switched.mockImplementation(() => {
      throw new Error(hostSwitch.HOME_SESSION_MISSING);
    });
    const { errors } = mount({});
    expect(errors).toEqual(['Сессия основного аккаунта не сохранена. Войдите на домашний хост, чтобы открыть личные чаты.']);
  });

  it.each([
    [{ type: 'guild', id: 3, host: 'HERE' }, true],
    [{ type: 'public', id: 3 }, true],
    [{ type: 'user', id: 3 }, false],
    [{ type: 'guild', id: 3, host: 'https://elsewhere.example' }, false],
  ])('a pending slug %j counts as a link: %s', (pending: Record<string, unknown>, linked) => {
    sessionStorage.setItem('tuvimo.pendingSlug', JSON.stringify({ ...pending, ...(pending.host === 'HERE' ? { host: getApiUrl() } : {}) }));
    expect(openedByLink(null, getApiUrl())).toBe(linked);
  });
});
