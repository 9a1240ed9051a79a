import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { handleDeepLinkPayload, installDeepLinkListener } from './deepLinks';
import {
  CANONICAL_SHARE_DOMAIN as D,
  PENDING_SHARED_CHANNEL_KEY,
  attachSharedChannelGuild,
  buildShareUrl,
  findChannelShareLinks,
  openShareLink,
  parseDeepLink,
  parseInviteCodeTarget,
  parseShareLink,
  readPendingSharedChannel,
} from './shareLinks';

beforeEach(() => {
  sessionStorage.clear();
  window.location.hash = '';
});

describe('parseShareLink', () => {
  it.each([
    ['slug in capitals on the share domain', `https://${D}/@MyGuild`, { type: 'slug', slug: 'myguild', host: D }],
    ['www form of the domain', `https://www.${D}/@abc`, { type: 'slug', slug: 'abc', host: D }],
    ['fragment host with a channel', `https://${D}/@abc#Other.Host:8443/42`, { type: 'slug', slug: 'abc', host: 'other.host:8443', channelId: 42 }],
    ['fragment host, channel and message, trailing slash', `https://${D}/@abc#h.io/4/5/`, { type: 'slug', slug: 'abc', host: 'h.io', channelId: 4, messageId: 5 }],
    ['self-hosted origin', 'https://chat.example.org/@abc/7/8/', { type: 'slug', slug: 'abc', host: 'chat.example.org', channelId: 7, messageId: 8 }],
    ['invite keeps its case', `https://${D}/invite/AbC-9_x`, { type: 'code', code: 'AbC-9_x', host: D }],
    ['invite with a channel in the fragment', `https://${D}/invite/Code#h.io/9`, { type: 'code', code: 'Code', host: 'h.io', channelId: 9 }],
    ['fragment beginning with a slash', `https://${D}/@abc#/5`, null],
    ['fragment host and a two-piece path', `https://${D}/@abc/5#h.io/6`, null],
    ['invite code of 129 characters', `https://${D}/invite/${'a'.repeat(129)}`, null],
    ['invite code of 128 characters', `https://${D}/invite/${'a'.repeat(128)}`, { type: 'code', code: 'a'.repeat(128), host: D }],
    ['message without a channel', `https://${D}/@abc#h.io//5`, null],
    ['channel with a leading zero', `https://${D}/@abc/05`, null],
    ['channel beyond the safe integers', `https://${D}/@abc/9007199254740992`, null],
    ['slug of two characters', `https://${D}/@ab`, null],
    ['no @', `https://${D}/abc`, null],
    ['too many pieces', `https://${D}/@abc/1/2/3`, null],
    ['http', `http://${D}/@abc`, null],
    ['a query', `https://${D}/@abc?x=1`, null],
    ['a port', `https://${D}:8443/@abc`, null],
    ['a user name', `https://u@${D}/@abc`, null],
    ['bad fragment host', `https://${D}/@abc#-bad`, null],
    ['not a URL', 'nonsense', null],
  ])('%s', (_n, text, expected) => {
    expect(parseShareLink(text)).toEqual(expected);
  });
});

describe('parseDeepLink', () => {
  it.each([
    ['open with a channel on a host', 'tuvimo://open/@abc/12#h.io', { type: 'slug', slug: 'abc', host: 'h.io', channelId: 12 }],
    ['open an invite', 'tuvimo://open/invite/XyZ', { type: 'code', code: 'XyZ', host: D }],
    ['a query', 'tuvimo://open/@abc?x=1', null],
    ['another host', 'tuvimo://join/@abc', null],
    ['https', `https://${D}/@abc`, null],
  ])('%s', (_n, text, expected) => expect(parseDeepLink(text)).toEqual(expected));
});

describe('opening links', () => {
  it('keeps a pending channel across sign-in and drops it for a link without one', () => {
    openShareLink(parseShareLink(`https://${D}/@abc/5`)!);
    expect(window.location.hash).toMatch(new RegExp(`^#/abc%23${D.replace('.', '\\.')}\\?share=\\d+-[a-z0-9]+$`));
    expect(readPendingSharedChannel()).toMatchObject({ slug: 'abc', channelId: 5 });
    openShareLink(parseShareLink(`https://${D}/invite/Q`)!);
    expect(window.location.hash).toContain('#/invite/Q%23');
    expect(sessionStorage.getItem(PENDING_SHARED_CHANNEL_KEY)).toBeNull();
  });

  it('opens only the first deep link of a payload that parses', () => {
    expect(handleDeepLinkPayload(['junk', 'tuvimo://open/@first', 'tuvimo://open/@second'])).toBe(true);
    expect(window.location.hash).toContain('first');
    expect(handleDeepLinkPayload('tuvimo://open/@third')).toBe(false);
    expect(handleDeepLinkPayload(['junk'])).toBe(false);
  });

  it('the listener routes the start link unless an event already opened one', async () => {
    const shell: FakeShell = installFakeShell();
    shell.handle('plugin:deep-link|get_current', () => ['tuvimo://open/@startlink']);
    await installDeepLinkListener();
    expect(window.location.hash).toContain('startlink');
    shell.emitEvent('deep-link://new-url', ['tuvimo://open/@second']);
    expect(window.location.hash).toContain('second');
    shell.remove();
  });

  it('attaches the guild to a pending invite channel with the same key', () => {
    const link = parseShareLink(`https://${D}/invite/Code#h.io/9`)!;
    openShareLink(link);
    let fired = 0;
    const count = () => fired++;
    window.addEventListener('tuvimo:shared-channel', count);
    attachSharedChannelGuild('Other#h.io', 3, 'https://h.io/');
    attachSharedChannelGuild('Code#h.io', 3, 'https://h.io/');
    window.removeEventListener('tuvimo:shared-channel', count);
    expect(fired).toBe(1);
    expect(readPendingSharedChannel()).toMatchObject({ guildId: 3, apiBase: 'https://h.io' });
  });
});

describe('finding and building links', () => {
  it('finds distinct channel links in text, cutting trailing punctuation', () => {
    const text = `see https://${D}/@abc/5). and https://${D}/@abc/5, plus https://${D}/@abc and 'https://h.io/@x_y/6'`;
    expect(findChannelShareLinks(text).map((f) => f.text)).toEqual([`https://${D}/@abc/5`, 'https://h.io/@x_y/6']);
  });

  it('parses an invite code target', () => {
    expect(parseInviteCodeTarget('Code#h.io/9')).toMatchObject({ key: 'Code#h.io', channelId: 9 });
    expect(parseInviteCodeTarget('Code')).toEqual({ code: 'Code' });
  });

  it.each([
    ['home slug', ['slug', 'abc', null, null, undefined, 5, 6], `https://${D}/@abc/5/6/`],
    ['bare product word is home', ['code', 'Q#tuvimo', null, null, undefined, null, null], `https://${D}/invite/Q`],
    ['self-hosted own origin, direct', ['slug', 'abc#chat.example.org', null, { hostname: 'chat.example.org', api_base_url: 'https://chat.example.org/' }, undefined, 5, null], 'https://chat.example.org/@abc/5/'],
    ['same server seen from another host', ['slug', 'abc#chat.example.org', null, { hostname: 'other.org', api_base_url: 'https://other.org/' }, undefined, 5, null], `https://${D}/@abc#chat.example.org/5/`],
    ['own web origin used as base', ['slug', 'abc#h.io', null, null, 'https://web.example.com', null, null], 'https://web.example.com/@abc#h.io'],
    ['localhost web origin ignored', ['slug', 'abc#h.io', null, null, 'https://x.localhost', null, null], `https://${D}/@abc#h.io`],
  ] as const)('%s', (_n, args, expected) => {
    expect(buildShareUrl(...(args as unknown as Parameters<typeof buildShareUrl>))).toBe(expected);
  });

  it.each([
    [['slug', 'a#b#c'], 'Invalid share target'],
    [['slug', 'abc#'], 'Invalid share target'],
    [['slug', 'ab'], 'Invalid share target'],
    [['slug', 'abc', null, null, undefined, 0], 'Invalid channel'],
    [['code', 'Q', null, null, undefined, 5, 6], 'Invalid message'],
    [['slug', 'abc', null, null, undefined, null, 6], 'Invalid message'],
  ])('%j fails with %s', (args, message) => {
    expect(() => buildShareUrl(...(args as unknown as Parameters<typeof buildShareUrl>))).toThrow(message);
  });
});

afterEach(() => {
  delete window.__TUVIMO_INTERNALS__;
});
