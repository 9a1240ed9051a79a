// What the publics view keeps in the chat store for an instant, offline-capable start: a public's
// details and its newest posts, a post's comments, and the subscription list. Every read and
// write is scoped to the current host and account by the store itself.
import {
  cachePublicsDirectory,
  getCachedComments,
  getCachedPublicMessages,
  getCachedPublicMeta,
  getCachedPublicsDirectory,
  getPublicDeletionRevision,
  removeCachedPublicMessage,
  setCachedComments,
  setCachedPublicMessages,
  setCachedPublicMeta,
} from '../../messaging/prefetchChats';
import { toSubscription, type Subscription } from './publicRules';
import type { PublicDetail, PublicPost } from './publicRecords';

/** The details and posts last seen of a public, or null for what was never kept. */
export function cachedPublic(publicId: number): { detail: PublicDetail | null; posts: PublicPost[]; hasMore: boolean } | null {
  const meta = getCachedPublicMeta(publicId);
  const window = getCachedPublicMessages(publicId);
  if (!meta && !window) return null;
  const detail = meta ? ({ ...meta, id: publicId, owner_id: Number(meta.owner_id ?? 0), title: meta.title ?? '' } as PublicDetail) : null;
  const posts = (window?.messages ?? []).filter((m) => m.parent_id === null || m.parent_id === undefined) as unknown as PublicPost[];
  return { detail, posts, hasMore: window?.hasMore ?? false };
}

export const keepPublicDetail = (publicId: number, detail: unknown) => setCachedPublicMeta(publicId, detail);

/** Notes the deletion count before a read; the read's posts are kept only while it holds. */
export function notePostsRevision(publicId: number): () => boolean {
  const at = getPublicDeletionRevision(publicId);
  return () => getPublicDeletionRevision(publicId) === at;
}

export function keepPosts(publicId: number, posts: PublicPost[], hasMore: boolean): void {
  setCachedPublicMessages(
    publicId,
    posts.filter((p) => !p.leaving),
    hasMore,
  );
}

export const forgetPost = (publicId: number, postId: number) => removeCachedPublicMessage(publicId, postId);

export function cachedComments(publicId: number, postId: number): PublicPost[] | null {
  const list = getCachedComments(publicId, postId);
  return Array.isArray(list) ? (list as PublicPost[]) : null;
}

export const keepComments = (publicId: number, postId: number, comments: PublicPost[]) => setCachedComments(publicId, postId, comments);

export async function cachedSubscriptions(): Promise<Subscription[] | null> {
  const list = await getCachedPublicsDirectory().catch(() => null);
  return list ? list.map(toSubscription).filter((s): s is Subscription => s !== null) : null;
}

export const keepSubscriptions = (list: Subscription[]) => cachePublicsDirectory(list);
