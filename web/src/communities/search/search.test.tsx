import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextSearch } from './ContextSearch';
import { GlobalSearch, type GlobalSearchProps } from './GlobalSearch';
import { openRemoteCommunity, remoteSteps, type RemoteOpenSteps } from './remoteOpen';
import { readRecent, searchApi } from './searchModel';
import { mountedRoot } from '../../shell/testing/mountedRoot';

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
});
const mounted = mountedRoot();

const q = <T extends Element = HTMLElement>(sel: string) => document.body.querySelector<T>(sel);
const texts = (sel: string) => [...document.body.querySelectorAll(sel)].map((e) => e.textContent);
function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});
const empty = { users: [], publics: [], guilds: [], channels: [], messages: [], files: [] };

/** A search whose answers the test hands out; each call records its query and signal. */
function fakeSearch() {
  const calls: { q: string; params: Record<string, unknown>; signal?: AbortSignal; resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  vi.spyOn(searchApi, 'search').mockImplementation(
    (params, signal) =>
      new Promise((resolve, reject) => {
        calls.push({ q: params.q, params: params as unknown as Record<string, unknown>, signal, resolve, reject });
      }),
  );
  return calls;
}

function openGlobal(extra: Partial<GlobalSearchProps> = {}) {
  const onClose = vi.fn();
  mounted.render(<GlobalSearch isOpen onClose={onClose} {...extra} />);
  return { onClose, input: q<HTMLInputElement>('[data-testid="global-search-input"]')! };
}

describe('the global search while typing', () => {
  it('a pause over 250 ms after three letters searches and records both queries, the whole word first', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    const { input } = openGlobal();
    type(input, 'cat');
    await advance(260);
    expect(calls.map((c) => c.q)).toEqual(['cat']);
    await act(async () => calls[0]!.resolve(empty));
    type(input, 'catnip');
    await advance(260);
    await act(async () => calls[1]!.resolve({ ...empty, users: [{ id: 1, username: 'catnip' }] }));
    expect(readRecent()).toEqual(['catnip', 'cat']);
    expect(texts('[data-section="users"] h3')).toEqual([expect.stringContaining('(1)')]);
  });

  it('fast typing sends one search, and a superseded answer changes nothing, not even the loading mark', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    const { input } = openGlobal();
    for (const text of ['d', 'do', 'dog']) {
      type(input, text);
      await advance(100);
    }
    await advance(200);
    expect(calls.map((c) => c.q)).toEqual(['dog']);
    type(input, 'dogs');
    expect(calls[0]!.signal!.aborted).toBe(true);
    await act(async () => calls[0]!.resolve({ ...empty, users: [{ id: 9, username: 'late' }] }));
    expect(q('.global-search__spinner')).not.toBeNull();
    expect(q('[data-section="users"]')).toBeNull();
    expect(readRecent()).toEqual([]);
  });

  it('every kind off shows "nothing found" without a request; a failure shows only its text and records nothing', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { input } = openGlobal();
    const all = [...document.body.querySelectorAll<HTMLButtonElement>('.global-search__filter')].find((b) => !b.dataset.kind)!;
    act(() => all.click());
    type(input, 'owls');
    await advance(400);
    expect(calls).toEqual([]);
    expect(texts('.global-search__hint')).toEqual(['Ничего не найдено']);

    act(() => all.click());
    await advance(260);
    await act(async () => calls[0]!.reject(new Error('Server is down')));
    expect(texts('[role="alert"]')).toEqual(['Server is down']);
    expect(texts('.global-search__hint')).toEqual([]);
    expect(error).toHaveBeenCalledWith('Search error:', expect.any(Error));
    expect(readRecent()).toEqual([]);
    expect(calls[0]!.params.types).toBe('hosts,users,publics,guilds,channels,messages,photos,music');
  });

  it('closing aborts the request; reopening shows an empty field and the recent queries', async () => {
    vi.useFakeTimers();
    localStorage.clear();
    const calls = fakeSearch();
    const onClose = vi.fn();
    mounted.render(<GlobalSearch isOpen onClose={onClose} />);
    type(q<HTMLInputElement>('[data-testid="global-search-input"]')!, 'moon');
    await advance(260);
    await act(async () => calls[0]!.resolve(empty));
    type(q<HTMLInputElement>('[data-testid="global-search-input"]')!, 'moons');
    await advance(260);
    mounted.render(<GlobalSearch isOpen={false} onClose={onClose} />);
    expect(calls[1]!.signal!.aborted).toBe(true);
    mounted.render(<GlobalSearch isOpen onClose={onClose} />);
    expect(q<HTMLInputElement>('[data-testid="global-search-input"]')!.value).toBe('');
    expect(texts('.global-search__recent-item')).toEqual(['moon']);
  });

  it('shows the hosts that did not answer, and a long message clipped to 180 characters', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    const { input } = openGlobal();
    type(input, 'far');
    await advance(260);
    await act(async () => calls[0]!.resolve({ ...empty, messages: [{ id: 1, content: 'x'.repeat(200), channel_id: 2, guild_id: 3 }], federation: { unavailable_hosts: ['b.example', 'c.example'] } }));
    expect(q('[data-testid="global-search-unavailable"]')!.textContent).toBe('Часть хостов не ответила: b.example, c.example. Показаны доступные результаты.');
    expect(q('.global-search__text')!.textContent).toBe(`${'x'.repeat(180)}...`);
  });

  it('picks: a direct chat message opens in its channel and closes; Escape closes', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    const onSelectMessage = vi.fn();
    const { input, onClose } = openGlobal({ onSelectMessage });
    type(input, 'hi');
    await advance(260);
    await act(async () => calls[0]!.resolve({ ...empty, messages: [{ id: 5, content: 'hi', channel_id: 9, guild_id: null }] }));
    act(() => q<HTMLButtonElement>('[data-section="messages"] button')!.click());
    expect(onSelectMessage).toHaveBeenCalledWith({ channelId: 9, messageId: 5 });
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
  it("a person of another host opens once at a time as '@name#host', then the chat with the answer's user", async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    let answer: (v: { user: { id: number } }) => void = () => {};
    const openDm = vi.spyOn(remoteSteps, 'openDm').mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const onSelectUser = vi.fn();
    const { input, onClose } = openGlobal({ onSelectUser });
    type(input, 'ann');
    await advance(260);
    await act(async () => calls[0]!.resolve({ ...empty, users: [{ id: 3, username: 'ann', host: { hostname: 'b.example', login: 'b.example' } }] }));
    const pick = q<HTMLButtonElement>('[data-section="users"] button')!;
    act(() => pick.click());
    act(() => pick.click());
    expect(openDm.mock.calls).toEqual([['@ann#b.example']]);
    expect(texts('[role="status"]')).toContain('Открываем…');
    await act(async () => answer({ user: { id: 77 } }));
    expect(onSelectUser).toHaveBeenCalledWith(77);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('opening a community of another host', () => {
  const entry = { id: 3, name: 'Far', slug: 'far', host: { hostname: 'b.example', display_name: 'Хост Б', api_base_url: 'http://b' } };
  const steps = (profile: (base: string, token: string, signal: AbortSignal) => Promise<unknown>, joined: Record<string, unknown> = { guild: { id: 42 } }) => {
    const s = {
      join: vi.fn(async () => ({ token: 'tok-b', host: { hostname: 'b.example', display_name: 'Хост Б', api_base_url: 'http://b/' }, ...joined })),
      openDm: vi.fn(),
      profile: vi.fn(profile),
      enter: vi.fn(),
    };
    return s as unknown as RemoteOpenSteps & typeof s;
  };

  it('joins through the home host, checks the token on the host, then enters the joined guild', async () => {
    const s = steps(async () => ({ user: { id: 7 } }));
    await openRemoteCommunity(entry, 'guild', s);
    expect(s.join).toHaveBeenCalledWith('b.example', 'far', 'guild');
    expect(s.profile).toHaveBeenCalledWith('http://b/', 'tok-b', expect.any(AbortSignal));
    expect(s.enter).toHaveBeenCalledWith(expect.objectContaining({ api_base_url: 'http://b/', display_name: 'Хост Б' }), 'tok-b', 42, 'guild');
  });

  it.each([
    ['a profile without a user id', async () => ({ user: {} }), 'Не удалось подключиться к хосту Хост Б'],
    ['a refused profile', async () => Promise.reject(new Error('401')), 'Не удалось подключиться к хосту Хост Б'],
  ])('%s enters nothing', async (_, profile, message) => {
    const s = steps(profile);
    await expect(openRemoteCommunity(entry, 'guild', s)).rejects.toThrow(message);
    expect(s.enter).not.toHaveBeenCalled();
  });

  it('a host that answers no community id is refused before any check', async () => {
    const s = steps(async () => ({ user: { id: 1 } }), { public: undefined });
    await expect(openRemoteCommunity(entry, 'public', s)).rejects.toThrow('Хост не поддерживает переход в сообщество');
    expect(s.profile).not.toHaveBeenCalled();
  });

  it('gives up on a host that does not answer within 6 s', async () => {
    vi.useFakeTimers();
    const s = steps((_b, _t, signal) => new Promise((_, reject) => signal.addEventListener('abort', () => reject(new Error('aborted')))));
    const done = openRemoteCommunity(entry, 'guild', s).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(6000);
    expect(await done).toBe('Не удалось подключиться к хосту Хост Б');
  });
});

describe('the context search', () => {
  const results = {
    messages: [
      { id: 1, content: 'mine', channel_id: 10 },
      { id: 2, content: 'other chat', channel_id: 11 },
      { id: 3, content: 'post', public_id: 7 },
    ],
    files: [
      { id: 4, file_name: 'audio-12-rec.ogg', type: 'audio', message_id: 1, channel_id: 10 },
      { id: 5, file_name: 'audio-ab.ogg', type: 'audio', message_id: 1, channel_id: 10 },
      { id: 6, file_name: 'far.png', type: 'photo', message_id: 2, channel_id: 11 },
    ],
  };

  it('in a direct chat sends only the channel, 300 ms after the last change, and shows only its own results', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    const onSelectFile = vi.fn();
    const onClose = vi.fn();
    mounted.render(<ContextSearch channelId={10} onClose={onClose} onSelectMessage={vi.fn()} onSelectFile={onSelectFile} />);
    const input = q<HTMLInputElement>('[data-testid="context-search-input"]')!;
    type(input, '   ');
    await advance(400);
    expect(calls).toEqual([]);
    type(input, 'mi');
    await advance(200);
    type(input, 'min');
    await advance(290);
    expect(calls).toEqual([]);
    await advance(20);
    expect(calls.map((c) => c.params)).toEqual([{ q: 'min', types: 'messages,photos,music,voice', limit: 50, guild_id: null, channel_id: 10 }]);
    await act(async () => calls[0]!.resolve(results));
    await flush();
    expect(texts('[data-section="messages"] button')).toEqual(['mine']);
    expect([...document.body.querySelectorAll<HTMLElement>('[data-section="files"] [data-tile]')].map((e) => e.dataset.tile)).toEqual(['microphone', 'audio']);
    act(() => q<HTMLButtonElement>('[data-file-id="4"]')!.click());
    expect(onSelectFile).toHaveBeenCalledWith(results.files[0], { messageId: 1, channelId: 10 });
    expect(onClose).toHaveBeenCalled();
  });

  it('on a public sends only the public and shows only its posts', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    const onSelectMessage = vi.fn();
    mounted.render(<ContextSearch publicId={7} guildId={3} channelId={10} onClose={vi.fn()} onSelectMessage={onSelectMessage} />);
    type(q<HTMLInputElement>('[data-testid="context-search-input"]')!, 'post');
    await advance(310);
    expect(calls[0]!.params).toEqual({ q: 'post', types: 'messages,photos,music,voice', limit: 50, public_id: 7 });
    await act(async () => calls[0]!.resolve(results));
    expect(texts('[data-section="messages"] button')).toEqual(['post']);
    expect(q('[data-section="files"]')).toBeNull();
    act(() => q<HTMLButtonElement>('[data-section="messages"] button')!.click());
    expect(onSelectMessage).toHaveBeenCalledWith({ publicId: 7, messageId: 3 });
  });

  it('an aborted request leaves the loading mark to the next one; a failure empties the lists', async () => {
    vi.useFakeTimers();
    const calls = fakeSearch();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mounted.render(<ContextSearch channelId={10} onClose={vi.fn()} onSelectMessage={vi.fn()} />);
    const input = q<HTMLInputElement>('[data-testid="context-search-input"]')!;
    type(input, 'mine');
    await advance(310);
    await act(async () => calls[0]!.resolve(results));
    type(input, 'mines');
    await advance(310);
    type(input, 'miner');
    expect(calls[1]!.signal!.aborted).toBe(true);
    await act(async () => calls[1]!.resolve(empty));
    expect(q('.global-search__spinner')).not.toBeNull();
    await advance(310);
    await act(async () => calls[2]!.reject(new Error('down')));
    expect(q('[data-section="messages"]')).toBeNull();
    expect(texts('.global-search__hint')).toEqual(['Ничего не найдено']);
    expect(console.error).toHaveBeenCalledWith('Context search error:', expect.any(Error));
  });
});
