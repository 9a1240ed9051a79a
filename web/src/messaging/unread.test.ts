import { describe, expect, it } from 'vitest';
import { badgeTotal, frameId, guildMap, guildTotals, refreshedChannelUnread, typingText, type BadgeInput } from './unread';
import ru from '../locales/ru.json';
import en from '../locales/en.json';
import de from '../locales/de.json';

describe('unread refresh', () => {
  it('takes the server counts, caps mentions at the count and leaves the open channel out', () => {
    const previous = { '1': { unread: 3, mentions: 2 }, '2': { unread: 1, mentions: 1 }, '9': { unread: 4, mentions: 0 } };
    expect(refreshedChannelUnread(previous, { '1': 1, '2': 5, '3': 2, '4': 0, '5': -1, '6': 'x', '9': 4 }, 9)).toEqual({
      '1': { unread: 1, mentions: 1 },
      '2': { unread: 5, mentions: 1 },
      '3': { unread: 2, mentions: 0 },
    });
    expect(guildMap({ '10': 4, '11': 2 }, 11)).toEqual({ '10': 4, '11': 0 });
  });
});

describe('guild totals and the badge', () => {
  // Channels 1, 2 in guild 10; 3 a direct chat; 4 a hidden direct chat; 5 a group; 6 unknown.
  const guildOf: Record<string, number | null> = { '1': 10, '2': 10, '3': null, '4': null, '5': null };
  const input: BadgeInput = {
    channels: {
      '1': { unread: 2, mentions: 1 },
      '2': { unread: 3, mentions: 0 },
      '3': { unread: 4, mentions: 0 },
      '4': { unread: 50, mentions: 0 },
      '5': { unread: 6, mentions: 0 },
      '6': { unread: 70, mentions: 0 },
    },
    guildOfChannel: (id) => guildOf[id],
    directChannelIds: new Set(['3', '4']),
    groupChannelIds: new Set(['5']),
    hiddenChannelIds: new Set(['4']),
    // Guild 10's channels are known: their sums win; guild 20 has no channel counts here.
    guildCounts: { '10': 99, '20': 7 },
    guildMentions: { '10': 0, '20': 2, '30': 1 },
  };

  it('sums known channels per guild, falls back to the server for the others', () => {
    expect(guildTotals(input)).toEqual({ unread: { '10': 5, '20': 7 }, mentions: { '10': 1, '20': 2, '30': 1 } });
  });

  it('totals visible direct chats, groups and guilds, never a hidden chat or an unknown channel', () => {
    expect(badgeTotal(input)).toBe(4 + 6 + 5 + 7);
    expect(badgeTotal({ ...input, hiddenChannelIds: new Set() })).toBe(4 + 50 + 6 + 5 + 7);
  });
});

describe('frame ids and the typing text', () => {
  it.each([
    [12, 12], ['12', 12], [0, null], [-3, null], ['-3', null], [1.5, null], ['1e3', null], [2 ** 53, null], [null, null],
  ])('%j reads as %j', (v, want) => expect(frameId(v)).toBe(want));

  it.each([
    [[], 'Кто-то печатает'],
    [[{ user_id: 1, display_name: 'Anna' }], 'Anna печатает'],
    [[{ user_id: 1, username: 'ann' }], 'ann печатает'],
    [[{ user_id: 1 }], 'Кто-то печатает'],
    [[{ user_id: 1, display_name: 'Anna' }, { user_id: 2 }, { user_id: 3 }], 'Anna и ещё 2 печатают'],
  ])('%j reads %s', (users, text) => expect(typingText(users, ru.messages, 'ru')).toBe(text));

  it('reads in the interface language', () => {
    const three = [{ user_id: 1, display_name: 'Anna' }, { user_id: 2 }, { user_id: 3 }];
    expect(typingText(three, en.messages, 'en')).toBe('Anna and 2 more are typing');
    expect(typingText([], de.messages, 'de')).toBe('Jemand schreibt');
  });
});
