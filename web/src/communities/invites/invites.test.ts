import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearHostSessions } from '../../shell/api/hosts';
import { removeToken, setToken } from '../../shell/api/requestCore';
import { clearApiSnapshots } from '../../shell/api/snapshotCache';
import { getCatalogueApiBases } from '../../shell/api/addresses';
import { api } from '../../shell/api/api';
import { hangingFetch, jsonResponse, selectHost } from '../../shell/api/testing';
import { discoverGuildsOnHost, getPreview, joinByInviteCode, joinRemoteGuild } from '../../shell/invite/communityApi';
import { cacheInvitePreview, clearInvitePreviewCache, getCachedInvitePreview, invitePreviewGeneration, loadInvitePreview, INVITE_PREVIEW_LIMIT } from './inviteCache';
import { readFileSync } from 'node:fs';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { usesText } from './GuildInvitesDialog';
import { membersCountKey } from './memberCount';
import { checkCreateFields, readInviteInput, readInviteLink } from './inviteInput';
import { forceSlug } from '../slugs';

const BASE = 'https://home.example';
let routes: Record<string, (body: unknown) => Response>;
let asked: string[];

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  clearHostSessions();
  clearApiSnapshots();
  clearInvitePreviewCache();
  removeToken();
  selectHost(BASE, 'home.example');
  routes = {};
  asked = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const key = `${(init.method ?? 'GET').toUpperCase()} ${String(input)}`;
      asked.push(key);
      const route = routes[key];
      return route ? route(typeof init.body === 'string' ? JSON.parse(init.body) : undefined) : jsonResponse({ error: 'Not found' }, { status: 404 });
    }),
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('invite preview cache', () => {
  it('answers a stored null for 60 s only when missing answers count', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const loader = vi.fn(async () => null);
    expect(await loadInvitePreview('k', loader)).toBeNull();
    expect(await loadInvitePreview('k', loader)).toBeNull();
    expect(loader).toHaveBeenCalledTimes(1);
    await loadInvitePreview('k', loader, { cacheMissing: false });
    expect(loader).toHaveBeenCalledTimes(2);
    vi.setSystemTime(1_000_000 + 60_001);
    expect(getCachedInvitePreview('k')).toBeUndefined();
    await loadInvitePreview('k', loader);
    expect(loader).toHaveBeenCalledTimes(3);
  });

  it('shares a load in flight and drops the oldest key past 300', async () => {
    let release!: (v: { id: number }) => void;
    const loader = vi.fn(() => new Promise<{ id: number }>((r) => (release = r)));
    const both = Promise.all([loadInvitePreview('a', loader), loadInvitePreview('a', loader)]);
    release({ id: 1 });
    expect(await both).toEqual([{ id: 1 }, { id: 1 }]);
    expect(loader).toHaveBeenCalledTimes(1);

    for (let i = 0; i < INVITE_PREVIEW_LIMIT; i++) cacheInvitePreview(`k${i}`, i);
    expect(getCachedInvitePreview('a')).toBeUndefined();
    // Storing again makes a key the newest.
    cacheInvitePreview('k0', 0);
    cacheInvitePreview('one-more', 1);
    expect(getCachedInvitePreview('k0')).toBe(0);
    expect(getCachedInvitePreview('k1')).toBeUndefined();
  });

  it('stores nothing from a load that began before a clear', async () => {
    let release!: (v: string) => void;
    const load = loadInvitePreview('x', () => new Promise<string>((r) => (release = r)));
    const before = invitePreviewGeneration();
    clearInvitePreviewCache();
    expect(invitePreviewGeneration()).toBe(before + 1);
    release('late');
    expect(await load).toBe('late');
    expect(getCachedInvitePreview('x')).toBeUndefined();
    cacheInvitePreview('y', 1, before);
    expect(getCachedInvitePreview('y')).toBeUndefined();
  });

  it('is emptied with the API snapshots', async () => {
    cacheInvitePreview('z', 1);
    clearApiSnapshots();
    expect(getCachedInvitePreview('z')).toBeUndefined();
  });
});

const manifest = (names: { hostname: string; login: string }) => () => jsonResponse(names);
const HOME_MANIFEST = `GET ${BASE}/federation/v1/manifest`;
const FAR_HOST = { hostname: 'far.example', login: 'far', display_name: 'Far', api_base_url: 'https://far.example' };

describe('joining by code and previewing slugs across hosts', () => {
  beforeEach(() => {
    setToken('home-token');
    routes[`GET ${BASE}/api/profile`] = () => jsonResponse({ user: { id: 1, username: 'me', hostname: 'home.example' } });
    routes[`GET ${BASE}/api/guilds`] = () => jsonResponse({ guilds: [{ id: 77, name: 'Mine', slug: 'my_room' }] });
    routes[`POST ${BASE}/api/invites/join`] = (body) => jsonResponse({ guild_id: (body as { code: string }).code === 'abc' ? 5 : 0 });
    routes[`POST ${BASE}/api/federation/join-guild`] = () => jsonResponse({ guild: { id: 9 }, host: FAR_HOST, token: 'far-token' });
  });

  const joins = () => asked.filter((a) => a.endsWith('/api/invites/join') || a.endsWith('/join-guild'));

  it.each([
    { name: 'a local preview whose manifest names the code host joins with the bare code', preview: { id: 5 }, names: 'home', code: 'abc#home', result: 5, join: `POST ${BASE}/api/invites/join` },
    { name: 'a local preview whose manifest names another host is a mismatch', preview: { id: 5 }, names: 'other', code: 'abc#home', error: 'Invite host mismatch' },
    { name: 'a preview of the code host joins through the home host', preview: { id: 9, host: FAR_HOST }, names: 'home', code: 'abc#far', result: 9, join: `POST ${BASE}/api/federation/join-guild` },
    { name: 'a preview of another host than the code names is a mismatch', preview: { id: 9, host: FAR_HOST }, names: 'home', code: 'abc#elsewhere', error: 'Invite host mismatch' },
    { name: 'no preview is an invalid invite', preview: null, names: 'home', code: 'abc#home', error: 'Invalid or expired invite' },
  ])('$name', async ({ preview, names, code, result, join, error }) => {
    routes[HOME_MANIFEST] = manifest({ hostname: `${names}.example`, login: names });
    if (preview) routes[`GET ${BASE}/api/invites/${encodeURIComponent(code)}/preview`] = () => jsonResponse(preview);
    // The switch to the far host is not this test's concern.
    vi.spyOn(window, 'dispatchEvent').mockImplementation(() => true);
    if (error) {
      await expect(joinByInviteCode(code)).rejects.toThrow(error);
      expect(joins()).toEqual([]);
    } else {
      expect((await joinByInviteCode(code)).guild_id).toBe(result);
      expect(joins()).toEqual([join]);
    }
  });

  it.each([
    { name: 'a preview naming the slug host', text: 'room#far', answer: { type: 'guild', id: 3, host: FAR_HOST }, names: 'home', id: 3 },
    { name: 'a preview naming another host', text: 'room#elsewhere', answer: { type: 'guild', id: 3, host: FAR_HOST }, names: 'home', id: null },
    { name: 'a local preview when the manifest names the host', text: 'room#home', answer: { type: 'guild', id: 4 }, names: 'home', id: 4 },
    { name: 'a local preview when the manifest names another host', text: 'room#home', answer: { type: 'guild', id: 4 }, names: 'other', id: null },
    { name: '404, then the bare slug of this host', text: 'room#home', bare: { type: 'public', id: 6 }, names: 'home', id: 6 },
    { name: '404, then a bare slug of a foreign host', text: 'room#home', bare: { type: 'public', id: 6, host: FAR_HOST }, names: 'home', id: null },
    { name: 'the own guild with that slug', text: 'my_room#home', names: 'home', id: 77 },
  ])('getPreview: $name', async ({ text, answer, bare, names, id }) => {
    routes[HOME_MANIFEST] = manifest({ hostname: `${names}.example`, login: names });
    if (answer) routes[`GET ${BASE}/api/preview/${encodeURIComponent(text)}`] = () => jsonResponse(answer);
    if (bare) routes[`GET ${BASE}/api/preview/${text.split('#')[0]}`] = () => jsonResponse(bare);
    const found = await getPreview(text);
    expect(found?.id ?? null).toBe(id);
    if (id === 77) expect(found).toMatchObject({ type: 'guild', slug: 'my_room', member_count: 0 });
  });

  it('gives none when the server changes while the preview loads', async () => {
    routes[HOME_MANIFEST] = manifest({ hostname: 'home.example', login: 'home' });
    routes[`GET ${BASE}/api/preview/room`] = () => {
      setToken('someone-else');
      return jsonResponse({ type: 'guild', id: 1 });
    };
    expect(await getPreview('room')).toBeNull();
  });
});

describe('a host that never answers', () => {
  const FAR = 'https://far.example';
  // Each read gives up at its own limit, not a moment sooner, with the limit's text.
  it.each([
    { name: 'the guild search of a host is no answer after 6 s', limit: 6000, run: () => discoverGuildsOnHost(FAR, 'ga'), settles: (r: unknown) => expect(r).toBeNull() },
    { name: 'each catalogue is skipped after 15 s', limit: 15000, each: true, run: () => api.fetchHostCatalog(), settles: (r: unknown) => expect(r).toEqual([]) },
    {
      name: 'a join through the home host fails after 15 s',
      limit: 15000,
      run: () => joinRemoteGuild('far.example', 'room').then(() => 'joined', (e: unknown) => (e instanceof Error ? e.message : String(e))),
      settles: (r: unknown) => expect(r).toBe('Request timed out'),
    },
  ])('$name', async ({ limit, each, run, settles }) => {
    setToken('home-token');
    routes[`GET ${BASE}/api/profile`] = () => jsonResponse({ user: { id: 1, username: 'me' } });
    const hang = hangingFetch();
    const answered = vi.mocked(globalThis.fetch);
    const plain = answered.getMockImplementation()!;
    answered.mockImplementation((input, init) => (String(input).endsWith('/api/profile') ? plain(input, init) : hang(input, init)));
    vi.useFakeTimers();
    const total = limit * (each ? getCatalogueApiBases().length : 1);
    let result: unknown = 'pending';
    void run().then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(total - 1);
    expect(result).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    settles(result);
  });
});

describe('the join field reader', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['https://tuvimo.app/invite/AbC', { kind: 'code', code: 'AbC#tuvimo.app' }],
    ['https://tuvimo.app/invite/AbC#far.example/12/).', { kind: 'code', code: 'AbC#far.example' }],
    ['https://tuvimo.app/@Room#far.example/5/', { kind: 'slug', slug: 'room#far.example' }],
    ['see https://x.example/#/invite/Code_1)', { kind: 'code', code: 'Code_1' }],
    ['#/invite/Code_1#far.example,', { kind: 'code', code: 'Code_1#far.example' }],
    ['#/invite/Ab%2DCd;', { kind: 'code', code: 'Ab-Cd' }],
    ['#/My_Room!', { kind: 'slug', slug: 'my_room' }],
    ['#/room#far.example.', { kind: 'slug', slug: 'room#far.example' }],
    ['My_Room', { kind: 'slug', slug: 'my_room' }],
    ['room#far.example', { kind: 'slug', slug: 'room#far.example' }],
    ['ab', { kind: 'code', code: 'ab' }],
    ['xY-9', { kind: 'code', code: 'xY-9' }],
  ])('%j', (text, expected) => {
    const read = readInviteInput(text);
    expect(read === null ? null : { kind: read.kind, ...(read.kind === 'code' ? { code: read.code } : { slug: read.slug }) }).toEqual(expected);
  });

  it('tells an invite link from other pasted text', () => {
    expect(readInviteLink('https://tuvimo.app/invite/AbC#far.example/12/')).toMatchObject({ code: 'AbC#far.example', link: { channelId: 12 } });
    expect(readInviteLink('https://tuvimo.app/@room')).toBeNull();
    expect(readInviteLink('AbC')).toBeNull();
  });
});

describe('guild addresses in the create tab', () => {
  it.each([
    [' ', '', { key: 'guilds.enterGuildName' }],
    ['A', '', { key: 'errors.minLength', min: 2 }],
    ['Room', forceSlug('AB'), { text: 'Ссылка должна быть минимум 3 символа' }],
    ['Go', '', { text: 'Ссылка должна быть минимум 3 символа' }],
  ])('refuses %j with %j', (name, slug, error) => {
    expect(checkCreateFields(name, slug)).toEqual({ ok: false, error });
  });

  it('sends the derived address when the field is empty, none for a Cyrillic name', () => {
    expect(checkCreateFields('Tea House', '')).toEqual({ ok: true, name: 'Tea House', slug: 'tea_house' });
    expect(checkCreateFields('Чайная', '')).toEqual({ ok: true, name: 'Чайная', slug: '' });
  });
});

describe('counts on invite cards and rows', () => {
  it.each([
    [1, 'ru', '1 участник'],
    [3, 'ru', '3 участника'],
    [11, 'ru', '11 участников'],
    [21, 'ru', '21 участник'],
    [1, 'en', '1 member'],
    [2, 'en', '2 members'],
  ])('%i members in %s read "%s"', (n, language, want) => {
    const words = JSON.parse(readFileSync(`src/locales/${language}.json`, 'utf8')) as { app: Record<string, string> };
    expect(formatTranslation(words.app[membersCountKey(n, language).slice('app.'.length)]!, { n })).toBe(want);
  });

  it.each([
    [{ max_uses: null, uses_count: 0 }, 'Использовано 0, без ограничения'],
    [{ max_uses: 5, uses_count: 2 }, 'Использовано 2 из 5'],
  ])('an invite used %o reads "%s"', (invite, want) => {
    expect(usesText({ code: 'x', expires_at: null, ...invite } as never)).toBe(want);
  });
});
