import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const session = vi.hoisted(() => ({ apiBase: 'http://home.example:8080', token: null as string | null, requests: [] as Array<{ path: string; init?: RequestInit }>, answer: (_path: string, _init?: RequestInit): unknown => ({}) }));
vi.mock('../../shell/api/requestCore', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../shell/api/requestCore')>()),
  currentSession: () => ({ apiBase: session.apiBase, token: session.token }),
  apiRequest: async (path: string, init?: RequestInit) => {
    session.requests.push({ path, init });
    const value = session.answer(path, init);
    if (value instanceof Error) throw value;
    return value;
  },
}));

import { ApiError } from '../../shell/api/requestCore';
import { makeJwt } from '../../shell/api/testing';
import { planPackFiles } from './ExpressionPacks';
import {
  fetchRemoteJson,
  findPackLinks,
  invalidateExpressionPacks,
  isFileProblem,
  loadExpressionPacks,
  packItemName,
  packKey,
  parseExpressionAddress,
  parsePackLink,
  previewRemotePack,
  resolvePackShare,
  shareBases,
  uploadPackItems,
} from './packs';

const TOKEN20 = 'abcdefghij0123456789';

describe('expression addresses', () => {
  it.each([
    ['https://other.example:8443/api/expressions/sticker/12/image', { host: 'https://other.example:8443', kind: 'sticker', id: 12 }],
    ['HTTPS://OTHER.EXAMPLE/API/EXPRESSIONS/STICKER/12/IMAGE', { host: 'https://other.example', kind: 'sticker', id: 12 }],
    ['https://other.example/api/expressions/sticker/12/image?x=1', null],
    ['https://other.example/api/expressions/sticker/12/image#top', null],
    ['https://u@other.example/api/expressions/sticker/12/image', null],
    ['https://other.example/api/expressions/gif/12/image', null],
    ['https://other.example/api/expressions/emoji/0/image', null],
    ['https://other.example/api/expressions/emoji/1234567890/image', null],
  ])('%s', (address, expected) => {
    expect(parseExpressionAddress(address)).toEqual(expected);
  });

  it('keys packs by their server, so one id on two servers makes two keys', () => {
    expect(packKey({ id: 3 })).toBe('http://home.example:8080:3');
    expect(packKey({ id: 3, source_base: 'https://b.example' })).toBe('https://b.example:3');
  });
});

describe('pack links', () => {
  it('reads the written forms and refuses bad tokens', () => {
    expect(parsePackLink(`http://web.example/#/pack/B.EXAMPLE:9000/${TOKEN20}`)).toEqual({ host: 'b.example:9000', token: TOKEN20 });
    expect(parsePackLink(` <${TOKEN20}> `)).toEqual({ host: 'home.example:8080', token: TOKEN20 });
    expect(parsePackLink(`#/pack/${TOKEN20}`)).toEqual({ host: 'home.example:8080', token: TOKEN20 });
    expect(parsePackLink('abcdefghij01234')).toBeNull();
    expect(parsePackLink(`#/pack/b.example/${TOKEN20}!`)).toBeNull();
  });

  it('finds each link of a text once, in order', () => {
    const text = `see https://w.example/#/pack/a.example/${TOKEN20} and «https://w.example/#/pack/a.example/${TOKEN20}» or tuvimo://pack/b.example/${TOKEN20.toUpperCase()} , https://w.example/plain`;
    expect(findPackLinks(text)).toEqual([
      { host: 'a.example', token: TOKEN20 },
      { host: 'b.example', token: TOKEN20.toUpperCase() },
    ]);
    expect(findPackLinks('no links here')).toEqual([]);
  });

  it('asks a share over http only on loopback hosts', () => {
    expect(shareBases('home.example:8080')).toEqual(['http://home.example:8080']);
    expect(shareBases('b.example')).toEqual(['https://b.example']);
    expect(shareBases('localhost.example.com')).toEqual(['https://localhost.example.com']);
    expect(shareBases('127.0.0.1.evil.example')).toEqual(['https://127.0.0.1.evil.example']);
    expect(shareBases('127.4.5.6:3000')).toEqual(['http://127.4.5.6:3000', 'https://127.4.5.6:3000']);
    expect(shareBases('localhost')).toEqual(['http://localhost', 'https://localhost']);
    expect(shareBases('[::1]:80')).toEqual(['http://[::1]:80', 'https://[::1]:80']);
  });
});

describe('uploads', () => {
  beforeEach(() => {
    session.requests = [];
  });

  it('names items from their files', () => {
    expect(packItemName('my cat!.png')).toBe('my cat_');
    expect(packItemName('кот-1.final.gif')).toBe('кот-1_final');
    expect(packItemName('.png')).toBe('_png');
    expect(packItemName('!!!.png')).toBe('___');
    expect(packItemName(`${'x'.repeat(50)}.png`)).toHaveLength(40);
  });

  it('goes on after a refusal about the file, stops at any other, skips one without a message', async () => {
    const files = ['a.png', 'b.png', 'c.png', 'd.png', 'e.png'].map((n) => new File([new Uint8Array([1, 2, 3])], n, { type: 'image/png' }));
    const refusals: Record<string, Error | undefined> = { 'b.png': new ApiError('Unsupported image format'), 'c.png': new ApiError(''), 'd.png': new ApiError('Pack not found') };
    session.answer = (_path, init) => refusals[JSON.parse(String(init?.body)).name + '.png'] ?? { item: {} };
    const progress: number[] = [];
    const result = await uploadPackItems(7, files, (done) => progress.push(done));
    expect(result).toEqual({ uploaded: 1, rejected: ['b.png: Unsupported image format', 'd.png: Pack not found'], error: 'Pack not found' });
    expect(session.requests.map((r) => r.path)).toEqual(Array(4).fill('/api/expression-packs/7/items'));
    expect(JSON.parse(String(session.requests[0]!.init!.body))).toEqual({ name: 'a', data: 'AQID' });
    expect(progress).toEqual([1, 2, 3]);
    expect(['Image is larger than 8 MB', 'Неверный размер', 'too many frames', 'Pack not found', 'Forbidden'].map(isFileProblem)).toEqual([true, true, true, false, false]);
  });

  it('lets only what fits into a pack, refusing the rest with the limits text', () => {
    const png = (name: string, size = 10) => new File([new Uint8Array(size)], name, { type: 'image/png' });
    const text = { limits: 'LIMITS', typeError: 'TYPE' };
    const five = ['1.png', '2.png', '3.png', '4.png', '5.png'].map((n) => png(n));
    const plan = planPackFiles(five, 98, text);
    expect(plan.accepted.map((f) => f.name)).toEqual(['1.png', '2.png']);
    expect(plan.refused).toEqual(['3.png: LIMITS', '4.png: LIMITS', '5.png: LIMITS']);
    expect(planPackFiles(five, 100, text)).toEqual({ accepted: [], refused: ['LIMITS'] });
    const mixed = planPackFiles([new File(['x'], 'notes.txt', { type: 'text/plain' }), png('big.png', 8 * 1024 * 1024 + 1), new File(['x'], 'S.TGS')], 0, text);
    expect(mixed.accepted.map((f) => f.name)).toEqual(['S.TGS']);
    expect(mixed.refused).toEqual(['notes.txt: TYPE', 'big.png: LIMITS']);
  });
});

describe('reads from other servers', () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    vi.stubGlobal('fetch', fetchMock);
    fetchMock.mockReset();
  });
  afterEach(() => vi.unstubAllGlobals());
  const json = (body: unknown, headers: Record<string, string> = {}) => new Response(typeof body === 'string' ? body : JSON.stringify(body), { headers: { 'Content-Type': 'application/json', ...headers } });

  it('refuses oversized, empty, failing and malformed metadata', async () => {
    fetchMock.mockResolvedValueOnce(json('{}', { 'Content-Length': String(2 * 1024 * 1024) }));
    await expect(fetchRemoteJson('https://b.example/x')).rejects.toThrow('Expression metadata too large');
    fetchMock.mockResolvedValueOnce(json(`"${'x'.repeat(1024 * 1024 + 10)}"`, {}));
    await expect(fetchRemoteJson('https://b.example/x')).rejects.toThrow('Expression metadata too large');
    fetchMock.mockResolvedValueOnce(new Response(null, { status: 200 }));
    await expect(fetchRemoteJson('https://b.example/x')).rejects.toThrow('Missing expression metadata');
    fetchMock.mockResolvedValueOnce(new Response('{}', { status: 503 }));
    await expect(fetchRemoteJson('https://b.example/x')).rejects.toMatchObject({ message: 'HTTP 503', status: 503 });
    expect(fetchMock.mock.calls[0]![1]).toMatchObject({ credentials: 'omit', redirect: 'error', headers: { Accept: 'application/json' } });

    const good = { id: 5, owner_id: 2, kind: 'emoji', title: 'T'.repeat(100), owner_name: 'N'.repeat(300), items: [{ id: 1, name: 'a' }] };
    fetchMock.mockResolvedValueOnce(json({ pack: good }));
    const pack = await previewRemotePack('https://b.example', 5);
    expect([pack.title.length, pack.owner_name?.length, pack.items]).toEqual([80, 200, [{ id: 1, name: 'a' }]]);
    for (const bad of [{ ...good, id: 6 }, { ...good, kind: 'gif' }, { ...good, items: [{ id: 0, name: 'a' }] }, { ...good, items: Array.from({ length: 101 }, (_, i) => ({ id: i + 1, name: 'a' })) }]) {
      fetchMock.mockResolvedValueOnce(json({ pack: bad }));
      await expect(previewRemotePack('https://b.example', 5)).rejects.toThrow('invalid_pack_preview');
    }
    await expect(previewRemotePack('https://b.example/path', 5)).rejects.toThrow('Invalid expression source');
    await expect(previewRemotePack('https://b.example', 0)).rejects.toThrow('invalid_pack');
  });

  it('never asks a share of another host over http', async () => {
    fetchMock.mockRejectedValue(new TypeError('offline'));
    expect(await resolvePackShare({ host: 'far.example', token: TOKEN20 })).toBeNull();
    expect(fetchMock.mock.calls.map((c) => String(c[0]))).toEqual([`https://far.example/api/pack-shares/${TOKEN20}`]);
  });

  it('shows a subscribed pack whose server is down as unavailable, with its title and kind', async () => {
    session.token = makeJwt({ userId: 4 });
    invalidateExpressionPacks();
    session.answer = (path) =>
      path === '/api/expression-packs'
        ? { packs: [{ id: 1, owner_id: 4, title: 'Mine', kind: 'emoji', items: [] }, { id: 2, owner_id: 9, title: 'Not mine', kind: 'emoji', items: [] }] }
        : { subscriptions: [{ id: 11, pack_id: 3, source_base: 'http://127.0.0.1:9', kind: 'sticker', title: 'Far cats' }] };
    fetchMock.mockRejectedValue(new TypeError('connection refused'));
    const packs = await loadExpressionPacks(true);
    expect(packs.map((p) => [p.title, p.kind, p.items.length, !!p.unavailable, p.subscription_id])).toEqual([
      ['Mine', 'emoji', 0, false, undefined],
      ['Far cats', 'sticker', 0, true, 11],
    ]);
    // A missing subscriptions route counts as none.
    session.answer = (path) => (path === '/api/expression-packs' ? { packs: [] } : new ApiError('Not found', 404));
    expect(await loadExpressionPacks(true)).toEqual([]);
  });
});
