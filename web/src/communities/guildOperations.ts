// What the rail and the guild menu do to a guild on the server: create, change, delete, leave.
import { isRecord } from '../shell/core/isRecord';
import { updateChat } from '../messaging/openChat';
import { guildApi } from './api';
import type { GuildRecord } from './guildEvents';
import { removeGuildLocally, selectGuild } from './guildSelection';
import { errorMessage, type Json } from './guildSession';
import { getGuildState, updateGuildState } from './guildStore';

export async function createGuild(fields: { name: string; slug?: string | null; searchable?: boolean; language?: string }): Promise<GuildRecord | null> {
  try {
    const answer = await guildApi.createGuild<Json>(fields);
    const guild = (isRecord(answer?.guild) ? answer.guild : answer) as GuildRecord;
    if (!getGuildState().guilds.some((g) => g.id === guild.id)) updateGuildState({ guilds: [...getGuildState().guilds, guild] });
    selectGuild(guild.id);
    return guild;
  } catch (e) {
    updateChat({ error: errorMessage(e, 'errors.failedToCreateGuild') });
    return null;
  }
}

export async function updateGuild(guildId: number, changes: Json): Promise<GuildRecord> {
  const answer = await guildApi.updateGuild<Json>(guildId, changes);
  const updated = isRecord(answer?.guild) ? answer.guild : {};
  updateGuildState({ guilds: getGuildState().guilds.map((g) => (g.id === guildId ? { ...g, ...updated } : g)) });
  return getGuildState().guilds.find((g) => g.id === guildId)!;
}

/** The guild deleted or left on the server, then taken off the rail; a refusal is shown as the chat's error. */
async function goneOnServer(guildId: number, step: (guildId: number) => Promise<unknown>): Promise<void> {
  try {
    await step(guildId);
    removeGuildLocally(guildId);
  } catch (e) {
    updateChat({ error: errorMessage(e, 'errors.failedToLoad') });
  }
}

export const deleteGuild = (guildId: number): Promise<void> => goneOnServer(guildId, (id) => guildApi.deleteGuild(id));
export const leaveGuild = (guildId: number): Promise<void> => goneOnServer(guildId, (id) => guildApi.leaveGuild(id));
