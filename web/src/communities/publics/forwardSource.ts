// Opening where a forwarded post came from: a public's post (found by the public's title: the open
// one, a followed one, else the first search hit of that title) or a chat message (its channel,
// read from the server). What cannot be found shows "failed to load".
import { apiRequest } from '../../shell/api/api';
import { dictionaryText } from '../../shell/api/deps';
import { openChannel } from '../../messaging/channelJump';
import { getChat } from '../../messaging/openChat';
import { jumpToPost, postsLoaded } from './postJump';
import { publicsApi } from './publicsApi';
import { getPublicState, openPublic, showComposerError } from './publicStore';

type Json = Record<string, unknown>;
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const same = (a: unknown, b: string) => typeof a === 'string' && a.trim().toLowerCase() === b;

/** Resolves once the open public's first page is in (or after 5 s). */
async function findPublic(name: string): Promise<number | null> {
  const s = getPublicState();
  const open = getChat().publicId;
  if (open !== null && s.detail?.id === open && same(s.detail.title, name)) return open;
  const followed = s.subscriptions.find((p) => same(p.title, name));
  if (followed) return followed.id;
  const found = await publicsApi.getPublics<{ publics?: Json[] }>(name, 25);
  const hit = (found?.publics ?? []).find((p) => same(p.title, name));
  return hit && isId(hit.id) ? hit.id : null;
}

export async function openForwardedSource(forwarded: Json, fromPublicId: number): Promise<void> {
  const fail = () => showComposerError(fromPublicId, dictionaryText('errors.failedToLoad'));
  try {
    const sourceId = forwarded.source_id;
    if (!isId(sourceId)) return fail();
    if (forwarded.source_type === 'public') {
      const name = typeof forwarded.from_source_name === 'string' ? forwarded.from_source_name.trim().toLowerCase() : '';
      const publicId = name ? await findPublic(name) : null;
      if (publicId === null) return fail();
      if (getChat().publicId !== publicId) openPublic(publicId);
      await postsLoaded(publicId);
      if (!(await jumpToPost(publicId, sourceId))) fail();
      return;
    }
    const answer = await apiRequest<{ message?: Json }>(`/api/messages/${sourceId}`);
    const channelId = answer?.message?.channel_id;
    if (!isId(channelId)) return fail();
    await openChannel(channelId, sourceId);
  } catch (error) {
    console.error('Failed to open forwarded source:', error);
    fail();
  }
}
