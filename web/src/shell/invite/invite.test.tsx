import { act } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { updateSettings } from '../core/settings';
import { clearHostSessions, setHostSessionToken, noteHostOpened } from '../api/hosts';
import { removeToken, setToken } from '../api/requestCore';
import { clearApiSnapshots, rememberHostSnapshot } from '../api/snapshotCache';
import { jsonResponse, selectHost } from '../api/testing';
import { resetOtherHostsState, writeStoredSnapshots } from '../otherHosts/otherHosts';
import { InviteCodePage } from './InviteCodePage';
import { PreviewPage } from './PreviewPage';
import { mountedRoot } from '../testing/mountedRoot';

const BASE = 'https://home.example';
const FAR = 'https://far.example';
let routes: Record<string, (body: unknown) => Response>;
let asked: { url: string; method: string; auth: string | null }[];
let location: { pathname: string; state: unknown } | null;

function Spy() {
  const at = useLocation();
  location = { pathname: at.pathname, state: at.state };
  return null;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'ru' }));
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  clearHostSessions();
  clearApiSnapshots();
  resetOtherHostsState();
  removeToken();
  selectHost(BASE, 'home.example');
  routes = { [`GET ${BASE}/federation/v1/manifest`]: () => jsonResponse({ hostname: 'home.example', login: 'home' }) };
  asked = [];
  location = null;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const method = (init.method ?? 'GET').toUpperCase();
      const url = String(input);
      const headers = (init.headers ?? {}) as Record<string, string>;
      asked.push({ url, method, auth: headers.Authorization ?? null });
      const route = routes[`${method} ${url}`];
      return route ? route(typeof init.body === 'string' ? JSON.parse(init.body) : undefined) : jsonResponse({ error: 'Not found' }, { status: 404 });
    }),
  );
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function show(element: React.ReactElement, at: string) {
  act(() =>
    mounted.root.render(
      <MemoryRouter initialEntries={[at]}>
        <Routes>
          <Route path="*" element={<>{element}<Spy /></>} />
        </Routes>
      </MemoryRouter>,
    ),
  );
  await settle();
}

const main = () => mounted.container.querySelector<HTMLButtonElement>('.invite-card__main');

async function press() {
  act(() => main()!.click());
  await settle();
}

describe('invite page', () => {
  it('a code of slashes only is an invalid link and asks nothing', async () => {
    await show(<InviteCodePage code="%2F%2F" />, '/invite/x');
    expect(mounted.container.textContent).toContain('Некорректная ссылка приглашения.');
    expect(asked).toEqual([]);
  });

  it('an English window reads the invite in English, the count written its way', async () => {
    updateSettings({ language: 'en' });
    routes[`GET ${BASE}/api/invites/AbC/preview`] = () => jsonResponse({ id: 4, name: 'Tea', member_count: 1200 });
    await show(<InviteCodePage code="AbC" />, '/invite/AbC');
    expect([mounted.container.querySelector('.invite-card__label')?.textContent, mounted.container.querySelector('.invite-card__count')?.textContent, main()?.textContent]).toEqual([
      'Server invitation',
      'Members: 1,200',
      'Sign in to join',
    ]);
  });

  it('signed out, the button parks the code and goes to the sign-in screen', async () => {
    routes[`GET ${BASE}/api/invites/AbC/preview`] = () => jsonResponse({ id: 4, name: 'Чайная', member_count: 3 });
    await show(<InviteCodePage code="AbC/" />, '/invite/AbC');
    expect(mounted.container.querySelector('.invite-card__count')?.textContent).toBe('Участников: 3');
    expect(main()?.textContent).toBe('Войти, чтобы вступить');
    await press();
    expect(sessionStorage.getItem('tuvimo.pendingInviteCode')).toBe('AbC');
    expect(location?.pathname).toBe('/');
    expect(asked.some((a) => a.method === 'POST')).toBe(false);
  });

  it('signed in, already being a member opens the guild', async () => {
    setToken('tok');
    routes[`GET ${BASE}/api/invites/AbC/preview`] = () => jsonResponse({ id: 4, name: 'Чайная', member_count: 3 });
    routes[`POST ${BASE}/api/invites/join`] = () => jsonResponse({ error: 'You are already a member of this server' }, { status: 409 });
    await show(<InviteCodePage code="AbC" />, '/invite/AbC');
    expect(main()?.textContent).toBe('Вступить');
    await press();
    expect(location).toEqual({ pathname: '/', state: { slugType: 'guild', slugId: 4 } });
  });

  it('an unknown invite shows the error and the home button', async () => {
    await show(<InviteCodePage code="nope" />, '/invite/nope');
    expect(mounted.container.querySelector('[role="alert"]')?.textContent).toBe('Приглашение недействительно или истекло');
    expect(mounted.container.querySelector('.invite-card__home')?.textContent).toBe('Перейти на главную');
  });

  it.each([
    ['the network fails', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['the server fails', () => jsonResponse({ error: 'Internal error' }, { status: 503 })],
  ])('when %s, says the invite could not be loaded rather than that it is invalid', async (_case, answer) => {
    routes[`GET ${BASE}/api/invites/AbC/preview`] = answer as () => Response;
    await show(<InviteCodePage code="AbC" />, '/invite/AbC');
    expect(mounted.container.querySelector('[role="alert"]')?.textContent).toBe('Не удалось загрузить приглашение');
  });
});

describe('guest preview', () => {
  it('signed out, parks the slug record and goes to the sign-in screen', async () => {
    routes[`GET ${BASE}/api/preview/tea_room`] = () => jsonResponse({ type: 'guild', id: 9, name: 'Tea', slug: 'tea_room', member_count: 2 });
    await show(<PreviewPage slug="tea_room" />, '/tea_room');
    expect(main()?.textContent).toBe('Войти, чтобы вступить');
    await press();
    expect(JSON.parse(sessionStorage.getItem('tuvimo.pendingSlug')!)).toEqual({ slug: 'tea_room', type: 'guild', id: 9, action: 'join' });
    expect(location?.pathname).toBe('/');
  });

  it('joining a guild the user is already in counts as joined; a foreign pending channel is left alone', async () => {
    setToken('tok');
    const foreign = { type: 'slug', slug: 'other', host: 'home.example', channelId: 5 };
    sessionStorage.setItem('tuvimo.pendingSharedChannel', JSON.stringify(foreign));
    routes[`GET ${BASE}/api/preview/tea_room%23home.example`] = () => jsonResponse({ type: 'guild', id: 9, name: 'Tea', slug: 'tea_room' });
    routes[`POST ${BASE}/api/guilds/9/join`] = () => jsonResponse({ error: 'Вы уже участник сервера' }, { status: 409 });
    await show(<PreviewPage slug="tea_room%23home.example" />, '/x');
    expect(mounted.container.querySelector('.invite-card__channel')).toBeNull();
    await press();
    expect(location).toEqual({ pathname: '/', state: { slugType: 'guild', slugId: 9 } });
    expect(JSON.parse(sessionStorage.getItem('tuvimo.pendingSharedChannel')!)).toEqual(foreign);
  });

  it('a guild of another host the user holds a session for opens through that session without joining again', async () => {
    const me = { id: 1, origin_user_id: 1, home_host: 'home.example', hostname: 'home.example' };
    setToken('home-token');
    setHostSessionToken(BASE, 'home-token');
    rememberHostSnapshot(BASE, 'home-token', { user: me }, []);
    setHostSessionToken(FAR, 'far-token');
    noteHostOpened(FAR, 'far.example');
    writeStoredSnapshots({
      [FAR]: {
        user: { origin_user_id: 1, home_host: 'home.example', hostname: 'far.example' },
        items: [{ guild: { id: 3, name: 'Far guild', slug: 'faraway' }, host: { hostname: 'far.example', login: 'far', api_base_url: FAR } }],
      },
    });
    routes[`GET ${FAR}/api/profile`] = () => jsonResponse({ user: { id: 70, origin_user_id: 1, home_host: 'home.example' } });
    const ready = vi.fn();
    window.addEventListener('tuvimo_host_session_ready', ready);
    await show(<PreviewPage slug="faraway%23far" />, '/x');
    expect(mounted.container.querySelector('.invite-card__name')?.textContent).toContain('Far guild');
    expect(mounted.container.querySelector('.host-badge')?.textContent).toBe('#far');
    await press();
    window.removeEventListener('tuvimo_host_session_ready', ready);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(asked.some((a) => a.url.endsWith('/api/federation/join-guild'))).toBe(false);
    expect(asked.filter((a) => a.url.startsWith(FAR)).every((a) => a.auth === 'Bearer far-token')).toBe(true);
    expect(JSON.parse(localStorage.getItem('tuvimo.selectedHost')!).api_base_url).toBe(FAR);
  });
});
