import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Answer = () => Promise<unknown>;
const server = vi.hoisted(() => ({
  messages: null as Answer | null,
  comments: null as Answer | null,
  subscriptions: null as Answer | null,
  detail: null as Answer | null,
}));
const down = () => Promise.reject(Object.assign(new Error('Failed to fetch'), { status: 0 }));

vi.mock('./publicsApi', async (importOriginal) => {
  const real = await importOriginal<{ publicsApi: Record<string, unknown> }>();
  return {
    ...real,
    publicsApi: {
      ...real.publicsApi,
      getPublic: () => (server.detail ?? down)(),
      getPublicMessages: () => (server.messages ?? down)(),
      getPublicMessageComments: () => (server.comments ?? down)(),
      getPublicSubscriptions: () => (server.subscriptions ?? down)(),
      markPublicRead: async () => undefined,
      deletePublicMessage: async () => undefined,
    },
  };
});

const store = await import('./publicStore');
const caches = await import('../../messaging/prefetchChats');
const { postViews } = await import('../../messaging/postViews');

const post = (id: number, content = `post ${id}`) => ({ id, public_id: 7, author_id: 1, content, created_at: '2026-01-01T00:00:00Z', edited_at: null, parent_id: null });
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const shownIds = () => store.getPublicState().posts.map((p) => p.id);

beforeEach(() => {
  // @ts-expect-error the chat store runs in memory here
  delete globalThis.indexedDB;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  caches.clearPublicsCache();
  caches.clearCachedDirectories();
  Object.assign(server, { messages: null, comments: null, subscriptions: null, detail: null });
});

afterEach(() => {
  store.closePublicView();
  store.resetPublicStoreForTests();
  vi.restoreAllMocks();
});

describe('a public seen before', () => {
  it('opens at once with its kept details and posts, and keeps them when the server cannot be reached', async () => {
    caches.setCachedPublicMeta(7, { id: 7, owner_id: 1, title: 'Вечерние новости', subscriber_count: 3 });
    caches.setCachedPublicMessages(7, [post(1), post(2)], false);
    store.openPublic(7);
    expect(store.getPublicState().detail?.title).toBe('Вечерние новости');
    expect(shownIds()).toEqual([1, 2]);
    expect(store.getPublicState().loading).toBe(false);
    await settle();
    expect(shownIds()).toEqual([1, 2]);
    expect(store.getPublicState().loadError).toBe('');
  });

  it.each([
    ['a full page keeps the older kept posts and drops one deleted inside its span', [1, 2, 3, 4, 5], [3, 5, 6], 3, [1, 2, 3, 5, 6]],
    ['a short page is the whole public: kept posts it lacks were deleted', [1, 2, 3], [2, 3], 25, [2, 3]],
  ])('the server page merges into them: %s', async (_, kept, page, limit, expected) => {
    caches.setCachedPublicMessages(7, kept.map((id) => post(id)), false);
    store.openPublic(7);
    await settle();
    server.messages = async () => ({ messages: page.map((id) => post(id, `fresh ${id}`)) });
    await store.loadPosts(7, true, limit);
    expect(shownIds()).toEqual(expected);
    expect(store.getPublicState().posts.find((p) => p.id === page[0])?.content).toBe(`fresh ${page[0]}`);
    expect(caches.getCachedPublicMessages(7)?.messages.map((m) => m.id)).toEqual(expected);
  });

  it('the details and posts the server gives are kept for the next opening', async () => {
    server.detail = async () => ({ public: { id: 7, owner_id: 1, title: 'Утро' } });
    server.messages = async () => ({ messages: [post(4)] });
    store.openPublic(7);
    await settle();
    expect(caches.getCachedPublicMeta(7)?.title).toBe('Утро');
    expect(caches.getCachedPublicMessages(7)?.messages.map((m) => m.id)).toEqual([4]);
  });

  it('the views of the posts read stay known for their forwards in chats', async () => {
    server.detail = async () => ({ public: { id: 7, owner_id: 1, title: 'Утро' } });
    server.messages = async () => ({ messages: [{ ...post(4), view_count: 12 }, post(5)] });
    store.openPublic(7);
    await settle();
    expect(postViews()).toMatchObject({ 4: 12 });
    expect(5 in postViews()).toBe(false);
  });

  it('a post deleted while the page was on its way is not written back into the cache', async () => {
    caches.setCachedPublicMessages(7, [post(1), post(2)], false);
    let answer!: (v: unknown) => void;
    server.messages = () => new Promise((r) => (answer = r));
    store.openPublic(7);
    await settle();
    await store.deletePost(7, 2);
    answer({ messages: [post(1), post(2)] });
    await settle();
    expect(caches.getCachedPublicMessages(7)?.messages.map((m) => m.id)).toEqual([1]);
  });
});

describe('comments and the subscription list', () => {
  it('a kept thread shows without a loading state and stays when the server fails; without one the failure shows', async () => {
    caches.setCachedComments(7, 2, [{ ...post(10, 'первый'), parent_id: 2 }]);
    store.openPublic(7);
    const opening = store.openComments(7, 2);
    expect(store.getPublicState().comments).toMatchObject({ postId: 2, loading: false, comments: [{ id: 10 }] });
    await opening;
    expect(store.getPublicState().comments).toMatchObject({ loading: false, error: '', comments: [{ id: 10 }] });

    await store.openComments(7, 3);
    expect(store.getPublicState().comments).toMatchObject({ postId: 3, comments: [], error: 'Failed to fetch' });
  });

  it('the server thread is kept', async () => {
    server.comments = async () => ({ comments: [{ ...post(11), parent_id: 2 }] });
    store.openPublic(7);
    await store.openComments(7, 2);
    expect((caches.getCachedComments(7, 2) as { id: number }[]).map((c) => c.id)).toEqual([11]);
  });

  it('the list last seen shows while the server cannot answer, and the server list is kept', async () => {
    caches.cachePublicsDirectory([{ id: 7, title: 'Вечерние новости', owner_id: 1 }]);
    await store.loadSubscriptions();
    await settle();
    expect(store.getPublicState().subscriptions.map((s) => s.title)).toEqual(['Вечерние новости']);
    expect(store.getPublicState().listError).toBe('');

    server.subscriptions = async () => ({ publics: [{ id: 8, title: 'Утро', owner_id: 2 }] });
    await store.loadSubscriptions();
    expect(store.getPublicState().subscriptions.map((s) => s.title)).toEqual(['Утро']);
    expect((caches.getCachedPublicsDirectorySync() as { id: number }[]).map((p) => p.id)).toEqual([8]);
  });
});
