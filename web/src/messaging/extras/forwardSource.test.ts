import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ getMessage: vi.fn() }));
vi.mock('../../shell/api/api', () => ({ api }));
const jump = vi.hoisted(() => ({ openChannel: vi.fn(async () => undefined) }));
vi.mock('../channelJump', () => jump);

const chat = await import('../openChat');
const { openForwardedSource } = await import('./forwardSource');
const { readMessage } = await import('../records');

const forward = (forwarded: Record<string, unknown>) => readMessage({ id: 50, channel_id: 1, user_id: 2, content: '', forwarded })!;

beforeEach(() => {
  chat.resetOpenChatForTests();
  chat.updateChat({
    channelId: 1,
    guildId: 9,
    messages: [{ id: 7, channel_id: 1, user_id: 2, content: 'here', created_at: '2026-01-01T00:00:00Z' }],
    guildChannels: [{ id: 30, guild_id: 8, name: 'news' }, { id: 31, guild_id: 9, name: 'News' }],
    directs: [{ channelId: 40, userId: 3, userName: 'Bob', userAvatar: null }],
  });
  api.getMessage.mockReset();
  jump.openChannel.mockClear();
});

describe('opening a forward source', () => {
  it.each([
    ['a message in the shown list', { source_type: 'message', source_subtype: 'dm', source_id: 7 }, null, [1, 7]],
    ['a message the server places', { source_type: 'message', source_subtype: 'channel', source_id: 8 }, { message: { id: 8, channel_id: 12 } }, [12, 8]],
    ['a channel by name, the current guild first', { source_type: 'message', source_subtype: 'channel', source_id: 9, from_source_name: 'news ' }, 'fails', [31, 9]],
    ['a direct chat by its partner', { source_type: 'message', source_subtype: 'dm', source_id: 10, from_source_name: 'bob' }, 'fails', [40, 10]],
  ])('%s', async (_name, forwarded, answer, opened) => {
    if (answer === 'fails') api.getMessage.mockRejectedValue(new Error('404'));
    else api.getMessage.mockResolvedValue(answer);
    expect(await openForwardedSource(forward(forwarded))).toBe(true);
    expect(jump.openChannel.mock.calls).toEqual([opened]);
    expect(chat.getChat().error).toBe('');
  });

  it.each([
    ['no source id', { source_type: 'message', source_subtype: 'dm', source_id: 0 }],
    ['nothing by that name', { source_type: 'message', source_subtype: 'dm', source_id: 11, from_source_name: 'Nobody' }],
    ['a public that is not there', { source_type: 'public', source_id: 3, from_source_name: 'Evening News' }],
  ])('%s says it could not load', async (_name, forwarded) => {
    api.getMessage.mockRejectedValue(new Error('404'));
    expect(await openForwardedSource(forward(forwarded))).toBe(false);
    expect(jump.openChannel).not.toHaveBeenCalled();
    expect(chat.getChat().error).toBe('Не удалось загрузить');
  });
});
