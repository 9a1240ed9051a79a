import { describe, expect, it } from 'vitest';
import { defaultFoldersState } from './folders';
import { badgeText, compareRows, fileKindPreview, previewFileId, previewText, rowKey, rowWindow, sortFromPrevious, visibleRows, type ListRow } from './userList';

const t = {
  callMissedFrom: 'Пропущенный звонок от {name}',
  callMissed: 'Пропущенный звонок',
  callEndedWithDuration: 'Звонок {duration}',
  callEnded: 'Звонок',
  callNoAnswer: 'Собеседник не ответил',
  callDeclined: 'Звонок отклонён',
  videoNote: 'Кружочек',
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
    [last('Ann', 'call_declined'), 'direct', 'Звонок отклонён'],
    [last('', 'video_note'), 'direct', 'Кружочек'],
    [last('  first\nsecond '), 'direct', 'first'],
    [last('Message deleted'), 'direct', ''],
    [last('от Bob:  news'), 'public', 'news'],
    [last('от Bob: news'), 'direct', 'от Bob: news'],
  ] as const)('preview of %j in a %s chat', (message, kind, expected) => {
    expect(previewText(message, kind, t)).toBe(expected);
  });

  // Files alone: the first file's type names the message (a voice message is not left blank).
  it.each([
    ['audio/webm;codecs=opus', 'messages.voiceMessagePreview'],
    ['audio/ogg', 'messages.voiceMessagePreview'],
    ['audio/mpeg', 'app.filterMusic'],
    ['image/png', 'app.filePreview'],
    ['', 'app.filePreview'],
  ])('a last message of only a %j file reads as %s', (mime, key) => {
    expect(fileKindPreview(mime, (k) => k)).toBe(key);
  });

  it.each([
    [{ ...last(''), file_ids: [7, 8] }, 7],
    // With a text too: an image there leads the line as a small picture.
    [{ ...last('look'), file_ids: [7] }, 7],
    [{ ...last(''), file_ids: [] }, null],
    [{ ...last(''), file_ids: ['x'] }, null],
    [null, null],
  ] as const)('the first file of %j: %j', (message, id) => {
    expect(previewFileId(message)).toBe(id);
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

  it.each([
    ['<@7> look', '@Ann look'],
    ['hi <@8>', 'hi @8'],
    ['**bold** <:cat:11>', 'bold <:cat:11>'],
    ['`x` and <@7>\n<@8>', 'x and @Ann'],
  ])('preview %j reads %j: mentions by name where known, custom emoji kept', (content, expected) => {
    const names = (id: string) => (id === '7' ? 'Ann' : null);
    expect(previewText(last(content), 'direct', t, names)).toBe(expected);
  });

  // 600 px of 56-px rows: rows in view plus 8 on each side, 20 before the size is known.
  it.each([
    [0, 600, 100, { start: 0, end: 19 }],
    [560, 600, 100, { start: 2, end: 29 }],
    [3000, 600, 100, { start: 45, end: 73 }],
    [99999, 600, 100, { start: 91, end: 100 }],
    [0, 0, 100, { start: 0, end: 20 }],
    [0, 600, 5, { start: 0, end: 5 }],
    [0, 600, 0, { start: 0, end: 0 }],
  ])('scrolled to %i in %i px of %i rows draws %j', (top, viewport, count, expected) => {
    const got = rowWindow(top, viewport, 56, count);
    expect(got).toEqual(expected);
    if (viewport > 0 && count > 0) expect(got.end - got.start).toBeLessThanOrEqual(Math.ceil(viewport / 56) + 1 + 16);
  });

  it('re-sorting from the previous order always equals a fresh sort', () => {
    let seed = 11;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
    const at = (h: number) => `2026-01-0${1 + (h % 5)}T${String(h % 24).padStart(2, '0')}:00:00Z`;
    let rows = Array.from({ length: 60 }, (_, i) => row({ id: i, userId: i, channelId: i, name: `n${rand(20)}-${i}`, lastMessage: rand(4) ? last('x', undefined, at(rand(100))) : null }));
    let previous: ListRow[] = [];
    for (let round = 0; round < 200; round++) {
      const pins = round % 3 ? [] : [`dm:${rand(60)}`, `dm:${rand(60)}`];
      const i = rand(rows.length);
      rows = rows.map((r, k) => (k === i ? { ...r, lastMessage: last('y', undefined, at(rand(100))) } : r));
      if (round % 17 === 0) rows = rows.filter((_, k) => k !== rand(rows.length));
      if (round % 23 === 0) rows = [...rows, row({ id: 100 + round, userId: 100 + round, name: 'new' })];
      const cmp = compareRows(pins);
      previous = sortFromPrevious(rows, previous, cmp);
      expect(previous.map(rowKey)).toEqual([...rows].sort(cmp).map(rowKey));
    }
  });
});
