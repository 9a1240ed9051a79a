// A channel outside the loaded lists: its guild (null for a direct or group chat) and its name,
// read once from the server and kept for the session. Live messages and notifications of the
// same channel share one request however many ask at once.
import { api } from '../shell/api/api';
import { getChat, updateChat } from './openChat';

export interface ChannelFacts {
  guildId: number | null;
  name: string | null;
}

const known = new Map<string, ChannelFacts>();
const asking = new Map<string, Promise<ChannelFacts | null>>();
const keyOf = (channelId: number) => `${getChat().host}|${channelId}`;

const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** What the session learnt of a channel so far, or undefined. */
export function knownChannel(channelId: number): ChannelFacts | undefined {
  return known.get(keyOf(channelId));
}

/** Reads the channel once; a failed read answers null and is tried again by the next caller. */
export function lookUpChannel(channelId: number): Promise<ChannelFacts | null> {
  const key = keyOf(channelId);
  const have = known.get(key);
  if (have) return Promise.resolve(have);
  const running = asking.get(key);
  if (running) return running;
  const host = getChat().host;
  const read = api
    .getChannel(channelId)
    .then((answer) => {
      const channel = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
      const facts: ChannelFacts = { guildId: isId(channel.guild_id) ? channel.guild_id : null, name: typeof channel.name === 'string' && channel.name ? channel.name : null };
      // An answer for a host the view has left since is not this session's.
      if (getChat().host !== host) return null;
      known.set(key, facts);
      updateChat((s) => ({ channelGuild: { ...s.channelGuild, [String(channelId)]: facts.guildId } }));
      return facts;
    })
    .catch(() => null)
    .finally(() => asking.delete(key));
  asking.set(key, read);
  return read;
}

export function forgetChannelLookupsForTests(): void {
  known.clear();
  asking.clear();
}
