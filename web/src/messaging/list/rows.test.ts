import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { readMessage, type MessageRecord } from '../records';
import { CHAT_STORE_CLEARED_EVENT, chatStoreKey, readChatRecord, resetChatStoreForTests } from '../chatStore';
import { ItemBuilder, MessageIndex, RowBuilder, buildItems, changedSpan, fnv1a, isConsecutive, type ListItem, type Row } from './rows';
import { appendMessages, notedChange, prependMessages } from '../messageArrays';
import { clearRowHeights, flushRowHeights, hashRowKey, loadMessageMeasurements, readRowHeight, rowHeightCounts, writeRowHeight } from './rowHeights';

const at = (y: number, mo: number, d: number, h: number, mi: number, s = 0) => new Date(y, mo - 1, d, h, mi, s).toISOString();
const msg = (id: number, created_at: string, extra: Record<string, unknown> = {}): MessageRecord =>
  readMessage({ id, user_id: 1, username: 'ann', content: `m${id}`, created_at, ...extra })!;
const items = (messages: MessageRecord[], opts = {}) => buildItems(messages, [], { isDirectMessagesMode: false, ...opts });
const rowsOf = (list: ListItem[]) => new RowBuilder().build(list, { compact: false });

describe('rows', () => {
  it('buckets one day by id, starts a new day and keeps temporary messages alone', () => {
    const day = [...Array.from({ length: 25 }, (_, i) => msg(16 + i, at(2026, 3, 1, 10, 0, i))), msg(41, at(2026, 3, 2, 9, 0))];
    const withTemp = [...day, msg(-5, at(2026, 3, 2, 9, 1)), msg(-6, at(2026, 3, 2, 9, 2))];
    const rows = rowsOf(items(withTemp));
    expect(rows.map((r) => [r.key.replace(/^[\d-]+\|/, ''), r.items.length])).toEqual([
      ['bucket:1:0', 16],
      ['bucket:2:0', 9],
      ['bucket:2:0', 1],
      ['temporary:-5:0', 1],
      ['temporary:-6:0', 1],
    ]);
    expect(rows[1].key).not.toBe(rows[2].key); // the same bucket on another day
  });

  it('groups one author within five minutes and splits at midnight', () => {
    const list = items([msg(1, at(2026, 3, 1, 10, 0)), msg(2, at(2026, 3, 1, 10, 4, 59)), msg(3, at(2026, 3, 1, 10, 9, 59)), msg(4, at(2026, 3, 1, 23, 58)), msg(5, at(2026, 3, 2, 0, 1))]);
    expect([1, 2, 3].map((i) => isConsecutive(list[i - 1], list[i]))).toEqual([true, false, false]);
    const rows = rowsOf(list);
    expect(rows.map((r) => r.items.length)).toEqual([4, 1]);
    const webhook = items([msg(1, at(2026, 3, 1, 10, 0)), msg(2, at(2026, 3, 1, 10, 1), { webhook_id: 4 })]);
    expect(isConsecutive(webhook[0], webhook[1])).toBe(false);
  });

  it.each([
    { mode: 'guild', opts: { botCommands: ['roll'] }, shown: false },
    { mode: 'guild while commands load', opts: { botCommandsLoading: true }, shown: false },
    { mode: 'guild, unknown command', opts: { botCommands: ['ban'] }, shown: true },
    { mode: 'direct chat', opts: { isDirectMessagesMode: true, botCommands: ['roll'] }, shown: true },
    { mode: 'from a bot', opts: { botCommands: ['roll'] }, shown: true, bot: true },
  ])('«/roll 6» in a $mode', ({ opts, shown, bot }) => {
    const list = items([msg(1, at(2026, 3, 1, 10, 0), { content: '/roll 6', is_bot: !!bot })], opts);
    expect(list.length === 1).toBe(shown);
  });

  it('orders by time with messages before notifications, and draws what a malformed record has', () => {
    const t = at(2026, 3, 1, 10, 0);
    const list = buildItems([msg(2, at(2026, 3, 1, 10, 5)), msg(1, t)], [{ id: 'n1', created_at: t }], { isDirectMessagesMode: true });
    expect(list.map((i) => (i.kind === 'message' ? i.message.id : i.notification.id))).toEqual([1, 'n1', 2]);
    const odd = readMessage({ id: 9, content: 42, files: 'nope', created_at: t })!;
    const rows = rowsOf(items([odd]));
    expect(rows).toHaveLength(1);
    expect(rows[0].estimate).toBe(37);
  });

  it('changes the signature on an edit and reuses untouched rows on append', () => {
    const base = Array.from({ length: 40 }, (_, i) => msg(100 + i, at(2026, 3, 1, 10, 0, i)));
    const builder = new RowBuilder();
    const first = builder.build(items(base), { compact: false });
    const edited = base.map((m) => (m.id === 120 ? { ...m, content: 'changed', edited_at: at(2026, 3, 1, 11, 0) } : m));
    const second = builder.build(items(edited), { compact: false });
    expect(second[0]).toBe(first[0]);
    expect(second[1].signature).not.toBe(first[1].signature);
    const appended = builder.build(items([...edited, msg(140, at(2026, 3, 1, 10, 1))]), { compact: false });
    expect(appended.slice(0, -1)).toEqual(second.slice(0, -1));
    expect(appended[0]).toBe(second[0]);
    expect(first[0].signature.slice(0, first[0].signature.indexOf(';') + 1)).toBe(`100/4/${fnv1a('m100')}/////[];`);
  });

  it('builds after appends, prepends, edits, removals and hidden commands what a fresh build gives', () => {
    // Even ids in time order with a new day every 37 messages and a few slash commands; an odd id
    // sent late into an earlier bucket of the same day makes a group come back further down.
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
    const make = (n: number, extra: Record<string, unknown> = {}) =>
      msg(2 * n, new Date(Date.UTC(2026, 2, 1) + Math.floor(n / 37) * 86_400_000 + (n % 37) * 60_000).toISOString(), { content: n % 11 === 0 ? '/roll 6' : `m${n}`, ...extra });
    let late = 0;
    let lo = 500;
    let hi = 560;
    let messages = Array.from({ length: hi - lo }, (_, i) => make(lo + i));
    const options = { isDirectMessagesMode: false, botCommands: ['roll'] };
    const itemBuilder = new ItemBuilder();
    const rowBuilder = new RowBuilder();
    const index = new MessageIndex();
    const shape = (rows: ReturnType<typeof rowsOf>) => rows.map((r) => `${r.key}=${r.items.map((i) => (i.kind === 'message' ? i.message.id : '?')).join(',')}=${r.signature}`);
    let patched = 0;
    let seen: readonly Row[] = [];
    let previous = messages;
    let keptTotal = 0;
    for (let step = 0; step < 200; step++) {
      const op = rand(6);
      // Appends and prepends say what they added (every other one: the index compares the rest).
      if (op === 0) {
        const added = Array.from({ length: 1 + rand(20) }, () => make(hi++));
        messages = step % 4 < 2 ? appendMessages(messages, added) : [...messages, ...added];
      } else if (op === 1 && lo > 1) {
        const n = Math.min(lo - 1, 1 + rand(50));
        const added = Array.from({ length: n }, (_, i) => make(lo - n + i));
        messages = step % 4 < 2 ? prependMessages(messages, added) : [...added, ...messages];
        lo -= n;
      } else if (op === 2 && messages.length) {
        const at = rand(messages.length);
        messages = messages.map((m, i) => (i === at ? { ...m, content: `edited ${step}`, edited_at: '2026-04-01T00:00:00Z' } : m));
      } else if (op === 3 && messages.length > 1) {
        const at = rand(messages.length);
        messages = messages.filter((_, i) => i !== at);
      } else if (op === 4 && messages.length) {
        const at = rand(messages.length);
        messages = messages.map((m, i) => (i === at ? { ...m, content: '/roll 2' } : m));
      } else if (op === 5 && messages.length > 20) {
        const early = messages[messages.length - 20];
        const last = messages[messages.length - 1];
        if (early.id % 2 === 0 && Date.parse(last.created_at!) % 86_400_000 < 80_000_000 && !messages.some((m) => m.id === early.id + 1))
          messages = [...messages, msg(early.id + 1, new Date(Date.parse(last.created_at!) + 1000 + late++).toISOString())];
      }
      // A change an array tells is the one a comparison finds.
      const noted = notedChange(previous, messages);
      if (noted !== undefined) expect(noted).toEqual(changedSpan(previous, messages));
      previous = messages;
      // Every other step takes the change the message index already found.
      index.update(messages);
      const list = itemBuilder.build(messages, [], options, step % 2 ? index.lastChange : undefined);
      expect([...list]).toEqual(buildItems(messages, [], options));
      if (itemBuilder.span) patched++;
      const rows = rowBuilder.build(list, { compact: false }, itemBuilder);
      expect(shape(rows)).toEqual(shape(rowsOf(buildItems(messages, [], options))));
      // The rows it says were kept are the same row objects, and so are their keys.
      const kept = rowBuilder.keptSince(seen, rows);
      for (let r = 0; r < kept; r++) expect(rows[r]).toBe(seen[r]);
      keptTotal += kept;
      seen = rows;
    }
    expect(keptTotal).toBeGreaterThan(0);
    expect(patched).toBeGreaterThan(190);
    expect(rowBuilder.current.some((r) => !r.key.endsWith(':0'))).toBe(true);
  });

  it('finds the changed span of long arrays wherever the change falls against the scan steps', () => {
    // The scans go in steps of 1,024; the changes sit on and beside the step edges of both scans.
    const base = Array.from({ length: 3000 }, (_, i) => ({ i }));
    const naive = (old: readonly object[], next: readonly object[]) => {
      let from = 0;
      while (from < Math.min(old.length, next.length) && old[from] === next[from]) from++;
      if (from === old.length && from === next.length) return null;
      let a = old.length;
      let b = next.length;
      while (a > from && b > from && old[a - 1] === next[b - 1]) {
        a--;
        b--;
      }
      return { from, oldEnd: a, newEnd: b };
    };
    const replaced = (at: number[]) => base.map((x, i) => (at.includes(i) ? { i } : x));
    const cases: Array<[string, object[]]> = [
      ['equal, a new array', [...base]],
      ...[0, 1, 1023, 1024, 1025, 2047, 2048, 2999].map((at): [string, object[]] => [`one replaced at ${at}`, replaced([at])]),
      ['two replaced, a step apart', replaced([500, 1524])],
      ['the tail step edge', replaced([3000 - 1024, 3000 - 1025])],
      ['all replaced', base.map((x) => ({ ...x }))],
      ['appended', [...base, { i: -1 }]],
      ['prepended', [{ i: -1 }, ...base]],
      ['one inserted at 1976', [...base.slice(0, 1976), { i: -1 }, ...base.slice(1976)]],
      ['1,500 removed', base.slice(700, 2200)],
      ['emptied', []],
    ];
    for (const [name, next] of cases) {
      expect([name, changedSpan(base, next)]).toEqual([name, naive(base, next)]);
      expect([name, changedSpan(next, base)]).toEqual([name, naive(next, base)]);
    }
  });

  it('tells the change of an array made by appending or prepending, and only from the array it was made from', () => {
    const a = [msg(1, at(2026, 3, 1, 10, 0)), msg(2, at(2026, 3, 1, 10, 1))];
    const appended = appendMessages(a, [msg(3, at(2026, 3, 1, 10, 2))]);
    const cases: Array<[string, readonly MessageRecord[], readonly MessageRecord[], unknown]> = [
      ['an append', a, appended, { from: 2, oldEnd: 2, newEnd: 3 }],
      ['a prepend', a, prependMessages(a, [msg(0, at(2026, 3, 1, 9, 0))]), { from: 0, oldEnd: 0, newEnd: 1 }],
      ['nothing added', a, appendMessages(a, []), null],
      ['from another array', [...a], appended, undefined],
      ['an array made otherwise', a, [...a, msg(3, at(2026, 3, 1, 10, 2))], undefined],
    ];
    for (const [name, old, next, span] of cases) expect([name, notedChange(old, next)]).toEqual([name, span]);
    expect(appended.slice(0, 2)).toEqual(a);
  });

  it('estimates text, stickers and attachments', () => {
    const t = at(2026, 3, 1, 10, 0);
    const cases: Array<[Record<string, unknown>, number]> = [
      [{ content: 'x'.repeat(130) }, 56],
      [{ content: 'x'.repeat(10_000) }, 280],
      [{ content: 'https://h.example/api/expressions/sticker/3/image' }, 172],
      [{ content: '', file_ids: [1], files: [{ id: 1, mime_type: 'image/png', file_name: 'a.png' }] }, 237],
      [{ content: '', file_ids: [1] }, 137],
    ];
    for (const [extra, estimate] of cases) expect(rowsOf(items([msg(1, t, extra)]))[0].estimate).toBe(estimate);
  });
});

describe('row heights', () => {
  beforeEach(() => {
    clearRowHeights();
    resetChatStoreForTests();
  });

  it('hashes keys with both FNV variants and rounds stored heights to half a pixel', async () => {
    expect(hashRowKey('')).toBe('2166136261:2246822519');
    writeRowHeight('k', 100.3, 'https://s', 'a');
    writeRowHeight('bad', Number.NaN, 'https://s', 'a');
    writeRowHeight('neg', -3, 'https://s', 'a');
    expect(readRowHeight('k', 'https://s', 'a')).toBe(100.3);
    await flushRowHeights();
    const record = await readChatRecord(chatStoreKey('message-measurements', 'https://s', 'v1', 'a'));
    expect(record?.data).toEqual([[hashRowKey('k'), 100.5]]);
    clearRowHeights();
    expect(readRowHeight('k', 'https://s', 'a')).toBeUndefined();
    await loadMessageMeasurements('https://s/', 'a');
    expect(readRowHeight('k', 'https://s', 'a')).toBe(100.5);
    expect(readRowHeight('k', 'https://other', 'a')).toBeUndefined();
  });

  it('keeps the newest 4,096 entries and empties both levels when the chat store is cleared', () => {
    for (let i = 0; i < 4097; i++) writeRowHeight(`k${i}`, 10 + i, 'https://s', 'a');
    expect(rowHeightCounts()).toEqual({ memory: 4096, stored: 4096 });
    expect(readRowHeight('k0', 'https://s', 'a')).toBeUndefined();
    expect(readRowHeight('k4096', 'https://s', 'a')).toBe(4106);
    window.dispatchEvent(new Event(CHAT_STORE_CLEARED_EVENT));
    expect(rowHeightCounts()).toEqual({ memory: 0, stored: 0 });
  });
});
