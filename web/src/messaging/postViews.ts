// The view counts of public posts as this client last read them, by post id: a post forwarded into
// a chat shows its public's count on its card. The publics' feed notes every page it reads; a post
// never read here counts as unknown.
import { useSyncExternalStore } from 'react';

type Counts = Readonly<Record<number, number>>;

let counts: Counts = {};
const listeners = new Set<() => void>();

/** Takes the counts of posts as the server sent them; posts without a count are left alone. */
export function notePostViews(posts: readonly { id?: unknown; view_count?: unknown }[]): void {
  let next: Record<number, number> | null = null;
  for (const p of posts) {
    const id = p.id;
    const views = p.view_count;
    if (typeof id !== 'number' || !Number.isSafeInteger(id) || id <= 0) continue;
    if (typeof views !== 'number' || !Number.isSafeInteger(views) || views < 0) continue;
    if ((next ?? counts)[id] === views) continue;
    next ??= { ...counts };
    next[id] = views;
  }
  if (!next) return;
  counts = next;
  for (const l of [...listeners]) l();
}

export const postViews = (): Counts => counts;

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export const usePostViews = (): Counts => useSyncExternalStore(subscribe, postViews, postViews);
