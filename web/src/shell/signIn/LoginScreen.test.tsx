import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse, selectHost } from '../api/testing';
import { HostPicker } from './HostPicker';
import LoginScreen from './LoginScreen';
import { mountedRoot } from '../testing/mountedRoot';

const BASE = 'https://home.example';
let routes: Record<string, (body: unknown) => Response>;
let asked: { url: string; method: string; body: unknown }[];

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'en' }));
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  selectHost(BASE, 'home.example');
  routes = { [`GET ${BASE}/api/registration`]: () => jsonResponse({ enabled: true }) };
  asked = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const method = (init.method ?? 'GET').toUpperCase();
      const url = String(input);
      const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
      asked.push({ url, method, body });
      const route = routes[`${method} ${url}`];
      return route ? route(body) : jsonResponse({ error: 'Not found' }, { status: 404 });
    }),
  );
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function $(selector: string): HTMLElement {
  const found = mounted.container.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`${selector} not found in ${mounted.container.innerHTML.slice(0, 400)}`);
  return found;
}

function type(selector: string, value: string) {
  const input = $(selector) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function click(element: HTMLElement) {
  act(() => element.click());
}

function button(label: string): HTMLButtonElement {
  const found = [...mounted.container.querySelectorAll('button')].find((b) => b.textContent === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

async function render(onLogin = vi.fn()) {
  mounted.render(<LoginScreen onLogin={onLogin} />);
  await settle();
  return onLogin;
}

describe('sign-in screen', () => {
  it('a registration answered with a session marks the welcome; onLogin runs once, 900 ms later', async () => {
    routes[`POST ${BASE}/api/register`] = () => jsonResponse({ token: 'tok' });
    const onLogin = await render();
    click(button('Sign up'));
    type('#email', 'a@b.c');
    type('#username', 'Al Ice!');
    expect(($('#username') as HTMLInputElement).value).toBe('alice');
    type('#password', 'secret123');
    click($('#accept-terms'));
    click($('.auth-submit'));
    await settle();
    expect(localStorage.getItem('tuvimo.welcomePending')).toBe('1');
    expect(asked.find((a) => a.method === 'PUT')).toMatchObject({ url: `${BASE}/api/profile`, body: { locale: 'en' } });
    await settle(899);
    expect(onLogin).not.toHaveBeenCalled();
    await settle(1);
    await settle(5000);
    expect(onLogin).toHaveBeenCalledTimes(1);
  });

  it('a sign-in never marks the welcome, and a failure shows the server text', async () => {
    let attempts = 0;
    routes[`POST ${BASE}/api/login`] = () =>
      attempts++ === 0 ? jsonResponse({ error: 'Invalid email or password' }, { status: 401 }) : jsonResponse({ token: 'tok' });
    await render();
    type('#email', 'a@b.c');
    type('#password', 'x');
    click($('.auth-submit'));
    await settle();
    expect($('.auth-error').textContent).toBe('Invalid email or password');
    click($('.auth-submit'));
    await settle(1000);
    expect(localStorage.getItem('tuvimo.welcomePending')).toBeNull();
    expect(mounted.container.querySelector('.login-success')).not.toBeNull();
  });

  it('watches the verification mail every 10 s and shows why its delivery failed', async () => {
    routes[`POST ${BASE}/api/login`] = () => jsonResponse({ needsVerification: true, email: 'a@b.c', delivery_token: 'd1' });
    let status = 'delivered';
    routes[`GET ${BASE}/api/mail/delivery/d1`] = () => jsonResponse({ status, reason: status === 'failed' ? 'Mailbox full' : undefined });
    await render();
    type('#email', 'a@b.c');
    type('#password', 'x');
    click($('.auth-submit'));
    await settle();
    expect($('.auth-heading h2').textContent).toBe('Confirm your email');
    expect(mounted.container.querySelector('.auth-secondary')?.textContent).not.toContain('Change email');
    const watched = () => asked.filter((a) => a.url.endsWith('/api/mail/delivery/d1')).length;
    expect(watched()).toBe(1);
    status = 'failed';
    await settle(9999);
    expect(watched()).toBe(1);
    await settle(1);
    expect(watched()).toBe(2);
    expect($('.auth-error').textContent).toBe('Mailbox full');
    expect(mounted.container.querySelector('.auth-notice')).toBeNull();
    click(button('Back to sign in'));
    await settle(30000);
    expect(watched()).toBe(2);
  });

  it('a host whose registration is closed ends registration mode', async () => {
    await render();
    click(button('Sign up'));
    expect(mounted.container.querySelector('#username')).not.toBeNull();
    routes[`GET https://closed.example/api/registration`] = () => jsonResponse({ enabled: false });
    act(() => {
      selectHost('https://closed.example', 'closed.example');
      window.dispatchEvent(new Event('tuvimo_host_changed'));
    });
    await settle();
    expect(mounted.container.querySelector('#username')).toBeNull();
    expect(button('Sign up').disabled).toBe(true);
    expect(button('Sign up').title).toBe('Registration is closed on this host');
  });

  it('resetting with an empty reset address uses the sign-in address', async () => {
    routes[`POST ${BASE}/api/password-reset/request`] = () => jsonResponse({ ok: true });
    await render();
    type('#email', 'me@b.c');
    click(button('Forgot password?'));
    type('#resetEmail', '');
    click($('.auth-submit'));
    await settle();
    expect(asked.find((a) => a.url.endsWith('/password-reset/request'))?.body).toEqual({ email: 'me@b.c' });
    expect(($('#resetEmail') as HTMLInputElement).readOnly).toBe(true);
    expect(mounted.container.querySelector('#resetCode')).not.toBeNull();
  });

  it('plain http to a host outside the local network is said in the pill and on the card', async () => {
    await render();
    const cases: [base: string, unencrypted: boolean][] = [
      ['http://chat.example.org:8080', true],
      ['http://203.0.113.5', true],
      ['https://chat.example.org', false],
      ['http://192.168.1.10:3001', false],
      ['http://localhost:3001', false],
      ['http://[::1]:3001', false],
    ];
    for (const [base, unencrypted] of cases) {
      act(() => {
        selectHost(base, new URL(base).hostname);
        window.dispatchEvent(new Event('tuvimo_host_changed'));
      });
      await settle();
      const pill = mounted.container.querySelector('.host-pill__unencrypted');
      const card = mounted.container.querySelector('.auth-notice--unencrypted');
      expect([base, pill?.textContent ?? null, card?.getAttribute('role') ?? null]).toEqual(
        unencrypted ? [base, 'not encrypted', 'note'] : [base, null, null],
      );
      if (unencrypted) expect(card!.textContent).toMatch(/not encrypted \(http\)/);
    }
  });
});

describe('host picker', () => {
  it('keeps the refresh spinner for at least 3 s', async () => {
    routes[`GET ${BASE}/federation/v1/hosts`] = () => jsonResponse({ hosts: [] });
    mounted.render(<HostPicker onChoose={() => undefined} />);
    await settle();
    const refresh = $('.host-picker__refresh');
    click(refresh);
    await settle(100);
    expect(refresh.getAttribute('aria-busy')).toBe('true');
    const loads = asked.filter((a) => a.url.endsWith('/federation/v1/hosts')).length;
    click(refresh); // ignored while refreshing
    await settle(2800);
    expect(refresh.getAttribute('aria-busy')).toBe('true');
    expect(asked.filter((a) => a.url.endsWith('/federation/v1/hosts')).length).toBe(loads);
    await settle(200);
    expect(refresh.getAttribute('aria-busy')).toBe('false');
  });
});
