import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearHostSessions } from '../../shell/api/hosts';
import { removeToken, setToken } from '../../shell/api/requestCore';
import { clearApiSnapshots, rememberHostSnapshot } from '../../shell/api/snapshotCache';
import { jsonResponse, selectHost } from '../../shell/api/testing';
import { cacheInvitePreview, clearInvitePreviewCache, invitePreviewKey } from './inviteCache';
import { CardFile } from './CardFile';
import { InviteCard } from './LinkCards';
import { mountedRoot } from '../../shell/testing/mountedRoot';

const BASE = 'https://home.example';
let asked: { url: string; method: string }[];

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'ru' }));
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  clearHostSessions();
  clearApiSnapshots();
  clearInvitePreviewCache();
  removeToken();
  selectHost(BASE, 'home.example');
  window.location.hash = '/chat';
  asked = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      asked.push({ url: String(input), method: (init.method ?? 'GET').toUpperCase() });
      return jsonResponse({ error: 'Not found' }, { status: 404 });
    }),
  );
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeToken();
});
const mounted = mountedRoot();

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function show(kind: 'code' | 'slug', text: string) {
  mounted.render(<InviteCard kind={kind} text={text} guildIds={[]} />);
  await settle();
}

const button = () => mounted.container.querySelector<HTMLButtonElement>('.invites-card__action');

describe('an invite card pressed while signed out', () => {
  it.each([
    ['a code of a guild', 'code', 'AbC', { type: 'guild', id: 4, name: 'Чайная', member_count: 3 }, { code: 'AbC' }],
    ['a slug of a guild', 'slug', 'tea_room', { type: 'guild', id: 9, name: 'Tea', member_count: 2 }, { slug: { type: 'guild', id: 9, action: 'join' } }],
    ['a slug of a public', 'slug', 'news', { type: 'public', id: 5, title: 'News', subscriber_count: 1 }, { slug: { type: 'public', id: 5, action: 'subscribe' } }],
  ] as const)('%s parks it for after sign-in and goes to the sign-in screen without joining', async (_, kind, text, preview, parked) => {
    cacheInvitePreview(invitePreviewKey(kind, text), preview);
    await show(kind, text);
    expect(button()?.textContent).toBe('Войти');
    act(() => button()!.click());
    await settle();
    expect(sessionStorage.getItem('tuvimo.pendingInviteCode')).toBe('code' in parked ? parked.code : null);
    const slug = sessionStorage.getItem('tuvimo.pendingSlug');
    expect(slug === null ? null : JSON.parse(slug)).toEqual('slug' in parked ? parked.slug : null);
    expect(window.location.hash).toBe('#/');
    expect(asked.filter((a) => a.method !== 'GET')).toEqual([]);
  });
});

describe('an invite card pressed as the session ends', () => {
  it.each([
    ['drawn signed in, pressed after the sign-out', 'before', { code: 'AbC' }, []],
    ['the join answered 401', 'answer', { code: 'AbC' }, ['POST /api/invites/join']],
  ] as const)('%s: parks the code for the next sign-in', async (_, when, parked, posts) => {
    setToken('tok');
    cacheInvitePreview(invitePreviewKey('code', 'AbC'), { type: 'guild', id: 4, name: 'Чайная', member_count: 3 });
    vi.mocked(fetch).mockImplementation(async (input, init = {}) => {
      asked.push({ url: String(input), method: (init.method ?? 'GET').toUpperCase() });
      return jsonResponse({ error: 'Invalid token' }, { status: 401 });
    });
    await show('code', 'AbC');
    expect(button()?.textContent).toBe('Вступить');
    if (when === 'before') removeToken();
    act(() => button()!.click());
    await settle();
    expect(sessionStorage.getItem('tuvimo.pendingInviteCode')).toBe(parked.code);
    expect(window.location.hash).toBe('#/');
    expect(asked.filter((a) => a.method !== 'GET').map((a) => `${a.method} ${new URL(a.url).pathname}`)).toEqual(posts);
    expect(mounted.container.querySelector('.invites-error')).toBeNull();
  });
});

describe('a user address card', () => {
  it("shows the signed-in user's own profile without asking, with a write button", async () => {
    setToken('tok');
    rememberHostSnapshot(BASE, 'tok', { user: { id: 1, username: 'me_here', display_name: 'Я', hostname: 'home.example' } }, []);
    await show('slug', 'me_here#home.example');
    expect(mounted.container.querySelector('.invites-card')?.getAttribute('data-preview')).toBe('user');
    expect(mounted.container.querySelector('.invites-card__title')?.textContent).toBe('Я');
    expect(mounted.container.querySelector('.invites-hint')?.textContent).toBe('@me_here');
    expect(button()?.textContent).toBe('Написать');
    expect(asked.filter((a) => /\/api\/(search|profile)/.test(a.url))).toEqual([]);
  });
});

describe("a channel card's message file", () => {
  it.each([
    ['a plain file shows its name at once', false, ['plan.pdf']],
    ['a spoiler file waits behind "Показать спойлер" until pressed', true, ['Показать спойлер', 'plan.pdf']],
  ])('%s', async (_, spoiler, steps) => {
    mounted.render(<CardFile file={{ id: 1, file_name: 'plan.pdf', is_spoiler: spoiler }} />);
    expect(mounted.container.textContent).toBe(steps[0]);
    if (steps.length > 1) {
      act(() => mounted.container.querySelector<HTMLButtonElement>('.invites-card__spoiler')!.click());
      expect(mounted.container.textContent).toBe(steps[1]);
    }
  });
});
