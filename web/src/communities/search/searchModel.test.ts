import { afterEach, describe, expect, it } from 'vitest';
import { markupToPlainText } from '../../messaging/markup';
import { removeToken, setToken } from '../../shell/api/requestCore';
import { makeJwt } from '../../shell/api/testing';
import { fileLink, isVoiceFile, messageLine, messageTarget, narrowToContext, readRecent, readResults, recentKey, searchPath, storeRecent, withRecent } from './searchModel';

afterEach(() => {
  localStorage.clear();
  removeToken();
});

describe('recent queries', () => {
  it.each([
    { recent: ['cats'], query: 'Cats', expected: ['Cats'] },
    { recent: ['dogs', 'CATS', 'birds'], query: 'cats', expected: ['cats', 'dogs', 'birds'] },
    { recent: ['a', 'b', 'c', 'd', 'e'], query: 'f', expected: ['f', 'a', 'b', 'c', 'd'] },
  ])('$query after $recent gives $expected', ({ recent, query, expected }) => {
    expect(withRecent(recent, query)).toEqual(expected);
  });

  it.each([
    ['not JSON', '{oops'],
    ['an object', '{"0":"cats"}'],
    ['a text', '"cats"'],
  ])('a stored value that is %s reads empty', (_, raw) => {
    localStorage.setItem(recentKey(), raw);
    expect(readRecent()).toEqual([]);
  });

  it('drops entries that are not texts and keeps five', () => {
    localStorage.setItem(recentKey(), JSON.stringify(['a', 1, 'b', null, 'c', 'd', 'e', 'f']));
    expect(readRecent()).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it("belong to one account: another account on the device reads none, and the old shared key is not read", () => {
    localStorage.setItem('tuvimo:global-search:recent', JSON.stringify(['shared']));
    setToken(makeJwt({ userId: 1 }));
    expect(readRecent()).toEqual([]);
    storeRecent(['first account']);
    expect(readRecent()).toEqual(['first account']);
    setToken(makeJwt({ userId: 2 }));
    expect(readRecent()).toEqual([]);
    setToken(makeJwt({ userId: 1 }));
    expect(readRecent()).toEqual(['first account']);
  });
});

describe('answers and requests', () => {
  it('missing or broken lists read as empty; hosts and unavailable hosts only when sent', () => {
    expect(readResults(null)).toEqual({ users: [], publics: [], guilds: [], channels: [], messages: [], files: [] });
    const r = readResults({ users: 'x', messages: [{ id: 1 }, 'junk', null], hosts: [], federation: { unavailable_hosts: ['b.example', 3] } });
    expect(r.users).toEqual([]);
    expect(r.messages).toEqual([{ id: 1 }]);
    expect(r.hosts).toEqual([]);
    expect(r.federation).toEqual({ unavailable_hosts: ['b.example'] });
    expect('hosts' in readResults({})).toBe(false);
  });

  it('sends each key only when it says something', () => {
    expect(searchPath({ q: 'a b' })).toBe('/api/search?q=a+b');
    expect(searchPath({ q: 'x', federation: true, types: 'users,guilds', limit: 50, channel_id: 7, guild_id: null })).toBe('/api/search?q=x&federation=1&types=users%2Cguilds&limit=50&channel_id=7');
  });
});

describe('a message result', () => {
  const sources = {
    userName: (id: number) => (id === 3 ? 'Boris' : null),
    chatName: (m: { channel_id?: number | null }) => (m.channel_id === 9 ? '#general' : null),
    plainText: (content: string) => markupToPlainText(content, { userName: (id) => (id === '3' ? 'Boris' : null) }),
    language: 'ru',
  };
  it.each([
    ['markup as plain text, the author by id, the chat and the day', { id: 1, content: '**жирно** <@3>\nдальше', user_id: 3, channel_id: 9, created_at: '2026-03-05T10:00:00Z' }, { text: 'жирно @Boris дальше', author: 'Boris', chat: '#general', day: new Intl.DateTimeFormat('ru', { day: 'numeric', month: 'short', year: 'numeric' }).format(Date.parse('2026-03-05T10:00:00Z')) }],
    ["the record's own name first; nothing unknown made up", { id: 2, content: 'hi', user_id: 4, display_name: 'Ann', channel_id: 5, created_at: 'not a date' }, { text: 'hi', author: 'Ann', chat: '', day: '' }],
  ])('%s', (_name, m, shown) => expect(messageLine(m, sources)).toEqual(shown));
});

describe('what a result opens', () => {
  it.each([
    [{ id: 1, channel_id: 2, guild_id: 3 }, { channelId: 2, guildId: 3, messageId: 1 }],
    // A direct chat's message opens in its channel.
    [{ id: 1, channel_id: 2, guild_id: null }, { channelId: 2, messageId: 1 }],
    [{ id: 1, public_id: 4 }, { publicId: 4, messageId: 1 }],
    [{ id: 1 }, null],
  ])('message %j opens %j', (m, target) => {
    expect(messageTarget(m)).toEqual(target);
  });

  it('file links: a channel message, a public post, or none', () => {
    expect(fileLink({ id: 1, message_id: 5, channel_id: 2 }, false)).toEqual({ messageId: 5, channelId: 2 });
    expect(fileLink({ id: 1, message_id: 5, channel_id: 2 }, true)).toBeNull();
    expect(fileLink({ id: 1, public_message_id: 6, public_id: 4 }, true)).toEqual({ publicId: 4, publicMessageId: 6 });
    expect(fileLink({ id: 1, message_id: 5 }, false)).toBeNull();
  });

  it.each([
    ['audio-123-x.ogg', 'audio', true],
    ['AUDIO-9-rec.webm', undefined, true],
    ['voice-note.ogg', 'audio', true],
    ['song.mp3', 'voice', true],
    ['audio-a1-x.ogg', 'audio', false],
    ['audio-123.ogg', 'audio', false],
  ])('%s of type %s is voice: %s', (file_name, type, voice) => {
    expect(isVoiceFile({ id: 1, file_name, type })).toBe(voice);
  });
});

describe('narrowing to the conversation', () => {
  const items = [
    { id: 1, channel_id: 10, guild_id: null },
    { id: 2, channel_id: 11, guild_id: 5 },
    { id: 3, channel_id: 12, guild_id: 5 },
    { id: 4, public_id: 7 },
    { id: 5, public_id: 8 },
  ];
  it.each([
    ['a direct chat', { channelId: 10 }, [1]],
    ['a guild channel', { guildId: 5, channelId: 11 }, [2]],
    ['a guild', { guildId: 5 }, [2, 3]],
    ['a public', { publicId: 7 }, [4]],
    ['nothing', {}, []],
  ])('%s keeps only its own', (_, context, ids) => {
    expect(narrowToContext(items, context).map((e) => e.id)).toEqual(ids);
  });
});
