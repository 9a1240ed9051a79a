// Opening where a forwarded message came from: a public post's public by its title, or a message
// in the shown list, else in the channel the server reports for it, else in the chat named by the
// forward record (a text channel of the current guild first, or the direct chat with that
// partner). What cannot be found says so on the error line.
import { api } from '../../shell/api/api';
import { dictionaryText } from '../../shell/api/deps';
import { openChannel } from '../channelJump';
import { getChat, updateChat } from '../openChat';
import { publicView } from '../publicView';
import { readMessage, type MessageRecord } from '../records';

const same = (a: string | null | undefined, b: string | null | undefined) => !!a && !!b && a.trim().toLocaleLowerCase() === b.trim().toLocaleLowerCase();

/** The chat the record names the source by, or null. */
function chatByName(subtype: 'channel' | 'dm' | null, name: string | null): number | null {
  const s = getChat();
  if (subtype === 'channel') {
    const channels = [...s.guildChannels.filter((c) => c.guild_id === s.guildId), ...s.guildChannels];
    return channels.find((c) => same(c.name, name))?.id ?? null;
  }
  if (subtype === 'dm') return s.directs.find((d) => same(d.userName, name))?.channelId ?? null;
  return null;
}

async function channelOfMessage(id: number): Promise<number | null> {
  try {
    const answer = (await api.getMessage(id)) as { message?: unknown } | null;
    return readMessage(answer?.message ?? answer)?.channel_id ?? null;
  } catch {
    return null;
  }
}

/** Opens the source of a forwarded message; answers whether it was found. */
export async function openForwardedSource(message: MessageRecord): Promise<boolean> {
  const f = message.forwarded;
  if (!f) return false;
  const fail = () => {
    updateChat({ error: dictionaryText('errors.failedToLoad') });
    return false;
  };
  try {
    if (f.source_type === 'public') {
      const publics = publicView();
      const entry = publics?.entries().find((p) => same(p.title, f.from_source_name));
      if (!publics || !entry) return fail();
      publics.open(entry.publicId);
      return true;
    }
    const id = f.source_id;
    if (id === null || id <= 0) return fail();
    const shown = getChat();
    if (shown.channelId !== null && shown.messages.some((m) => m.id === id)) {
      await openChannel(shown.channelId, id);
      return true;
    }
    const channelId = (await channelOfMessage(id)) ?? chatByName(f.source_subtype, f.from_source_name);
    if (channelId === null) return fail();
    await openChannel(channelId, id);
    return true;
  } catch (error) {
    console.error('Failed to open forwarded source:', error);
    return fail();
  }
}
