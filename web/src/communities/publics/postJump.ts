// Jumping to a post of the open public (from its pin bar or a link): older pages are read until
// the post is there, one read per oldest post, then it is scrolled to the middle of the feed.
import { getChat } from '../../messaging/openChat';
import { getPublicState, loadOlderPosts, openPublic, subscribePublicState, type PublicPost } from './publicStore';

export const JUMP_RETRY_MS = 400;

/** A post that is a forward of a chat message or of another post: it is never edited. */
export const isForwardedPost = (post: Pick<PublicPost, 'forwarded'>) =>
  typeof post.forwarded === 'object' && post.forwarded !== null && 'source_type' in post.forwarded;

const rowOf = (publicId: number, postId: number) => document.querySelector<HTMLElement>(`[data-public-id="${publicId}"] [data-post-id="${postId}"]`);
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** Answers whether the post was found in the feed. */
export async function jumpToPost(publicId: number, postId: number): Promise<boolean> {
  for (;;) {
    if (getChat().publicId !== publicId) return false;
    const s = getPublicState();
    if (s.posts.some((p) => p.id === postId)) {
      await nextFrame();
      const row = rowOf(publicId, postId);
      if (row) row.scrollIntoView({ block: 'center', behavior: 'smooth' });
      else setTimeout(() => rowOf(publicId, postId)?.scrollIntoView({ block: 'center', behavior: 'smooth' }), JUMP_RETRY_MS);
      return true;
    }
    const oldest = s.posts[0]?.id;
    if (!s.hasMore || oldest === undefined || oldest < postId) return false;
    await loadOlderPosts();
    if (getPublicState().posts[0]?.id === oldest) return false;
  }
}

/** Resolves once the open public's first page has loaded (or another was opened), at most 5 s on. */
export function postsLoaded(publicId: number): Promise<void> {
  return new Promise((resolve) => {
    const done = () => getChat().publicId !== publicId || !getPublicState().loading;
    if (done()) return resolve();
    const stop = subscribePublicState(() => done() && (stop(), clearTimeout(timer), resolve()));
    const timer = setTimeout(() => (stop(), resolve()), 5000);
  });
}

/** Opens a public at one of its posts (a search result): the feed, then older pages until the post is there. */
export async function openPublicAtPost(publicId: number, postId: number): Promise<boolean> {
  if (getChat().publicId !== publicId) openPublic(publicId);
  await postsLoaded(publicId);
  return jumpToPost(publicId, postId);
}
