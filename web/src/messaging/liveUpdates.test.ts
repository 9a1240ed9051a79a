import { IDBFactory, IDBKeyRange as FakeKeyRange } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentHost, resetChatStoreForTests } from './chatStore';

const api = vi.hoisted(() => ({
  getMessages: vi.fn(),
  getMessageFiles: vi.fn(),
  markChannelRead: vi.fn(),
  getUsersOnlineStatus: vi.fn(),
  getChannelUnreadCounts: vi.fn(),
  getPublicUnreadCounts: vi.fn(),
  getLastMessage: vi.fn(),
  getChannel: vi.fn(),
  getDirectMessageUsers: vi.fn(),
  deleteMessage: vi.fn(),
  updateMessage: vi.fn(),
}));
vi.mock('../shell/api/api', () => ({ api }));
const badge = vi.hoisted(() => ({ setAppIconBadge: vi.fn(async () => undefined) }));
vi.mock('../shell/signedIn/appBadge', () => badge);

const live = await import('./liveUpdates');
const chat = await import('./openChat');
const counts = await import('./chatCounts');
const cache = await import('./prefetchChats');
const sending = await import('./sending');
const { registerMessagingSeams, resetMessagingSeamsForTests } = await import('./seams');
const { onProtectedFrameCue } = await import('./protected/frameCue');

const ME = 7;
const C = 5;
const msg = (id: number, extra: Record<string, unknown> = {}) => ({ id, channel_id: C, user_id: 8, content: `m${id}`, created_at: new Date(Date.now() - 1000).toISOString(), ...extra });
const range = (from: number, to: number, extra?: Record<string, unknown>) => Array.from({ length: to - from + 1 }, (_, i) => msg(from + i, extra));
const ids = () => chat.getChat().messages.map((m) => m.id);
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

class FakeSocket {
  readyState = 1;
  sent: Record<string, unknown>[] = [];
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
}
let ws: FakeSocket;

function open(channelId = C) {
  chat.startChat({ host: currentHost(), token: 't', userId: ME, email: 'me@x.test', username: 'me' });
  ws = new FakeSocket();
  chat.setChatSocket({
    socket: ws as unknown as WebSocket,
    send: (type, fields = {}) => (ws.send(JSON.stringify({ ...fields, type })), true),
  });
  chat.updateChat({ guildChannels: [{ id: channelId, guild_id: 1, name: 'general' }, { id: 6, guild_id: 1, name: 'other' }] });
  counts.openGuildChannel({ id: channelId, guild_id: 1, name: 'general' });
}
const frame = (m: Record<string, unknown>) => live.handleMessagingFrame(m as never, ws as unknown as WebSocket);

beforeEach(() => {
  vi.useRealTimers();
  globalThis.indexedDB = new IDBFactory();
  globalThis.IDBKeyRange ??= FakeKeyRange;
  resetChatStoreForTests();
  cache.resetPrefetchCachesForTests();
  chat.resetOpenChatForTests();
  live.resetLiveUpdatesForTests();
  counts.resetChatCountsForTests();
  resetMessagingSeamsForTests();
  for (const fn of Object.values(api)) fn.mockReset();
  api.markChannelRead.mockResolvedValue(null);
  api.getUsersOnlineStatus.mockResolvedValue({ status: {} });
  api.getChannelUnreadCounts.mockResolvedValue({ counts: {} });
  api.getPublicUnreadCounts.mockResolvedValue({ counts: {} });
});
afterEach(() => vi.useRealTimers());

describe('history and live messages', () => {
  it('opens on the cached window and sends join-channel', () => {
    cache.setCachedChannelMessages(C, range(1, 3), true, 50);
    open();
    expect(ids()).toEqual([1, 2, 3]);
    expect(chat.getChat()).toMatchObject({ hasMore: true, loading: true });
    expect(ws.sent).toContainEqual({ type: 'join-channel', channel_id: C });
  });

  it.each([
    {
      name: 'a history for another channel is ignored',
      cached: range(1, 3),
      history: { channel_id: 6, data: range(10, 12).map((m) => ({ ...m, channel_id: 6 })) },
      shown: [1, 2, 3],
      hasMore: true,
      backfill: 0,
    },
    {
      name: 'a short page is the whole history: cached older messages go, hasMore false',
      cached: range(1, 30),
      history: { channel_id: C, data: range(40, 59) },
      shown: range(40, 59).map((m) => m.id),
      hasMore: false,
      backfill: 0,
    },
    {
      name: 'a full page keeps older cached messages until the back-fill removes the deleted ones',
      cached: range(900, 1100),
      history: { channel_id: C, data: range(1000, 1049) },
      older: range(900, 999).filter((m) => m.id % 10 !== 5),
      shown: range(900, 1049).filter((m) => m.id >= 1000 || m.id % 10 !== 5).map((m) => m.id),
      hasMore: true,
      backfill: 1,
    },
  ])('$name', async ({ cached, history, older, shown, hasMore, backfill }) => {
    cache.setCachedChannelMessages(C, cached, true, 50);
    open();
    api.getMessages.mockResolvedValue({ messages: older ?? [] });
    await frame({ type: 'history', ...history });
    await settle();
    expect(ids()).toEqual(shown);
    expect(chat.getChat().hasMore).toBe(hasMore);
    const pages = api.getMessages.mock.calls;
    expect(pages).toHaveLength(backfill);
    if (backfill) expect(pages[0]).toEqual([C, 100, 1000]);
    if (backfill) expect(cache.getCachedChannelMessages(C)!.messages.some((m) => m.id === 915)).toBe(false);
  });

  it('an empty history without a channel falls back to the newest 50 over REST; the marker follows the last read id', async () => {
    open();
    api.getMessages.mockResolvedValue({ messages: range(1, 5) });
    await frame({ type: 'history', data: [] });
    await settle();
    expect(api.getMessages).toHaveBeenCalledWith(C, 50);
    expect(ids()).toEqual([1, 2, 3, 4, 5]);
    await frame({ type: 'history', channel_id: C, last_read_message_id: 3, data: range(1, 5) });
    await settle();
    expect(chat.getChat().firstUnreadId).toBe(4);
    expect(api.markChannelRead).toHaveBeenCalledWith(C, null);
  });

  it('merges a repeated record, confirms the own copy keeping its reply, and drops a result after the chat changed', async () => {
    open();
    await frame({ type: 'history', channel_id: C, data: range(1, 2) });
    await settle();
    await frame({ type: 'message', data: msg(3) });
    await frame({ type: 'message', data: msg(3, { content: 'edited' }) });
    await settle();
    expect(ids()).toEqual([1, 2, 3]);
    expect(chat.getChat().messages[2]!.content).toBe('edited');

    const reply = chat.getChat().messages[0]!;
    expect(await sending.sendMessage({ text: ' hello ', files: [], reply })).toBe(true);
    const copy = chat.getChat().messages.at(-1)!;
    expect(copy).toMatchObject({ content: 'hello', reply_to_id: 1 });
    expect(copy.id).toBeLessThan(0);
    expect(ws.sent.at(-1)).toMatchObject({ type: 'message', content: 'hello', channel_id: C, reply_to_id: 1 });
    await frame({ type: 'message:create', data: { ...msg(4), user_id: ME, content: 'hello', created_at: new Date().toISOString() } });
    await settle();
    expect(ids()).toEqual([1, 2, 3, 4]);
    expect(chat.getChat().messages[3]!.reply_to).toBe(reply);
    expect(api.markChannelRead).toHaveBeenLastCalledWith(C, 4);

    // Files still loading when the user opens another channel: nothing lands there.
    let answer: (v: unknown) => void = () => {};
    api.getMessageFiles.mockReturnValue(new Promise((r) => (answer = r)));
    const pending = frame({ type: 'message', data: msg(5, { file_ids: [9] }) });
    counts.openGuildChannel({ id: 6, guild_id: 1, name: 'other' });
    answer({ files: [{ id: 9 }] });
    await pending;
    await settle();
    expect(ids()).toEqual([]);
  });

  it.each([
    ['ahead by 5 min', 5 * 60_000],
    ['behind by 5 min', -5 * 60_000],
  ])('shows an own message once when the server clock is %s', async (_name, skew) => {
    open();
    await frame({ type: 'history', channel_id: C, data: range(1, 2) });
    await settle();
    expect(await sending.sendMessage({ text: 'hello', files: [] })).toBe(true);
    expect(ids().filter((id) => id < 0)).toHaveLength(1);
    await frame({ type: 'message:create', data: { ...msg(3), user_id: ME, content: 'hello', created_at: new Date(Date.now() + skew).toISOString() } });
    await settle();
    expect(ids()).toEqual([1, 2, 3]);
  });

  it('an error line belongs to the chat it happened in', () => {
    open();
    chat.updateChat({ error: 'Не удалось сохранить' });
    counts.openGuildChannel({ id: 6, guild_id: 1, name: 'other' });
    expect(chat.getChat().error).toBe('');
  });

  it('counts messages of other chats, previews edits there, and clears read state by a safe positive id', async () => {
    open();
    await frame({ type: 'message', data: msg(20, { channel_id: 6 }) });
    await frame({ type: 'message', data: msg(21, { channel_id: 6, content: 'hi @me' }) });
    expect(chat.getChat().unread['6']).toEqual({ unread: 2, mentions: 1 });
    await frame({ type: 'message:update', data: msg(21, { channel_id: 6, content: 'changed' }) });
    expect(chat.getChat().previews['6']!.content).toBe('changed');
    // A reaction to an older message (its update frame) leaves the preview at the newest one.
    const older = new Date(Date.parse(chat.getChat().previews['6']!.created_at) - 60_000).toISOString();
    await frame({ type: 'message:update', data: msg(20, { channel_id: 6, created_at: older, reactions: [{ emoji: '👍', count: 1 }] }) });
    expect(chat.getChat().previews['6']!.content).toBe('changed');
    expect(ids()).toEqual([]);

    chat.updateChat({ unread: { '12': { unread: 1, mentions: 0 }, '6': { unread: 2, mentions: 1 } } });
    api.getChannelUnreadCounts.mockResolvedValue(null);
    for (const bad of [0, -3, 'x12']) await frame({ type: 'read_state:update', data: { channel_id: bad } });
    expect(Object.keys(chat.getChat().unread).sort()).toEqual(['12', '6']);
    await frame({ type: 'read_state:update', data: { channel_id: '12' } });
    expect(Object.keys(chat.getChat().unread)).toEqual(['6']);
    expect(api.getChannelUnreadCounts).toHaveBeenCalledTimes(4);
  });

  it("a chat's preview: the viewer's own send takes it at once; an edit of an older message or an update without a time leaves it", async () => {
    open();
    const at = (s: number) => new Date(Date.now() - 60_000 + s * 1000).toISOString();
    await frame({ type: 'history', channel_id: C, data: [msg(1, { created_at: at(1) }), msg(2, { created_at: at(2) })] });
    await settle();
    expect(await sending.sendMessage({ text: 'latest', files: [] })).toBe(true);
    expect(chat.getChat().previews[String(C)]).toMatchObject({ content: 'latest', user_id: ME });
    api.updateMessage.mockResolvedValue({ message: msg(1, { created_at: at(1), content: 'old, edited', edited_at: new Date().toISOString() }) });
    await sending.applyEdit(1, 'old, edited');
    expect(chat.getChat().messages[0]!.content).toBe('old, edited');
    expect(chat.getChat().previews[String(C)]!.content).toBe('latest');

    await frame({ type: 'message', data: msg(20, { channel_id: 6 }) });
    await frame({ type: 'message:update', data: { id: 19, channel_id: 6, content: 'older, no time', reactions: [{ emoji: '👍', count: 1 }] } });
    expect(chat.getChat().previews['6']!.content).toBe('m20');
  });

  it("previews rows by the directory's last messages, keeping a newer live one and skipping unreadable entries", () => {
    open();
    const at = (s: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, s)).toISOString();
    chat.updateChat({ previews: { '31': { content: 'live', created_at: at(50), user_id: 8 } } });
    live.applyDirectory({
      users: [
        { id: 8, channel_id: 30, last_message: { content: '75', created_at: at(10), user_id: 8, file_ids: [], message_subtype: 'call_ended' } },
        { id: 9, channel_id: 31, last_message: { content: 'older', created_at: at(20), user_id: 9 } },
        { id: 10, channel_id: 32, last_message: { content: 'no time' } },
        { id: 11, channel_id: 33, last_message: 'text' },
        { id: 12, channel_id: 34, last_message: { content: 'bad time', created_at: 'yesterday' } },
      ],
      groups: [{ channel_id: 40, title: 'G', last_message: { content: 'group', created_at: at(30), user_id: 9 } }],
    });
    const p = chat.getChat().previews;
    expect(p['30']).toMatchObject({ content: '75', message_subtype: 'call_ended' });
    expect(p['31']!.content).toBe('live');
    expect(p['40']!.content).toBe('group');
    expect(['32', '33', '34'].filter((k) => k in p)).toEqual([]);
  });

  it('of two directory reads the later one stands, whichever answers last', async () => {
    open();
    const answers: ((v: unknown) => void)[] = [];
    api.getDirectMessageUsers.mockImplementation(() => new Promise((r) => answers.push(r)));
    const older = live.reloadDirectory();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    const newer = live.reloadDirectory();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    // The later read was asked after the chat with user 9 was made; the earlier one from before.
    answers[1]!({ users: [{ id: 8, channel_id: 30 }, { id: 9, channel_id: 31 }] });
    await newer;
    answers[0]!({ users: [{ id: 8, channel_id: 30 }] });
    await older;
    expect(chat.getChat().directs.map((d) => d.channelId)).toEqual([30, 31]);
  });

  it("shows a system notification of the open channel as its row, once per id, and no other channel's", async () => {
    open();
    const note = { id: 'n1', channel_id: C, type: 'user_online', metadata: { username: 'kim' }, created_at: new Date().toISOString() };
    await frame({ type: 'notification:create', data: note });
    await frame({ type: 'notification:create', data: { ...note, content: 'again' } });
    await frame({ type: 'notification:create', data: { ...note, id: 'n2', channel_id: 6 } });
    await frame({ type: 'notification:create', data: { id: 'n3', channel_id: C, type: 'mention' } });
    expect(chat.getChat().notifications).toEqual([{ ...note, content: 'again' }]);
    counts.openGuildChannel({ id: 6, guild_id: 1, name: 'other' });
    expect(chat.getChat().notifications).toEqual([]);
  });

  it('removes an ephemeral reply after at most 15 minutes', async () => {
    vi.useFakeTimers();
    open();
    await frame({ type: 'interaction:ephemeral', data: { id: 'e1', expires_at: new Date(Date.now() + 7_200_000).toISOString() } });
    expect(chat.getChat().ephemeral).toHaveLength(1);
    vi.advanceTimersByTime(899_999);
    expect(chat.getChat().ephemeral).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(chat.getChat().ephemeral).toHaveLength(0);
  });

  it('a failing deletion or edit puts the message back as it was, in place', async () => {
    open();
    await frame({ type: 'history', channel_id: C, data: range(1, 3) });
    await settle();
    api.deleteMessage.mockRejectedValue(new Error('HTTP 500'));
    vi.useFakeTimers();
    const deleting = sending.deleteMessage(2);
    vi.advanceTimersByTime(500);
    expect(ids()).toEqual([1, 3]);
    await deleting;
    expect(ids()).toEqual([1, 2, 3]);
    expect(chat.getChat().error).toBe('Не удалось сохранить');
    vi.useRealTimers();
    api.updateMessage.mockRejectedValue(new Error('HTTP 500'));
    await expect(sending.applyEdit(2, 'new text')).rejects.toThrow();
    expect(chat.getChat().messages[1]).toMatchObject({ id: 2, content: 'm2' });
    expect(chat.getChat().messages[1]!.edited_at).toBeUndefined();
  });
});

describe('typing', () => {
  it('sends at most one start a second and one stop 3 s after the last key; the indicator follows others', async () => {
    vi.useFakeTimers();
    const sent: [string, number][] = [];
    let now = 0;
    const clock = sending.createTypingClock((type, id) => (sent.push([type, id]), true), () => C, () => now);
    for (now = 0; now <= 5000; now += 250) {
      vi.setSystemTime(now);
      clock.textChanged('typing…');
      vi.advanceTimersByTime(250);
    }
    expect(sent.filter(([t]) => t === 'typing-start')).toHaveLength(6);
    expect(sent.filter(([t]) => t === 'typing-stop')).toHaveLength(0);
    vi.advanceTimersByTime(3000);
    expect(sent.at(-1)).toEqual(['typing-stop', C]);
    clock.textChanged('   ');
    expect(sent.filter(([t]) => t === 'typing-stop')).toHaveLength(2);
    vi.useRealTimers();

    const marks: [number, boolean][] = [];
    registerMessagingSeams({ setTypingStatus: (user, typing) => void marks.push([user, typing]) });
    open();
    chat.updateChat({ directs: [{ channelId: 30, userId: 8, userName: 'Ann', userAvatar: null }] });
    await frame({ type: 'typing-start', data: { channel_id: C, user_id: 8, display_name: 'Anna' } });
    await frame({ type: 'typing-start', data: { channel_id: C, user_id: 8, display_name: 'Anna' } });
    await frame({ type: 'typing-start', data: { channel_id: 30, user_id: 8 } });
    expect(chat.getChat().typing).toEqual([{ user_id: 8, username: null, display_name: 'Anna' }]);
    expect(marks).toContainEqual([8, true]);
    await frame({ type: 'typing-stop', data: { channel_id: C, user_id: 8 } });
    expect(chat.getChat().typing).toEqual([]);
  });

  it('a "typing-stop" of another reader cues an open protected chat of that channel to read at once', async () => {
    open();
    const cued: number[] = [];
    const stops = [C, 30].map((channel) => onProtectedFrameCue(channel, () => void cued.push(channel)));
    await frame({ type: 'typing-stop', data: { channel_id: C, user_id: 8 } });
    // Its own (another device of the same account) and one for a closed chat cue nothing.
    await frame({ type: 'typing-stop', data: { channel_id: C, user_id: ME } });
    await frame({ type: 'typing-stop', data: { channel_id: 31, user_id: 8 } });
    stops.forEach((stop) => stop());
    await frame({ type: 'typing-stop', data: { channel_id: C, user_id: 8 } });
    expect(cued).toEqual([C]);
  });
});

describe('unread refresh and the badge', () => {
  it('sums visible direct chats, all groups and guilds, guilds without channel counts by the server figure', async () => {
    open();
    registerMessagingSeams({ hiddenChannelIds: () => new Set(['31']) });
    chat.updateChat({
      unread: { '6': { unread: 3, mentions: 2 } },
      directs: [
        { channelId: 30, userId: 2, userName: 'a', userAvatar: null },
        { channelId: 31, userId: 3, userName: 'b', userAvatar: null },
      ],
      groups: [{ channelId: 40, title: 'g' }],
    });
    api.getChannelUnreadCounts.mockResolvedValue({ counts: { '5': 4, '6': 1, '30': 2, '31': 5, '40': 1 }, guild_counts: { '1': 9, '2': 7 }, guild_mentions: { '2': 1 } });
    const stop = counts.followBadge(chat.subscribeChat);
    await counts.refreshUnreadCounts();
    const s = chat.getChat();
    // The open channel has no entry; mentions never rise on a refresh.
    expect(s.unread).toEqual({ '6': { unread: 1, mentions: 1 }, '30': { unread: 2, mentions: 0 }, '31': { unread: 5, mentions: 0 }, '40': { unread: 1, mentions: 0 } });
    // Guild 1 (open) sums its channels: 1; guild 2 is not loaded: 7. Directs 2 (31 hidden) + group 1.
    expect(badge.setAppIconBadge).toHaveBeenLastCalledWith(11);
    stop();
  });

  // Channel 6 had 2 unread before the refresh went out; one message each reaches 6 and the direct
  // chat 30 while it is under way. The server may have counted them or not.
  it.each([
    { name: 'an answer counted before the live messages keeps them', answer: { '6': 2 }, unread: { '6': 3, '30': 1 } },
    { name: 'an answer that has them counts them once', answer: { '6': 3, '30': 1 }, unread: { '6': 3, '30': 1 } },
    { name: 'a higher figure from the server wins', answer: { '6': 5, '30': 4 }, unread: { '6': 5, '30': 4 } },
  ])('live messages during a refresh: $name', async ({ answer, unread }) => {
    open();
    chat.updateChat({ unread: { '6': { unread: 2, mentions: 0 } }, directs: [{ channelId: 30, userId: 8, userName: 'Ann', userAvatar: null }] });
    let reply: (v: unknown) => void = () => {};
    api.getChannelUnreadCounts.mockReturnValue(new Promise((r) => (reply = r)));
    const stop = counts.followBadge(chat.subscribeChat);
    const refresh = counts.refreshUnreadCounts();
    await frame({ type: 'message', data: msg(20, { channel_id: 6 }) });
    await frame({ type: 'message', data: msg(21, { channel_id: 30 }) });
    reply({ counts: answer });
    await refresh;
    const shown = Object.fromEntries(Object.entries(chat.getChat().unread).map(([id, e]) => [id, e.unread]));
    expect(shown).toEqual(unread);
    expect(badge.setAppIconBadge).toHaveBeenLastCalledWith(unread['6'] + unread['30']);
    // Counted once: the next refresh takes the server's figures again.
    api.getChannelUnreadCounts.mockResolvedValue({ counts: { '6': 1 } });
    await counts.refreshUnreadCounts();
    expect(chat.getChat().unread).toEqual({ '6': { unread: 1, mentions: 0 } });
    stop();
  });

  it('a refresh answered before live messages came keeps their count; of two refreshes the later one wins', async () => {
    open();
    const answers: ((v: unknown) => void)[] = [];
    api.getChannelUnreadCounts.mockImplementation(() => new Promise((r) => answers.push(r)));
    // The server counted one message of channel 6 when it answered; two more came live meanwhile.
    const first = counts.refreshUnreadCounts();
    await frame({ type: 'message', data: msg(20, { channel_id: 6 }) });
    await frame({ type: 'message', data: msg(21, { channel_id: 6 }) });
    await frame({ type: 'message', data: msg(22, { channel_id: 6 }) });
    answers[0]!({ counts: { '6': 1 } });
    await first;
    expect(chat.getChat().unread['6']).toEqual({ unread: 3, mentions: 0 });

    // Nothing live meanwhile: the server's figure stands, and an older answer coming last is dropped.
    const older = counts.refreshUnreadCounts();
    const newer = counts.refreshUnreadCounts();
    answers[2]!({ counts: { '6': 2 } });
    await newer;
    answers[1]!({ counts: { '6': 3 } });
    await older;
    expect(chat.getChat().unread['6']).toEqual({ unread: 2, mentions: 0 });
  });
});

describe('sending that cannot finish', () => {
  it('takes its copy back when the upload fails or the socket closed; a stale copy is never stored', async () => {
    open();
    registerMessagingSeams({ uploadAttachment: async () => Promise.reject(new Error('Too big')) });
    expect(await sending.sendMessage({ text: 'with file', files: [new File(['x'], 'a.txt')] })).toBe(false);
    expect(ids()).toEqual([]);
    expect(chat.getChat()).toMatchObject({ error: 'Too big', uploading: false });

    const stale = { ...msg(-1), id: -(Date.now() - 31_000), user_id: ME, created_at: new Date(Date.now() - 31_000).toISOString() };
    chat.updateChat({ messages: [msg(1), stale] });
    await frame({ type: 'history', channel_id: C, data: [msg(1)] });
    await settle();
    expect(cache.getCachedChannelMessages(C)!.messages.map((m) => m.id)).toEqual([1]);
    sending.removeUnsent(stale.id);
    expect(ids()).toEqual([1]);
  });
});

describe('a refused send keeps its text', () => {
  const drafts = () => import('./composer/drafts');

  it('a text over 4,000 characters is refused before it leaves: no frame, no copy, the draft stays', async () => {
    open();
    const { draftKey, getDraft, setDraftText } = await drafts();
    const long = 'я'.repeat(4001);
    setDraftText(draftKey('channel', [C]), long);
    const finishDraft = vi.fn();
    const sentBefore = ws.sent.length;
    expect(await sending.sendMessage({ text: long, files: [], finishDraft })).toBe(false);
    expect([ws.sent.length - sentBefore, ids(), finishDraft.mock.calls.length]).toEqual([0, [], 0]);
    expect(getDraft(draftKey('channel', [C])).text).toBe(long);
    expect(chat.getChat().error).toBe(`Сообщение длиннее ${new Intl.NumberFormat('ru').format(4000)} символов: сократите его`);
    // Exactly 4,000 code points (emoji count once) still go.
    expect(await sending.sendMessage({ text: '😀'.repeat(4000), files: [] })).toBe(true);
  });

  it("the server's refusal takes the copy away and brings the text back into the composer with the reason", async () => {
    open();
    const { draftKey, getDraft, setDraftText } = await drafts();
    const key = draftKey('channel', [C]);
    setDraftText(key, 'first try');
    expect(await sending.sendMessage({ text: 'first try', files: [], finishDraft: () => setDraftText(key, '') })).toBe(true);
    expect(getDraft(key).text).toBe('');
    expect(ids().filter((id) => id < 0)).toHaveLength(1);
    await frame({ type: 'error', data: { for: 'message', message: 'You cannot send messages in this channel' } });
    expect(ids()).toEqual([]);
    expect(getDraft(key).text).toBe('first try');
    expect(chat.getChat().error).toBe('Не удалось отправить: You cannot send messages in this channel');
    // A refusal of another frame kind leaves sending alone; a refused forward (no copy) still says so.
    chat.updateChat({ error: '' });
    await frame({ type: 'error', data: { for: 'typing-start', message: 'nope' } });
    expect(chat.getChat().error).toBe('');
    await frame({ type: 'error', data: { for: 'message', message: 'channel is read-only' } });
    expect(chat.getChat().error).toBe('Не удалось отправить: channel is read-only');
  });
});
