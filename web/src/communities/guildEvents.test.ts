import { describe, expect, test } from 'vitest';
import type { Channel } from './channelOrder';
import { handleChannelFrame, handleGuildFrame, removalMessage, type EventContext, type EventState } from './guildEvents';

function fake(over: Partial<EventState> = {}, opts: { openChannelId?: number | null; voice?: { channelId: number; inCall: boolean } | null } = {}) {
  let state: EventState = {
    guilds: [
      { id: 1, name: 'One', default_chat_background: { type: 'none' } },
      { id: 2, name: 'Two' },
    ],
    selectedGuildId: 1,
    channels: [],
    categories: [],
    permissionsById: { '1': '8', '2': '8' },
    timeouts: {},
    counters: { channelRights: 0, roles: 0, bans: 0 },
    rolesChanged: null,
    voice: {},
    streamPreviews: {},
    ...over,
  };
  const calls: unknown[][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
    };
  const ctx: EventContext = {
    state: () => state,
    update: (patch) => {
      state = { ...state, ...patch };
    },
    userId: () => 7,
    dmMode: () => false,
    openChannelId: () => opts.openChannelId ?? null,
    connectedVoice: () => opts.voice ?? null,
    selectGuild: record('selectGuild'),
    removeGuildLocally: record('removeGuildLocally'),
    loadGuildMembers: record('loadGuildMembers'),
    refetchGuildChannels: record('refetchGuildChannels'),
    reloadGuildChannels: record('reloadGuildChannels'),
    handleChannelGone: record('handleChannelGone'),
    accessDenied: record('accessDenied'),
    updateOpenChannel: record('updateOpenChannel'),
    rememberGuildSettings: record('rememberGuildSettings'),
    rememberChannelSettings: record('rememberChannelSettings'),
    applyGuildBackground: record('applyGuildBackground'),
    removalNotice: record('removalNotice'),
    audit: record('audit'),
    voiceEvent: record('voiceEvent'),
  };
  return { ctx, calls, get state() { return state; } };
}

const names = (calls: unknown[][]) => calls.map((c) => c[0]);

describe('guild events', () => {
  test('frames without data are ignored', () => {
    for (const type of ['guild:create', 'guild:delete', 'guild:leave', 'guild:ban', 'guild:role:update', 'channel:delete', 'channel:move']) {
      const f = fake();
      handleGuildFrame(f.ctx, { type });
      handleChannelFrame(f.ctx, { type, data: null });
      expect(f.calls).toEqual([]);
      expect(f.state.counters.channelRights).toBe(0);
    }
  });

  test('guild:create adds once; with nothing selected it selects', () => {
    const f = fake({ selectedGuildId: null });
    handleGuildFrame(f.ctx, { type: 'guild:create', data: { guild: { id: 1, name: 'dup' } } });
    expect(f.state.guilds).toHaveLength(2);
    handleGuildFrame(f.ctx, { type: 'guild:create', data: { guild: { id: 3, name: 'Three' } } });
    expect(f.state.guilds.map((g) => g.id)).toEqual([1, 2, 3]);
    expect(f.calls).toEqual([['selectGuild', 3]]);
  });

  test.each([
    ['another member leaving changes nothing', { guild_id: 1, user_id: 8 }, []],
    ['no user id removes the guild silently', { guild_id: 1 }, [['removeGuildLocally', 1]]],
    ['a kick shows the notice first', { guild_id: 1, user_id: 7, reason: 'kick' }, [['removalNotice', 'kick', 'One', null], ['removeGuildLocally', 1]]],
    ['another reason is silent', { guild_id: 1, user_id: 7, reason: 'left' }, [['removeGuildLocally', 1]]],
  ])('guild:leave: %s', (_name, data, expected) => {
    const f = fake();
    handleGuildFrame(f.ctx, { type: 'guild:leave', data });
    expect(f.calls).toEqual(expected);
  });

  test('guild:ban names the guild as it was before removal, with the reason', () => {
    const f = fake();
    handleGuildFrame(f.ctx, { type: 'guild:ban', data: { guild_id: 2, reason: 'spam' } });
    expect(f.calls).toEqual([
      ['removalNotice', 'ban', 'Two', 'spam'],
      ['removeGuildLocally', 2],
    ]);
    expect(removalMessage('Two', '  ', (r) => `Причина: ${r}`)).toBe('Two');
    expect(removalMessage('Two', ' spam ', (r) => `Причина: ${r}`)).toBe('Two • Причина: spam');
  });

  test('guild:update keeps the background without settings, takes it (or null) with them', () => {
    const f = fake();
    handleGuildFrame(f.ctx, { type: 'guild:update', data: { guild: { id: 1, name: 'Renamed' } } });
    expect(f.state.guilds[0]).toMatchObject({ name: 'Renamed', default_chat_background: { type: 'none' } });
    expect(f.state.counters.channelRights).toBe(1);
    handleGuildFrame(f.ctx, { type: 'guild:update', data: { guild: { id: 1 }, settings: {} } });
    expect(f.state.guilds[0]!.default_chat_background).toBeNull();
    expect(names(f.calls)).toEqual(['rememberGuildSettings', 'applyGuildBackground']);
  });

  test('role events drop the cached rights and reload only the selected guild', () => {
    const f = fake();
    handleGuildFrame(f.ctx, { type: 'guild:member:role:assign', data: { guild_id: 1, user_id: 9 } });
    expect(f.state.permissionsById).toEqual({ '2': '8' });
    expect(f.state.counters).toMatchObject({ channelRights: 1, roles: 1 });
    expect(f.state.rolesChanged).toEqual({ userId: 9, guildId: 1 });
    expect(f.calls).toEqual([
      ['loadGuildMembers', 1],
      ['refetchGuildChannels', 1],
    ]);
    handleGuildFrame(f.ctx, { type: 'guild:role:delete', data: { guild_id: 2 } });
    expect(f.state.permissionsById).toEqual({});
    expect(f.calls).toHaveLength(2);
  });

  test('a timeout whose expiry is not a text leaves the map, but rights are still re-read', () => {
    const f = fake();
    handleGuildFrame(f.ctx, { type: 'guild:member:timeout', data: { user_id: 9, expires_at: 5 } });
    expect(f.state.timeouts).toEqual({});
    handleGuildFrame(f.ctx, { type: 'guild:member:timeout', data: { user_id: 9, expires_at: '2030-01-01T00:00:00Z' } });
    expect(f.state.timeouts).toEqual({ '9': '2030-01-01T00:00:00Z' });
    handleGuildFrame(f.ctx, { type: 'guild:member:timeout:lift', data: { user_id: 9 } });
    expect(f.state.timeouts).toEqual({});
    expect(f.state.counters.channelRights).toBe(3);
  });

  test.each([
    ['another guild', 2, {}, { '9': 'earlier' }],
    ['the selected guild', 1, { '9': '2030-01-01T00:00:00Z' }, {}],
    ['no guild named', undefined, { '9': '2030-01-01T00:00:00Z' }, {}],
  ])("a timeout and its lift in %s: the selected guild's rows follow only their own", (_case, guild, afterTimeout, afterLift) => {
    const f = fake();
    handleGuildFrame(f.ctx, { type: 'guild:member:timeout', data: { guild_id: guild, user_id: 9, expires_at: '2030-01-01T00:00:00Z' } });
    expect(f.state.timeouts).toEqual(afterTimeout);
    f.ctx.update({ timeouts: { '9': 'earlier' } });
    handleGuildFrame(f.ctx, { type: 'guild:member:timeout:lift', data: { guild_id: guild, user_id: 9 } });
    expect(f.state.timeouts).toEqual(afterLift);
  });
});

const ch = (id: number, category_id: number | null, position: number, type = 'text'): Channel => ({ id, guild_id: 1, name: `c${id}`, type, category_id, position });

describe('channel events', () => {
  test('create adds to the selected guild once and re-reads; other guilds are ignored', () => {
    const f = fake({ channels: [ch(1, null, 0)] });
    handleChannelFrame(f.ctx, { type: 'channel:create', data: { channel: { ...ch(2, null, 1), guild_id: 2 } } });
    handleChannelFrame(f.ctx, { type: 'channel:create', data: { channel: ch(2, null, 1) } });
    handleChannelFrame(f.ctx, { type: 'channel:create', data: { channel: ch(2, null, 1) } });
    expect(f.state.channels.map((c) => c.id)).toEqual([1, 2]);
    expect(f.calls).toEqual([
      ['reloadGuildChannels', 1],
      ['reloadGuildChannels', 1],
    ]);
  });

  test('move: categories only when listed, channels re-sorted', () => {
    const f = fake({ channels: [ch(1, null, 0), ch(2, null, 1)], categories: [{ id: 5, name: 'k', position: 0 }] });
    handleChannelFrame(f.ctx, { type: 'channel:move', data: { guild_id: 1, categories: [], channels: [{ id: 2, position: 0, category_id: 5 }, { id: 1, position: 3, category_id: null }] } });
    expect(f.state.categories).toEqual([{ id: 5, name: 'k', position: 0 }]);
    expect(f.state.channels.map((c) => [c.id, c.category_id])).toEqual([
      [2, 5],
      [1, null],
    ]);
    handleChannelFrame(f.ctx, { type: 'channel:move', data: { guild_id: 1, categories: [{ id: 6, position: 1 }, { id: 5, position: 0, name: 'x' }] } });
    expect(f.state.categories).toEqual([
      { id: 5, name: 'x', position: 0 },
      { id: 6, name: '', position: 1 },
    ]);
  });

  test('delete runs the deleted-channel rule; access-denied only for the open channel', () => {
    const f = fake({ channels: [ch(1, null, 0), ch(2, null, 1)] }, { openChannelId: 2 });
    handleChannelFrame(f.ctx, { type: 'channel:delete', data: { guild_id: 1, channel_id: 2 } });
    expect(f.calls).toEqual([['handleChannelGone', [ch(1, null, 0)], 2]]);
    handleChannelFrame(f.ctx, { type: 'channel:access-denied', channel_id: 3 });
    handleChannelFrame(f.ctx, { type: 'channel:access-denied', channel_id: 2 });
    expect(f.calls.slice(1)).toEqual([['accessDenied', 2]]);
  });

  test('voice counts leave out the user sitting in another channel, keep previews of streamers', () => {
    const f = fake({ channels: [ch(4, null, 0, 'voice')], streamPreviews: { '4': { '8': 'data:image/webp;base64,old' } } }, { voice: { channelId: 9, inCall: true } });
    handleChannelFrame(f.ctx, {
      type: 'voice-participant-count',
      data: { guild_id: 1, channel_id: 4, participants: [{ id: 7, username: 'me' }, { id: 8, username: 'b', streaming: true }, { id: 9, username: 'c' }] },
    });
    expect(f.state.channels[0]!.voice_participant_count).toBe(2);
    expect(f.state.voice['1']!['4']!.map((p) => p.id)).toEqual([8, 9]);
    expect(f.state.streamPreviews['4']).toEqual({ '8': 'data:image/webp;base64,old' });
    const jpeg = 'data:image/jpeg;base64,AAAA';
    handleChannelFrame(f.ctx, { type: 'voice-stream-preview', channel_id: 4, user_id: 8, image: jpeg });
    expect(f.state.streamPreviews['4']).toEqual({ '8': jpeg });
    // A peer's address would make every viewer fetch it; an oversized or other picture is dropped too.
    for (const image of ['https://evil.example/x.jpg', 'data:image/svg+xml;base64,AAAA', `data:image/png;base64,${'A'.repeat(100_000)}`]) {
      handleChannelFrame(f.ctx, { type: 'voice-stream-preview', channel_id: 4, user_id: 8, image });
    }
    expect(f.state.streamPreviews['4']).toEqual({ '8': jpeg });
  });
});
