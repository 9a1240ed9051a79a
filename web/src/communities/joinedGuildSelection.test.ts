// A guild joined while the first guild list is still being read (an invite taken up right after
// sign-in) stays selected: the list read again after the join is a new read, not the older one in
// flight, which does not hold the new guild and would hand the selection back to the first guild.
// Likewise a guild's channel opened before the first list came stays open with its guild shown.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { openGuildChannel } from '../messaging/chatCounts';
import { getChat } from '../messaging/openChat';
import { setToken } from '../shell/api/requestCore';
import { deferred, jsonResponse, makeJwt, selectHost } from '../shell/api/testing';
import { loadGuilds, selectGuild } from './guildSelection';
import { getGuildState, resetGuildStateForTests } from './guildStore';

const BASE = 'https://a.example';
const room = { id: 5, name: 'Приёмная' };
const later = { id: 6, name: 'Поздний зал' };

let guildReads: Array<ReturnType<typeof deferred<Response>>> = [];

beforeEach(() => {
  resetGuildStateForTests();
  sessionStorage.clear();
  localStorage.clear();
  selectHost(BASE);
  setToken(makeJwt({ userId: 9, sid: 's', iss: BASE }));
  guildReads = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL) => {
      const path = new URL(String(input)).pathname;
      if (path === '/api/guilds') {
        const answer = deferred<Response>();
        guildReads.push(answer);
        return answer.promise;
      }
      if (path.endsWith('/channels')) return jsonResponse({ channels: [] });
      if (path.endsWith('/channel-categories')) return jsonResponse({ categories: [] });
      if (path.endsWith('/members')) return jsonResponse({ members: [] });
      return jsonResponse({});
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test('a guild joined while the first list is read stays selected once the list is read again', async () => {
  const first = loadGuilds();
  await vi.waitFor(() => expect(guildReads).toHaveLength(1));
  // The join answers first and selects its guild; the list is read again after it.
  selectGuild(later.id);
  const again = loadGuilds({ fresh: true });
  await vi.waitFor(() => expect(guildReads).toHaveLength(2));
  guildReads[0]!.resolve(jsonResponse({ guilds: [room] }));
  guildReads[1]!.resolve(jsonResponse({ guilds: [room, later] }));
  await Promise.all([first, again]);
  expect(getGuildState().guilds.map((g) => g.id)).toEqual([5, 6]);
  expect(getGuildState().selectedGuildId).toBe(later.id);
});

test("a guild's channel opened before the first list came stays open, with its guild shown", async () => {
  const first = loadGuilds();
  await vi.waitFor(() => expect(guildReads).toHaveLength(1));
  // A notification or a link opens a channel of the second guild while the list is read.
  openGuildChannel({ id: 61, guild_id: later.id, name: 'новости', type: 'text' });
  guildReads[0]!.resolve(jsonResponse({ guilds: [room, later] }));
  await first;
  expect(getGuildState().selectedGuildId).toBe(later.id);
  expect(getChat().channelId).toBe(61);
});
