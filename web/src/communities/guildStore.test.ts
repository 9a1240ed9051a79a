import { afterEach, beforeEach, describe, expect, onTestFinished, test, vi } from 'vitest';

const calls: string[] = [];
let refuseReorder = false;
let membersGate: Promise<void> = Promise.resolve();

let phone = false;
vi.mock('../shell/bridge/platform', async (original) => ({ ...(await original<object>()), isAndroidShell: () => phone }));

const prefetch = vi.hoisted(() => ({ prefetchGuildChats: vi.fn(async (_guildId: number) => undefined) }));
vi.mock('../messaging/prefetchChats', async (original) => ({ ...(await original<object>()), prefetchGuildChats: prefetch.prefetchGuildChats }));

const otherHosts = vi.hoisted(() => ({ openSavedHostGuild: vi.fn(async (_item: unknown) => undefined) }));
vi.mock('../shell/otherHosts', async (original) => ({ ...(await original<object>()), openSavedHostGuild: otherHosts.openSavedHostGuild }));

vi.mock('./api', () => ({
  guildApi: {
    getGuilds: vi.fn(async () => ({ guilds: [{ id: 1, name: 'a' }, { id: 2, name: 'b' }, { id: 3, name: 'c' }] })),
    getPreferences: vi.fn(async () => ({})),
    getChannels: vi.fn(async () => ({ channels: [] })),
    getChannelCategories: vi.fn(async () => ({ categories: [] })),
    getGuildMembers: vi.fn(async (guildId: number) => {
      await membersGate;
      return { members: [{ user_id: 7, permissions: guildId === 1 ? '4' : '0', roles: [] }] };
    }),
    getRoles: vi.fn(async () => ({ roles: [{ id: 1, name: 'r', color: '' }] })),
    reorderGuildChannels: vi.fn(async () => {
      calls.push('reorder');
      if (refuseReorder) throw new Error('Forbidden');
    }),
    updatePreferences: vi.fn(async () => ({})),
  },
}));

import { getChat, updateChat } from '../messaging/openChat';
import type { Channel } from './channelOrder';
import { guildApi } from './api';
import { loadGuildChannels, moveChannel, refetchGuildChannels } from './guildChannels';
import { loadGuildMembers } from './guildMembers';
import * as addresses from '../shell/api/addresses';
import * as rail from './guildRail';
import { homeRailKey, railStorageKey } from './guildRail';
import { loadGuilds, selectGuild, removeGuildLocally } from './guildSelection';
import { handleChannelSocketFrame } from './guildSocket';
import { getGuildState, registerGuildVoice, resetGuildStateForTests, updateGuildState } from './guildStore';

const ch = (id: number, category_id: number | null, position: number, type = 'text'): Channel => ({ id, guild_id: 1, name: `c${id}`, type, category_id, position });

beforeEach(() => {
  resetGuildStateForTests();
  calls.length = 0;
  refuseReorder = false;
  phone = false;
  sessionStorage.clear();
  updateChat({ userId: 7, channelId: null, error: '' });
});
afterEach(() => vi.restoreAllMocks());

describe('guild store', () => {
  test('a refused channel move rolls back, logs, and says it was not saved', async () => {
    const before = [ch(1, null, 0), ch(2, null, 1)];
    updateGuildState({ selectedGuildId: 1, channels: before, categories: [{ id: 5, name: 'k', position: 0 }] });
    refuseReorder = true;
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const moving = moveChannel(2, { group: 5, index: 0 });
    expect(getGuildState().channels.find((c) => c.id === 2)!.category_id).toBe(5);
    await moving;
    expect(getGuildState().channels).toBe(before);
    expect(log).toHaveBeenCalledWith('[ChannelList][DnD] reorderGuildChannels error', expect.any(Error));
    expect(getChat().error).toBe('Не удалось сохранить');
    refuseReorder = false;
    await moveChannel(2, { group: 5, index: 0 });
    expect(getGuildState().channels.find((c) => c.id === 2)!.category_id).toBe(5);
    expect(calls).toEqual(['reorder', 'reorder']);
  });

  test('removing the selected guild while in its voice channel leaves the call and selects the first remaining', () => {
    const leave = vi.fn();
    const stop = registerGuildVoice({ connectedVoice: () => ({ guildId: 1, channelId: 4, inCall: true }), leaveVoice: leave });
    updateGuildState({ guilds: [{ id: 1, name: 'a' }, { id: 2, name: 'b' }, { id: 3, name: 'c' }], selectedGuildId: 1, channels: [ch(4, null, 0, 'voice')] });
    removeGuildLocally(1);
    expect(leave).toHaveBeenCalledOnce();
    expect(getGuildState().guilds.map((g) => g.id)).toEqual([2, 3]);
    expect(getGuildState().selectedGuildId).toBe(2);
    stop();
    removeGuildLocally(2);
    removeGuildLocally(3);
    expect(getGuildState().selectedGuildId).toBeNull();
  });

  test('a member list that arrives after switching guilds is dropped', async () => {
    let open!: () => void;
    membersGate = new Promise((resolve) => (open = resolve));
    updateGuildState({ selectedGuildId: 1 });
    const first = loadGuildMembers(1);
    updateGuildState({ selectedGuildId: 2 });
    open();
    await first;
    expect(getGuildState().permissionsById).toEqual({});
    membersGate = Promise.resolve();
    await loadGuildMembers(2);
    expect(getGuildState().permissionsById).toEqual({ '2': '0' });
    expect(getGuildState().selectedBits).toBe(0n);
    expect(getGuildState().roles).toEqual([{ id: 1, name: 'r', color: '#99AAB5' }]);
  });

  // The server read the list before the guests joined; its answer came after their socket counts.
  test.each([
    ['a full load', (id: number) => loadGuildChannels(id)],
    ['a refetch after a rights change', (id: number) => refetchGuildChannels(id)],
  ])('%s answered after newer participant counts keeps the counts', async (_, load) => {
    const hall = { ...ch(9, null, 0, 'voice'), user_limit: 10, voice_participants: [] };
    const other = { ...ch(8, null, 1, 'voice'), voice_participants: [{ id: 5 }] };
    updateGuildState({ selectedGuildId: 1, channels: [hall, other] });
    let answer!: () => void;
    const gate = new Promise<void>((resolve) => (answer = resolve));
    vi.mocked(guildApi.getChannels).mockImplementationOnce(async () => {
      await gate;
      return { channels: [hall, { ...other, voice_participants: [{ id: 5 }, { id: 6 }] }] };
    });
    const loading = load(1);
    const guests = [1, 2, 3].map((n) => ({ id: 100 + n, username: `g${n}` }));
    handleChannelSocketFrame({ type: 'voice-participant-count', data: { guild_id: 1, channel_id: 9, participants: guests } });
    answer();
    await loading;
    const shown = getGuildState().channels;
    expect(shown.find((c) => c.id === 9)!.voice_participants!.map((p) => p.id)).toEqual([101, 102, 103]);
    expect(shown.find((c) => c.id === 9)!.voice_participant_count).toBe(3);
    expect(getGuildState().voice[1]![9]!.map((p) => p.id)).toEqual([101, 102, 103]);
    // A channel the socket said nothing about takes the server's answer.
    expect(shown.find((c) => c.id === 8)!.voice_participants!.map((p) => p.id)).toEqual([5, 6]);
    // The next load started after the counts: the server's answer is the newer one again.
    vi.mocked(guildApi.getChannels).mockImplementationOnce(async () => ({ channels: [hall, other] }));
    await load(1);
    expect(getGuildState().channels.find((c) => c.id === 9)!.voice_participants).toEqual([]);
  });

  // The owner made a channel and deleted it at once: the read the making started answers after the delete.
  test.each([
    ['a full load', (id: number) => loadGuildChannels(id)],
    ['a refetch after a change', (id: number) => refetchGuildChannels(id)],
  ])('%s read before a channel was deleted does not bring it back', async (_, load) => {
    updateGuildState({ selectedGuildId: 1, channels: [ch(7, null, 0), ch(8, null, 1)] });
    let answer!: () => void;
    const gate = new Promise<void>((resolve) => (answer = resolve));
    vi.mocked(guildApi.getChannels).mockImplementationOnce(async () => {
      await gate;
      return { channels: [ch(7, null, 0), ch(8, null, 1)] };
    });
    const loading = load(1);
    handleChannelSocketFrame({ type: 'channel:delete', data: { guild_id: 1, channel_id: 8 } });
    answer();
    await loading;
    expect(getGuildState().channels.map((c) => c.id)).toEqual([7]);
  });

  test("opening a guild prefetches its channels' messages, once per opening", () => {
    prefetch.prefetchGuildChats.mockClear();
    selectGuild(4);
    selectGuild(4);
    expect(prefetch.prefetchGuildChats.mock.calls).toEqual([[4]]);
    selectGuild(5);
    expect(prefetch.prefetchGuildChats.mock.calls).toEqual([[4], [5]]);
  });

  // The page restarts with the app on a phone, and a reload is the same page again: the first load
  // goes back to where the user was.
  test.each([
    ['off the phone the first load opens the first guild', false, 'navigate', 1],
    ['off the phone the first load of a reloaded page keeps the guild selected in this session', false, 'reload', 3],
    ['on the phone the first load keeps the guild selected in this session', true, 'navigate', 3],
  ])('%s', async (_, onPhone, navigation, opened) => {
    phone = onPhone;
    // The test context's clock has no navigation entries: this page's is given.
    Object.defineProperty(performance, 'getEntriesByType', { configurable: true, value: (kind: string) => (kind === 'navigation' ? [{ type: navigation }] : []) });
    onTestFinished(() => void delete (performance as { getEntriesByType?: unknown }).getEntriesByType);
    const selected = Object.keys(sessionStorage).length;
    expect(selected).toBe(0);
    selectGuild(3);
    const stored = Object.keys(sessionStorage);
    resetGuildStateForTests();
    await loadGuilds();
    expect(getGuildState().selectedGuildId).toBe(opened);
    // Only the phone remembers the rail entry itself.
    expect(stored.includes(`last:${railStorageKey()}`)).toBe(onPhone);
  });

  test.each([
    ['opened by itself, it opens a guild of another host first in the rail on its host', false, null, true],
    ['loaded to follow another page onto its host, it stays there with its own first guild', true, 1, false],
  ])('a page %s', async (_, followed, opened, switched) => {
    otherHosts.openSavedHostGuild.mockClear();
    const far = { host: { hostname: 'far.example', api_base_url: 'https://far.example' }, guild: { id: 9, name: 'far' } };
    const original = rail.currentRail;
    vi.spyOn(rail, 'currentRail').mockImplementation((state) => [{ id: 9, name: 'far', railKey: '["far.example",9]', foreign: far } as never, ...original(state)]);
    vi.spyOn(addresses, 'followedOtherPageOnto').mockReturnValue(followed);
    await loadGuilds();
    expect(getGuildState().selectedGuildId).toBe(opened);
    expect(otherHosts.openSavedHostGuild.mock.calls.length > 0).toBe(switched);
  });

  test('a guild selected while the list loads stays, though the stored selection still names the guild left', async () => {
    await loadGuilds();
    expect(getGuildState().selectedGuildId).toBe(1);
    const joined = { id: 4, name: 'd' };
    vi.mocked(guildApi.getGuilds).mockImplementationOnce(async () => ({ guilds: [{ id: 1, name: 'a' }, { id: 2, name: 'b' }, { id: 3, name: 'c' }, joined] }));
    selectGuild(4);
    // The open chat is still a channel of guild 1 until guild 4's channels are read, and the chat
    // view's mirror of the open chat writes guild 1 back.
    const stored = Object.keys(sessionStorage).find((k) => k.startsWith('tuvimo_selected_guild_id'))!;
    sessionStorage.setItem(stored, '1');
    await loadGuilds();
    expect(getGuildState().selectedGuildId).toBe(4);
  });

  test('on the phone, without a selection, the first load opens the rail entry it opened last', async () => {
    phone = true;
    sessionStorage.setItem(`last:${railStorageKey()}`, homeRailKey(2));
    await loadGuilds();
    expect(getGuildState().selectedGuildId).toBe(2);
  });
});
