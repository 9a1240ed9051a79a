import { afterEach, describe, expect, it, vi } from 'vitest';

const store = vi.hoisted(() => {
  const listeners = new Set<() => void>();
  type State = { posts: { id: number }[]; hasMore: boolean; loading: boolean };
  const s = {
    openId: null as number | null,
    state: { posts: [], hasMore: false, loading: false } as State,
    older: [] as { id: number }[][],
    listeners,
    set(next: Partial<State>): void {
      Object.assign(s.state, next);
      for (const l of [...listeners]) l();
    },
  };
  return s;
});
vi.mock('../../messaging/openChat', () => ({ getChat: () => ({ publicId: store.openId }) }));
vi.mock('./publicStore', () => ({
  getPublicState: () => store.state,
  subscribePublicState: (l: () => void) => (store.listeners.add(l), () => void store.listeners.delete(l)),
  openPublic: vi.fn((id: number) => {
    store.openId = id;
    store.state = { posts: [], hasMore: false, loading: true };
  }),
  loadOlderPosts: vi.fn(async () => {
    const page = store.older.shift() ?? [];
    store.set({ posts: [...page, ...store.state.posts], hasMore: store.older.length > 0 });
  }),
}));

import { openPublicAtPost } from './postJump';
import { loadOlderPosts, openPublic } from './publicStore';

const feed = (ids: number[]) => {
  document.body.innerHTML = `<div data-public-id="4">${ids.map((id) => `<div data-post-id="${id}"></div>`).join('')}</div>`;
  const scrolled: number[] = [];
  for (const el of document.querySelectorAll<HTMLElement>('[data-post-id]')) el.scrollIntoView = () => void scrolled.push(Number(el.dataset.postId));
  return scrolled;
};
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => ({ id: from + i }));

afterEach(() => {
  store.openId = null;
  store.older = [];
  vi.clearAllMocks();
});

describe('opening a public at a post', () => {
  it('waits for the first page, reads older pages until the post is there, then scrolls to it', async () => {
    const scrolled = feed([5, 12]);
    store.older = [range(11, 20), range(1, 10)];
    const opened = openPublicAtPost(4, 5);
    expect(openPublic).toHaveBeenCalledWith(4);
    // The newest page arrives after the open.
    store.set({ posts: range(21, 30), hasMore: true, loading: false });
    expect(await opened).toBe(true);
    expect(loadOlderPosts).toHaveBeenCalledTimes(2);
    expect(scrolled).toEqual([5]);
  });

  it('answers false for a post older than the whole feed, and does not reopen the open public', async () => {
    feed([]);
    store.openId = 4;
    store.state = { posts: range(8, 9), hasMore: false, loading: false };
    expect(await openPublicAtPost(4, 3)).toBe(false);
    expect(openPublic).not.toHaveBeenCalled();
    expect(loadOlderPosts).not.toHaveBeenCalled();
  });
});
