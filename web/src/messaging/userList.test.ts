import { describe, expect, it } from 'vitest';
import { defaultFoldersState } from './folders';
import { badgeText, compareRows, previewText, rowKey, visibleRows, type ListRow } from './userList';

const t = {
  callMissedFrom: 'Пропущенный звонок от {name}',
  callMissed: 'Пропущенный звонок',
  callEndedWithDuration: 'Звонок {duration}',
  callEnded: 'Звонок',
  callNoAnswer: 'Собеседник не ответил',
};
const last = (content: string, message_subtype?: string, at = '2026-01-01T10:00:00Z') => ({ content, created_at: at, user_id: 1, message_subtype });
const row = (over: Partial<ListRow>): ListRow => ({ id: 1, kind: 'direct', channelId: 1, userId: 1, name: 'a', lastMessage: null, ...over });

describe('direct-message list rows', () => {
  it.each([
    [last('75', 'call_ended'), 'direct', 'Звонок 1:15'],
    [last('0', 'call_ended'), 'direct', 'Звонок'],
    [last('Ann', 'call_missed'), 'direct', 'Пропущенный звонок от Ann'],
    [last('', 'call_missed'), 'direct', 'Пропущенный звонок'],
    [last('', 'call_no_answer'), 'direct', 'Собеседник не ответил'],
    [last('', 'video_note'), 'direct', 'Кружочек'],
    [last('  first\nsecond '), 'direct', 'first'],
    [last('Message deleted'), 'direct', ''],
    [last('от Bob:  news'), 'public', 'news'],
    [last('от Bob: news'), 'direct', 'от Bob: news'],
  ] as const)('preview of %j in a %s chat', (message, kind, expected) => {
    expect(previewText(message, kind, t)).toBe(expected);
  });

  it.each([
    [150, 3, '3/150'],
    [150, 0, '99+'],
    [0, 2, '2'],
    [0, 0, ''],
  ])('badge of %i unread and %i mentions', (unread, mentions, expected) => {
    expect(badgeText(unread, mentions)).toBe(expected);
  });

  it('orders pinned rows first in pin order, then newest, then by name; hidden direct chats leave', () => {
    const rows = [
      row({ userId: 1, name: 'b' }),
      row({ userId: 2, name: 'a' }),
      row({ userId: 3, name: 'z', lastMessage: last('x', undefined, '2026-01-01T09:00:00Z') }),
      row({ userId: 4, name: 'y', lastMessage: last('x', undefined, '2026-01-02T09:00:00Z') }),
      row({ kind: 'group', channelId: 9, userId: undefined, name: 'g' }),
    ];
    expect([...rows].sort(compareRows(['dm:1', 'group:9'])).map(rowKey)).toEqual(['dm:1', 'group:9', 'dm:4', 'dm:3', 'dm:2']);
    const all = defaultFoldersState().folders[0]!;
    expect(visibleRows(rows, ['dm:2', 'group:9'], all, () => 0).map(rowKey)).toEqual(['dm:1', 'dm:3', 'dm:4', 'group:9']);
  });
});
