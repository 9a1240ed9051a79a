import { act, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const token = vi.hoisted(() => ({ value: null as string | null }));
vi.mock('../api/sessionStore', () => ({ getRawToken: () => token.value, bindTokenReadsTo: () => undefined }));

import App from './App';
import { pageForLabel } from '../boot/bootstrap';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

async function renderAt(hash: string, Client: ComponentType = App) {
  window.location.hash = hash;
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<Client />));
}

async function go(hash: string) {
  await act(async () => {
    window.location.hash = hash;
    window.dispatchEvent(new HashChangeEvent('hashchange'));
    await new Promise((r) => setTimeout(r, 0));
  });
}

const shown = () => [...host.querySelectorAll('[data-placeholder]')].map((el) => el.getAttribute('data-placeholder'));

beforeEach(() => {
  token.value = null;
  localStorage.clear();
});

describe('routes and the sign-in switch', () => {
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it.each([
    ['#/', ['sign-in']],
    ['#/pack/h.io/tok', ['sign-in']],
    ['#/invite/AbC%23h.io', ['invite']],
    ['#/myguild', ['guest-preview']],
    ['#/a/b', []],
    ['#/a/b/c', []],
  ])('signed out at %s shows %j', async (hash, expected) => {
    await renderAt(hash);
    expect(shown()).toEqual(expected);
  });

  it('signed in: the client always, with the preview layer only at a slug', async () => {
    token.value = 'tok';
    await renderAt('#/invite/X');
    expect(shown()).toEqual(['signed-in']);
    await go('#/myguild');
    expect(shown()).toEqual(['signed-in', 'guest-preview']);
    expect(host.querySelector('.tuvimo-preview-layer')).not.toBeNull();
    await go('#/a/b');
    expect(shown()).toEqual(['signed-in']);
  });

  it('the route decodes the share key of a slug link', async () => {
    await renderAt('#/abc%23h.io?share=1-x');
    expect(host.querySelector('[data-placeholder="guest-preview"]')?.textContent).toBe('Tuvimo@abc#h.io');
  });

  it('switches on sign-in, on an invalid token and on a new host session', async () => {
    // Registered pages stay for the page's life: this case registers them in a client of its own,
    // so that the other cases still meet the router's own placeholders.
    vi.resetModules();
    const { registerSignInScreen, registerSignedInShell } = await import('./registry');
    const { default: Client } = await import('./App');
    let signIn: () => void = () => {};
    registerSignInScreen(({ onSignedIn }) => {
      signIn = onSignedIn;
      return <div data-placeholder="registered-sign-in" />;
    });
    let builds = 0;
    registerSignedInShell(() => {
      const [id] = [++builds];
      return <div data-placeholder={`shell-${id}`} />;
    });
    await renderAt('#/', Client);
    expect(shown()).toEqual(['registered-sign-in']);
    await act(async () => signIn());
    expect(shown()).toEqual(['shell-1']);
    await act(async () => window.dispatchEvent(new Event('auth:invalid-token')));
    expect(shown()).toEqual(['registered-sign-in']);
    token.value = 'next';
    await act(async () => window.dispatchEvent(new Event('tuvimo_host_session_ready')));
    expect(shown()[0]).toMatch(/^shell-/);
  });

  it('offline and signed out shows only the offline page; offline with a token shows the client', async () => {
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    await renderAt('#/');
    expect(shown()).toEqual(['offline']);
    await act(async () => root.unmount());
    host.remove();
    token.value = 'tok';
    await renderAt('#/');
    expect(shown()[0]).toBe('signed-in');
    online.mockRestore();
  });
});

describe('window routing by label', () => {
  it.each([
    ['main', 'client'],
    ['', 'client'],
    [`message-menu-${'a1b2c3d4'.repeat(4)}`, 'message-menu'],
    ['floating-audio-player', 'floating-audio'],
    ['floating-audio-player-2', 'client'],
  ])('%s → %s', (label, page) => expect(pageForLabel(label)).toBe(page));
});
