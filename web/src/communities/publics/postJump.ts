// Jumping to a post of the open public (from its pin bar or a link): older pages are read until
// the post is there, one read per oldest post, then it is scrolled to the middle of the feed.
import { getChat } from '../../messaging/openChat';
import { getPublicState, loadOlderPosts, type PublicPost } from './publicStore';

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
