// The view counts of public posts as this client last read them, by post id, for the account on
// its server: a post forwarded into a chat shows its public's count on its card. The publics'
// feed notes every page it reads, and the stored pages of publics give the counts read before a
// restart; a post never read here counts as unknown.
import { useSyncExternalStore } from 'react';
import { getChatCacheAccount } from '../shell/api/snapshotCache';
import { currentHost } from './chatStore';

type Counts = Readonly<Record<number, number>>;

const NONE: Counts = {};
let held: { scope: string; counts: Counts } = { scope: '', counts: NONE };
const listeners = new Set<() => void>();

// Post ids are a server's own: the counts of another server or account are never shown.
const scope = () => `${currentHost()}\n${getChatCacheAccount()}`;

/** Takes the counts of posts as the server sent them; posts without a count are left alone. */
export function notePostViews(posts: readonly unknown[]): void {
  const now = scope();
  const base = held.scope === now ? held.counts : NONE;
  let next: Record<number, number> | null = null;
  for (const p of posts) {
    if (typeof p !== 'object' || p === null) continue;
    const { id, view_count: views } = p as { id?: unknown; view_count?: unknown };
    if (typeof id !== 'number' || !Number.isSafeInteger(id) || id <= 0) continue;
    if (typeof views !== 'number' || !Number.isSafeInteger(views) || views < 0) continue;
    if ((next ?? base)[id] === views) continue;
    next ??= { ...base };
    next[id] = views;
  }
  if (!next && held.scope === now) return;
  held = { scope: now, counts: next ?? base };
  for (const l of [...listeners]) l();
}

export const postViews = (): Counts => (held.scope === scope() ? held.counts : NONE);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export const usePostViews = (): Counts => useSyncExternalStore(subscribe, postViews, postViews);
