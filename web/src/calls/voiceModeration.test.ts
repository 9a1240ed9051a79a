import { beforeEach, describe, expect, it, vi } from 'vitest';

const toasts: { title: string; message?: string }[] = [];
vi.mock('../shell/signedIn/useNotificationCenter', () => ({ showAppToast: (t: { title: string; message?: string }) => toasts.push(t) }));
const reads: { resolve: (v: unknown) => void; guildId: number }[] = [];
vi.mock('./callApi', () => ({
  callApi: {
    getVoiceModeration: (guildId: number) => new Promise((resolve) => reads.push({ resolve, guildId })),
    moderateVoice: vi.fn(async () => {
      throw new Error('');
    }),
  },
}));

const { VoiceModerationStore, applyStates, fillModerationFor, handleModerationMessage, moderate, parseModerationEvent, resetModeration, voiceModeration } = await import('./voiceModeration');

beforeEach(() => {
  toasts.length = 0;
  reads.length = 0;
  resetModeration();
});

describe('the moderation action event', () => {
  it.each([
    ['a full mute', { action: 'server-mute', guild_id: '7', channel_id: 3, muted: true, by_username: 'mod' }, { action: 'server-mute', guildId: 7, channelId: 3, muted: true, deafened: false, byUsername: 'mod' }],
    ['no channel, flags not exactly true', { action: 'server-deafen', guild_id: 7, channel_id: null, muted: 'true', deafened: 1, by_username: '' }, { action: 'server-deafen', guildId: 7, channelId: null, muted: false, deafened: false, byUsername: null }],
    ['an unreadable channel', { action: 'move', guild_id: 7, channel_id: 'x' }, { action: 'move', guildId: 7, channelId: null, muted: false, deafened: false, byUsername: null }],
    ['an unknown action', { action: 'kick', guild_id: 7 }, null],
    ['a guild of 0', { action: 'disconnect', guild_id: 0 }, null],
    ['no guild', { action: 'disconnect' }, null],
    ['a list', [{ action: 'disconnect', guild_id: 1 }], null],
    ['a text', 'disconnect', null],
    ['nothing', null, null],
  ])('%s', (_name, raw, expected) => {
    expect(parseModerationEvent(raw)).toEqual(expected);
  });
});

describe('the store', () => {
  it('tells its listeners only when the locks or the own lock change', () => {
    const store = new VoiceModerationStore();
    const told = vi.fn();
    store.subscribe(told);
    store.replace([{ user_id: 5, muted: true, deafened: false }, { user_id: 6, muted: false, deafened: false }]);
    expect(told).toHaveBeenCalledTimes(1);
    const locks = store.locksByUser();
    expect(locks).toEqual({ 5: { muted: true, deafened: false } });
    // The same broadcast again, in another order and with unlocked entries: nobody is told.
    store.replace([{ user_id: 6, muted: false }, { user_id: '5', muted: true }]);
    expect(told).toHaveBeenCalledTimes(1);
    expect(store.locksByUser()).toBe(locks);
    store.setOwnLock({ muted: false });
    expect(told).toHaveBeenCalledTimes(1);
    store.setOwnLock({ deafened: true });
    store.reset();
    store.reset();
    expect(told).toHaveBeenCalledTimes(3);
    expect(store.own).toEqual({ muted: false, deafened: false });
  });

  it('drops a read that answers after the guild changed', async () => {
    void fillModerationFor(1, 9);
    void fillModerationFor(2, 9);
    reads[1]!.resolve({ states: [{ user_id: 9, muted: true }] });
    reads[0]!.resolve({ states: [{ user_id: 4, deafened: true }] });
    await new Promise((r) => setTimeout(r, 0));
    expect(voiceModeration.locksByUser()).toEqual({ 9: { muted: true, deafened: false } });
    expect(voiceModeration.own).toEqual({ muted: true, deafened: false });
  });

  it('a refused request shows the moderation toast and changes nothing', async () => {
    applyStates([{ user_id: 5, muted: true }], 9);
    await moderate(1, 5, 'server-mute', { muted: false });
    expect(toasts).toEqual([expect.objectContaining({ title: 'Модерация', message: 'Не удалось выполнить действие модерации' })]);
    expect(voiceModeration.muted.has(5)).toBe(true);
  });
});

describe('being the target', () => {
  const deps = (connected: number | null) => ({
    ownId: () => 9,
    connectedChannelId: () => connected,
    disconnect: vi.fn(),
    findVoiceChannel: vi.fn(async (id: number) => (id === 4 ? { id: 4, name: 'Лобби' } : null)),
    switchTo: vi.fn(),
  });

  it('a server mute for the connected channel locks and toasts; for another channel it does nothing', async () => {
    const d = deps(3);
    await handleModerationMessage('voice:moderation', { action: 'server-mute', guild_id: 1, channel_id: 8, muted: true, by_username: 'mod' }, d);
    expect(voiceModeration.own).toEqual({ muted: false, deafened: false });
    expect(toasts).toEqual([]);
    await handleModerationMessage('voice:moderation', { action: 'server-mute', guild_id: 1, channel_id: 3, muted: true, by_username: 'mod' }, d);
    expect(voiceModeration.own).toEqual({ muted: true, deafened: false });
    await handleModerationMessage('voice:moderation', { action: 'server-mute', guild_id: 1, channel_id: 3, muted: false }, d);
    expect(toasts.map((t) => [t.title, t.message])).toEqual([
      ['Модератор выключил вам микрофон', 'mod'],
      ['Модератор вернул вам микрофон', ''],
    ]);
  });

  it('a move is followed only while this page is in voice, and only to a voice channel', async () => {
    const away = deps(null);
    await handleModerationMessage('voice:moderation', { action: 'move', guild_id: 1, channel_id: 4 }, away);
    expect(away.switchTo).not.toHaveBeenCalled();
    const here = deps(3);
    await handleModerationMessage('voice:moderation', { action: 'move', guild_id: 1, channel_id: 5 }, here);
    expect(here.switchTo).not.toHaveBeenCalled();
    await handleModerationMessage('voice:moderation', { action: 'move', guild_id: 1, channel_id: 4 }, here);
    expect(here.switchTo).toHaveBeenCalledWith({ id: 4, name: 'Лобби' });
    expect(toasts.map((t) => [t.title, t.message])).toEqual([['Вас переместили в канал', 'Лобби']]);
  });

  it('a disconnect leaves; a broadcast replaces the locks; malformed data is ignored', async () => {
    const d = deps(3);
    await handleModerationMessage('voice:moderation', { action: 'disconnect', guild_id: 1, by_username: 'mod' }, d);
    expect(d.disconnect).toHaveBeenCalledTimes(1);
    expect(toasts[0]).toMatchObject({ title: 'Модератор отключил вас от голосового канала', message: 'mod' });
    await handleModerationMessage('guild:voice:moderation', { guild_id: 1, states: [{ user_id: 9, deafened: true }] }, d);
    expect(voiceModeration.own).toEqual({ muted: false, deafened: true });
    await handleModerationMessage('voice:moderation', { action: 'disconnect' }, d);
    await handleModerationMessage('guild:voice:moderation', { states: 'none' }, d);
    expect(d.disconnect).toHaveBeenCalledTimes(1);
    expect(voiceModeration.own.deafened).toBe(true);
  });
});
