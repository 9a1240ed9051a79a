// The channel list's operations of the main view: creating (inside a category: create, then
// move), duplicating, editing and deleting channels, and creating, renaming, duplicating and
// deleting categories. Each answer is merged into the guild store once; refusals are thrown
// with the text to show.
import { dictionaryText } from '../../shell/api/deps';
import { errorText } from '../../shell/api/requestCore';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { guildApi } from '../api';
import type { Category, Channel } from '../channelOrder';
import { removeChannelLocally, selectTextChannel, upsertChannel } from '../guildChannels';
import { getGuildState, guildVoice, updateGuildState } from '../guildStore';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;

/** A failure as the text to show: the server's message, else the fallback. */
export function failure(e: unknown, fallback: DictionaryKey): Error {
  const text = e === null || e === undefined ? '' : errorText(e);
  return new Error(text.trim() ? text : dictionaryText(fallback));
}

const channelOf = (answer: unknown): Channel | null => {
  const c = isRecord(answer) && isRecord(answer.channel) ? answer.channel : answer;
  return isRecord(c) && typeof c.id === 'number' ? (c as Channel) : null;
};

/** Creates a channel; with a category the new channel is moved into it with a second request. */
export async function createChannelIn(guildId: number, name: string, type: 'text' | 'voice', categoryId: number | null): Promise<Channel> {
  try {
    let channel = channelOf(await guildApi.createChannel(name.trim(), guildId, type));
    if (!channel) throw new Error('');
    if (categoryId !== null) channel = channelOf(await guildApi.updateChannel(channel.id, { category_id: categoryId })) ?? { ...channel, category_id: categoryId };
    if (getGuildState().selectedGuildId === guildId) upsertChannel(channel);
    return channel;
  } catch (e) {
    throw failure(e, 'errors.failedToCreateChannel');
  }
}

/** After creating from the menu: a text channel opens, a voice channel is joined. */
export function openCreated(channel: Channel): void {
  if (channel.type === 'text') selectTextChannel(channel);
  else if (channel.type === 'voice') guildVoice().joinVoiceChannel(channel);
}

export async function duplicateChannel(source: Channel): Promise<Channel> {
  if (source.guild_id === null) throw failure(null, 'errors.failedToCreateChannel');
  const type = source.type === 'voice' ? 'voice' : 'text';
  return createChannelIn(source.guild_id, formatTranslation(dictionaryText('app.channelCopyName'), { name: source.name }), type, source.category_id ?? null);
}

export async function saveChannel(channelId: number, body: Json): Promise<Channel | null> {
  try {
    const channel = channelOf(await guildApi.updateChannel(channelId, body));
    if (channel) upsertChannel(channel);
    return channel;
  } catch (e) {
    throw failure(e, 'errors.failedToSave');
  }
}

export async function deleteChannel(channelId: number): Promise<void> {
  try {
    await guildApi.deleteChannel(channelId);
    removeChannelLocally(channelId);
  } catch (e) {
    throw failure(e, 'errors.failedToLoad');
  }
}

const categoryOf = (answer: unknown): Category | null => {
  const c = isRecord(answer) && isRecord(answer.category) ? answer.category : answer;
  return isRecord(c) && typeof c.id === 'number' ? (c as unknown as Category) : null;
};

function addCategoryOnce(guildId: number, category: Category): void {
  const s = getGuildState();
  if (s.selectedGuildId !== guildId || s.categories.some((c) => c.id === category.id)) return;
  updateGuildState({ categories: [...s.categories, category] });
}

export async function createCategory(guildId: number, name: string): Promise<Category> {
  try {
    const category = categoryOf(await guildApi.createChannelCategory(guildId, name.trim()));
    if (!category) throw new Error('');
    addCategoryOnce(guildId, category);
    return category;
  } catch (e) {
    throw failure(e, 'errors.failedToCreateChannel');
  }
}

export const duplicateCategory = (guildId: number, source: Category) => createCategory(guildId, formatTranslation(dictionaryText('app.channelCopyName'), { name: source.name }));

export async function renameCategory(categoryId: number, name: string): Promise<void> {
  try {
    const answer = categoryOf(await guildApi.updateChannelCategory(categoryId, { name: name.trim() }));
    const next = answer?.name ?? name.trim();
    updateGuildState({ categories: getGuildState().categories.map((c) => (c.id === categoryId ? { ...c, name: next } : c)) });
  } catch (e) {
    throw failure(e, 'errors.failedToSave');
  }
}

/** Its channels stay: the server moves them to the root and says so with "channel:move". */
export async function deleteCategory(categoryId: number): Promise<void> {
  try {
    await guildApi.deleteChannelCategory(categoryId);
    const s = getGuildState();
    updateGuildState({
      categories: s.categories.filter((c) => c.id !== categoryId),
      channels: s.channels.map((c) => (c.category_id === categoryId ? { ...c, category_id: null } : c)),
    });
  } catch (e) {
    throw failure(e, 'errors.failedToSave');
  }
}
