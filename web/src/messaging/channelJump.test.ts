import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  getMessages: vi.fn(),
  getChannel: vi.fn(),
  getDirectMessageUsers: vi.fn(),
  markChannelRead: vi.fn(async () => ({})),
  getChannelUnreadCounts: vi.fn(async () => ({})),
  getPublicUnreadCounts: vi.fn(async () => ({})),
}));
vi.mock('../shell/api/api', () => ({ api }));

const chat = await import('./openChat');
const jump = await import('./channelJump');

const C = 9;
const msg = (id: number) => ({ id, channel_id: C, user_id: 2, content: `m${id}`, created_at: new Date(1_700_000_000_000 + id * 1000).toISOString() });
const range = (from: number, to: number) => Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => msg(from + i));
/** A channel of messages 1..n on the "server": pages below `before`, newest first cut to `limit`. */
function serve(n: number) {
  api.getMessages.mockImplementation(async (_c: number, limit: number, before?: number) => {
    const top = Math.min(n, (before ?? n + 1) - 1);
    return { messages: range(Math.max(1, top - limit + 1), top) };
  });
}

function openWith(messages: ReturnType<typeof msg>[], hasMore = true) {
  chat.startChat({ host: 'h', token: 't', userId: 1, email: '' });
  chat.updateChat({ guildChannels: [{ id: C, guild_id: 3, name: 'general' }] });
  chat.updateChat({ channelId: C, guildId: 3, messages: messages as never, hasMore, loading: false });
}

beforeEach(() => {
  vi.clearAllMocks();
  chat.resetOpenChatForTests();
  jump.resetChannelJumpForTests();
});

describe('jumping to a message', () => {
  it('pages back 100 at a time until the target is loaded, then merges in time order', async () => {
    serve(400);
    openWith(range(351, 400));
    chat.updateChat({ targetMessageId: 40 });
    await jump.runPendingJump();
    expect(api.getMessages.mock.calls.map((c) => [c[1], c[2]])).toEqual([
      [100, 351],
      [100, 251],
      [100, 151],
      [100, 51],
    ]);
    const s = chat.getChat();
    expect(s.messages.map((m) => m.id)).toEqual(range(1, 400).map((m) => m.id));
    expect(s.targetMessageId).toBe(40);
    // The last page held 50: nothing is left below.
    expect(s.hasMore).toBe(false);
  });

  it.each([
    ['above every loaded id', 500],
    ['already loaded', 360],
  ])('asks nothing for a target %s', async (_name, target) => {
    serve(400);
    openWith(range(351, 400));
    chat.updateChat({ targetMessageId: target });
    await jump.runPendingJump();
    expect(api.getMessages).not.toHaveBeenCalled();
    expect(chat.getChat().targetMessageId).toBe(target === 500 ? null : target);
  });

  it('drops a target the history does not hold, and one whose channel changed meanwhile', async () => {
    api.getMessages.mockResolvedValueOnce({ messages: range(1, 30).filter((m) => m.id !== 20) });
    openWith(range(31, 80));
    chat.updateChat({ targetMessageId: 20 });
    await jump.runPendingJump();
    expect(chat.getChat().targetMessageId).toBeNull();
    expect(chat.getChat().messages).toHaveLength(50);

    let release: (v: unknown) => void = () => {};
    api.getMessages.mockReturnValueOnce(new Promise((r) => (release = r)));
    openWith(range(31, 80));
    chat.updateChat({ targetMessageId: 5 });
    const running = jump.runPendingJump();
    chat.updateChat({ channelId: 77 });
    release({ messages: range(1, 30) });
    await running;
    expect(chat.getChat().messages).toHaveLength(50);
  });

  it('runs again when the chat changed under a jump, as when the first page lands meanwhile', async () => {
    serve(400);
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    api.getMessages.mockImplementationOnce(async (_c: number, limit: number, before?: number) => {
      await gate;
      const top = (before ?? 401) - 1;
      return { messages: range(top - limit + 1, top) };
    });
    openWith(range(351, 400));
    chat.updateChat({ targetMessageId: 40 });
    const running = jump.runPendingJump();
    // The channel is read anew under the jump: its pages no longer apply, the view asks again.
    chat.nextGeneration();
    void jump.runPendingJump();
    release();
    await running;
    await vi.waitFor(() => expect(chat.getChat().messages.some((m) => m.id === 40)).toBe(true));
    expect(chat.getChat().targetMessageId).toBe(40);
  });

  it('keeps deleted messages out and shows the failed-load text on an error', async () => {
    api.getMessages.mockResolvedValueOnce({ messages: [...range(1, 9), { ...msg(10), is_deleted: true }] });
    openWith(range(11, 20));
    chat.updateChat({ targetMessageId: 5 });
    await jump.runPendingJump();
    expect(chat.getChat().messages.some((m) => m.id === 10)).toBe(false);
    api.getMessages.mockRejectedValueOnce(new Error('down'));
    openWith(range(11, 20));
    chat.updateChat({ targetMessageId: 5 });
    await jump.runPendingJump();
    expect(chat.getChat().targetMessageId).toBeNull();
    expect(chat.getChat().error).not.toBe('');
  });
});

describe('openChannel', () => {
  it('only sets the target when the channel is already open', async () => {
    openWith(range(1, 10));
    const generation = chat.getChat().generation;
    await jump.openChannel(C, 4);
    expect(chat.getChat()).toMatchObject({ channelId: C, targetMessageId: 4, generation });
  });

  it('asks the server about unknown channels: a guild id opens server mode, none a direct chat with its partner', async () => {
    openWith([]);
    api.getChannel.mockResolvedValueOnce({ channel: { id: 50, guild_id: 8, name: 'news' } });
    await jump.openChannel(50, 0);
    expect(chat.getChat()).toMatchObject({ channelId: 50, guildId: 8, targetMessageId: null });

    api.getChannel.mockResolvedValueOnce({ id: 60, guild_id: null });
    api.getDirectMessageUsers.mockResolvedValueOnce({ users: [{ id: 4, username: 'ann', channel_id: 60 }] });
    await jump.openChannel(60, 12);
    expect(chat.getChat()).toMatchObject({ channelId: 60, guildId: null, partnerId: 4, targetMessageId: 12 });
    expect(chat.getChat().directs.some((d) => d.channelId === 60 && d.userName === 'ann')).toBe(true);

    api.getChannel.mockRejectedValueOnce(new Error('404'));
    await jump.openChannel(70);
    expect(chat.getChat().channelId).toBe(60);
  });

  // The server's answer for an unknown channel arrives after the user chose something else.
  it.each([
    ['a guild or the direct messages chosen meanwhile', () => jump.supersedePendingOpens(), C],
    ['a later open of another unknown channel', () => void jump.openChannel(51), 51],
  ])('an open still under way gives way to %s', async (_name, choose, shown) => {
    openWith([]);
    const answers = new Map<number, (v: unknown) => void>();
    api.getChannel.mockImplementation((id: number) => new Promise((resolve) => answers.set(id, resolve)));
    const first = jump.openChannel(50);
    choose();
    // The earlier question is answered first.
    answers.get(50)?.({ channel: { id: 50, guild_id: 8, name: 'news' } });
    await first;
    answers.get(51)?.({ channel: { id: 51, guild_id: 8, name: 'later' } });
    await vi.waitFor(() => expect(chat.getChat().channelId).toBe(shown));
  });
});
