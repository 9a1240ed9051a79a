import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse } from '../api/testing';
import {
  RECENT_HOSTS_LIMIT,
  countryName,
  flagOf,
  latencyLabel,
  loadCatalogue,
  measureLatency,
  probeHost,
  readRecentHosts,
  rememberRecentHost,
} from './hostDirectory';
import { getTranslations, loadRemoteTranslations } from '../i18n';
import { computeSlots, createDeck, makePhrase, placeInSlot, phraseDuration } from './phraseLayout';
import { PHRASES } from './phrases';

let asked: string[];
let answers: Record<string, () => Response | Promise<Response>>;

beforeEach(() => {
  localStorage.clear();
  asked = [];
  answers = {};
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL) => {
      const url = String(input);
      asked.push(url);
      const answer = answers[url];
      if (!answer) throw new TypeError('Failed to fetch');
      return answer();
    }),
  );
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const manifest = (fields: Record<string, unknown>) => () => jsonResponse({ protocol: 'tuvimo-federation/1', ...fields });

describe('recent hosts', () => {
  it('keep the newest first, one per host name, at most five', () => {
    for (const name of ['a', 'b', 'c', 'd', 'e', 'f']) rememberRecentHost({ hostname: name, api_base_url: `https://${name}` });
    rememberRecentHost({ hostname: 'C', api_base_url: 'https://c2' });
    const names = readRecentHosts().map((h) => h.hostname);
    expect(names).toEqual(['C', 'f', 'e', 'd', 'b']);
    expect(names).toHaveLength(RECENT_HOSTS_LIMIT);
    localStorage.setItem('tuvimo.recentHosts', '{broken');
    expect(readRecentHosts()).toEqual([]);
  });
});

describe('probing a typed address', () => {
  it('sends nothing for an address the parser rejects', async () => {
    expect(await probeHost('http://exa mple')).toEqual({ kind: 'invalid' });
    expect(asked).toEqual([]);
  });

  it('tries the candidates in order and keeps the first with a key', async () => {
    answers['https://api.example.org/federation/v1/manifest'] = manifest({ hostname: 'example.org', login: 'ex', public_key: 'k', country: 'de' });
    const outcome = await probeHost('example.org');
    expect(asked).toEqual(['https://example.org/federation/v1/manifest', 'https://api.example.org/federation/v1/manifest']);
    expect(outcome).toEqual({
      kind: 'ok',
      host: { hostname: 'example.org', login: 'ex', display_name: '', api_base_url: 'https://api.example.org', public_key: 'k', country: 'de' },
    });
    expect(JSON.parse(localStorage.getItem('tuvimo.selectedHost')!).api_base_url).toBe('https://api.example.org');
    expect(readRecentHosts().map((h) => h.hostname)).toEqual(['example.org']);
  });

  it('a host without key on every candidate is reported as such, not as a failure', async () => {
    answers['http://192.168.1.5:3001/federation/v1/manifest'] = manifest({ public_key: '' });
    answers['http://192.168.1.5/federation/v1/manifest'] = manifest({ public_key: '' });
    answers['https://192.168.1.5/federation/v1/manifest'] = () => jsonResponse({ error: 'down' }, { status: 502 });
    expect(await probeHost('192.168.1.5')).toEqual({ kind: 'noKey', host: '192.168.1.5' });
    expect(localStorage.getItem('tuvimo.selectedHost')).toBeNull();
  });

  it('names the typed port and the last failure, and says when plain http was not tried', async () => {
    const outcome = await probeHost('example.org:8080');
    expect(asked).toEqual(['https://example.org:8080/federation/v1/manifest']);
    expect(outcome).toEqual({ kind: 'failed', host: 'example.org:8080', error: 'Failed to fetch', plainHttpWithheld: false });
    expect(await probeHost('example.org')).toMatchObject({ kind: 'failed', plainHttpWithheld: true });
  });
});

describe('catalogue and latency', () => {
  it('merges the sources by host name, first seen wins; a failing source is skipped; loads are shared', async () => {
    answers['https://a/federation/v1/hosts'] = () =>
      jsonResponse({ hosts: [{ hostname: 'one', display_name: 'One from a' }, { display_name: 'no name' }] });
    answers['https://b/federation/v1/hosts'] = () => jsonResponse({ hosts: [{ hostname: 'one', display_name: 'One from b' }, { hostname: 'two', verified: true }] });
    const [first, second] = await Promise.all([loadCatalogue(['https://a', 'https://dead', 'https://b']), loadCatalogue(['https://a', 'https://dead', 'https://b'])]);
    expect(first).toBe(second);
    expect(first.map((e) => [e.hostname, e.display_name])).toEqual([
      ['one', 'One from a'],
      ['two', undefined],
    ]);
    expect(asked.filter((u) => u === 'https://a/federation/v1/hosts')).toHaveLength(1);
  });

  it('measures until a candidate answers with a key', async () => {
    let clock = 0;
    answers['https://api.far.example/federation/v1/manifest'] = () => {
      clock += 42.4;
      return manifest({ public_key: 'k' })();
    };
    expect(await measureLatency({ hostname: 'far.example' }, () => clock)).toBe(42);
    expect(await measureLatency({ hostname: 'gone.example' })).toBeNull();
  });

  it.each([
    [undefined, '…', 'muted'],
    [null, '—', 'muted'],
    [99, '⚡ 99', 'fast'],
    [100, '100', 'medium'],
    [299, '299', 'medium'],
    [300, '300', 'slow'],
  ])('latency %s shows %s', (latency, text, tone) => {
    expect(latencyLabel(latency)).toEqual({ text, tone });
  });

  it('draws flags and names regions', () => {
    expect(flagOf('de')).toBe('🇩🇪');
    expect(flagOf('EUR')).toBe('🌐');
    expect(flagOf(undefined)).toBe('🌐');
    expect(countryName('DE', 'en')).toBe('Germany');
    expect(countryName('de', 'ru')).toBe('Германия');
    expect(countryName('XX', 'en')).toBe('XX');
    expect(countryName('D1', 'en')).toBe('');
  });
});

describe('phrase layout', () => {
  const win = { width: 1280, height: 800 };
  const layer = { left: 0, top: 0, width: 1280, height: 800 };

  it('puts columns beside a card with room on both sides', () => {
    const slots = computeSlots(layer, { left: 430, top: 150, width: 420, height: 500 }, win);
    // 3 rows (732 / 190) of two columns: left 24..390, right 890..1256.
    expect(slots).toHaveLength(6);
    expect(slots[0]).toEqual({ left: 24, top: 44, width: 366, height: 732 / 3 - 12 });
    expect(slots[1].left).toBe(890);
    expect(slots[1].width).toBe(366);
  });

  it('falls back to bands above and below a wide card, and to nothing on a tiny window', () => {
    const narrow = { width: 500, height: 800 };
    const slots = computeSlots({ ...layer, width: 500 }, { left: 40, top: 300, width: 420, height: 200 }, narrow);
    // Above: 44..284 (240 → two slots), below: 516..776 (260 → two slots); interleaved.
    expect(slots.map((s) => Math.round(s.top))).toEqual([44, 516, 168, 650]);
    expect(computeSlots({ ...layer, width: 230 }, { left: 10, top: 10, width: 210, height: 50 }, { width: 230, height: 800 })).toEqual([]);
  });

  it('places a phrase inside its slot', () => {
    expect(placeInSlot({ left: 10, top: 20, width: 500, height: 200 }, 1, 1)).toEqual({ left: 150, top: 144, width: 360, minHeight: 76 });
    expect(placeInSlot({ left: 0, top: 0, width: 150, height: 60 }, 0.5, 0.5)).toMatchObject({ width: 200, top: 0 });
    expect(phraseDuration('x'.repeat(10))).toBe(7050);
    expect(phraseDuration('x'.repeat(200))).toBe(10800);
  });

  it('draws every phrase once per deck and never the same one twice in a row', () => {
    const seen: number[] = [];
    const deck = createDeck(PHRASES.length, () => 0.37);
    for (let i = 0; i < PHRASES.length * 3; i++) seen.push(deck.draw());
    expect(new Set(seen.slice(0, PHRASES.length)).size).toBe(PHRASES.length);
    for (let i = 1; i < seen.length; i++) expect(seen[i]).not.toBe(seen[i - 1]);
    expect(PHRASES).toHaveLength(120);
  });

  it.each([
    ['ru', 'В Tuvimo есть личные и групповые чаты.', 'Созвон на пять человек — и все говорят одновременно.'],
    ['en', 'Tuvimo has direct messages and group chats.', 'A five-person call, and everyone talks at once.'],
    ['de', 'Tuvimo hat Direktnachrichten und Gruppenchats.', 'Ein Anruf mit fünf Leuten, und alle reden gleichzeitig.'],
    ['ja', 'Tuvimo にはダイレクトメッセージとグループチャットがあります。', '5人で通話すると、全員が同時に話しだす。'],
  ])('draws every phrase in the interface language (%s)', async (language, first, last) => {
    const dictionary = language === 'ru' || language === 'en' ? getTranslations(language) : await loadRemoteTranslations(language);
    const texts = PHRASES.map((_, index) => makePhrase(index, index, dictionary as ReturnType<typeof getTranslations>, () => 0.5).text);
    expect([texts[0], texts[119]]).toEqual([first, last]);
    expect(new Set(texts).size).toBe(120);
    expect(texts.every((text) => text.length > 0)).toBe(true);
  });
});
