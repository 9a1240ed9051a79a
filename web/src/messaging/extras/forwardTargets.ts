// The conversations the forward dialog offers, with their last activity: direct and group chats
// from the chat state, the publics the user posts in, and the text channels of every guild (the loaded ones and the rest read
// from the server). Text channels without a known time ask for their last message, six at a time.
import { api } from '../../shell/api/api';
import { dictionaryText } from '../../shell/api/deps';
import { getChat } from '../openChat';
import { publicView } from '../publicView';
import type { ForwardTarget } from './ForwardDialog';

type Json = Record<string, unknown>;
export const LAST_MESSAGE_PARALLEL = 6;

const known = (channelId: number): string | null => {
  const s = getChat();
  return s.activity[`channel:${channelId}`] ?? s.previews[String(channelId)]?.created_at ?? null;
};

/** Direct and group chats from the chat state. */
export function conversationTargets(): ForwardTarget[] {
  const s = getChat();
  const out: ForwardTarget[] = [];
  for (const d of s.directs)
    out.push({ key: `channel-${d.channelId}`, name: d.userName, subtitle: dictionaryText('guilds.directMessages'), avatar: d.userAvatar, lastActivity: known(d.channelId), kind: 'dm', value: { type: 'channel', channelId: d.channelId } });
  for (const g of s.groups)
    out.push({ key: `channel-${g.channelId}`, name: g.title, subtitle: dictionaryText('folders.ruleGroups'), avatar: g.avatar_url ?? null, lastActivity: known(g.channelId), kind: 'group', value: { type: 'channel', channelId: g.channelId } });
  return out;
}

/** The publics a forward may go to, as the publics layer lists them. */
export const publicTargets = (): ForwardTarget[] => publicView()?.forwardTargets?.() ?? [];

const list = (answer: unknown, key: string): Json[] => {
  const rows = Array.isArray(answer) ? answer : (answer as Json | null)?.[key];
  return Array.isArray(rows) ? rows.filter((r): r is Json => !!r && typeof r === 'object') : [];
};

/** Every guild's text channels; rejects when any read fails. */
export async function textChannelTargets(): Promise<ForwardTarget[]> {
  const guilds = list(await api.getGuilds(), 'guilds').filter((g) => typeof g.id === 'number');
  const perGuild = await Promise.all(
    guilds.map(async (g) => {
      const channels = list(await api.getChannels(g.id as number), 'channels');
      return channels
        .filter((c) => typeof c.id === 'number' && (c.type === 'text' || c.type === undefined))
        .map<ForwardTarget>((c) => ({
          key: `channel-${c.id}`,
          name: String(c.name ?? ''),
          subtitle: typeof g.name === 'string' && g.name ? g.name : dictionaryText('channels.textChannels'),
          avatar: null,
          lastActivity: known(c.id as number),
          kind: 'text',
          value: { type: 'channel', channelId: c.id as number },
        }));
    }),
  );
  return perGuild.flat();
}

/** Fills the missing times of text channels from their last message; `apply` gets each one. */
export async function fillLastActivity(targets: ForwardTarget[], apply: (key: string, at: string | null) => void, still: () => boolean): Promise<void> {
  const queue = targets.filter((t) => t.kind === 'text' && t.value.type === 'channel');
  const next = async (): Promise<void> => {
    const t = queue.shift();
    if (!t || !still()) return;
    if (t.value.type === 'channel') {
      try {
        const answer = (await api.getLastMessage(t.value.channelId)) as { last_message?: { created_at?: unknown } | null } | null;
        const at = answer?.last_message?.created_at;
        if (still() && typeof at === 'string') apply(t.key, at);
      } catch {
        // the channel keeps the time it had
      }
    }
    return next();
  };
  await Promise.all(Array.from({ length: LAST_MESSAGE_PARALLEL }, next));
}
