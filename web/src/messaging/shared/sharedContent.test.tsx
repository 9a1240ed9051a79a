import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import de from '../../locales/de.json';
import en from '../../locales/en.json';
import ru from '../../locales/ru.json';
import type { Pin } from '../extras/api';
import type { FileRecord, MessageRecord } from '../records';
import { SharedContentBrowser } from './SharedContentBrowser';
import {
  PAGE_CACHE_LIMIT,
  PAGE_TTL_MS,
  SharedPageCache,
  emptyPage,
  filterPins,
  pinLabel,
  sharedContentItems,
  sharedPageCache,
  sharedQuery,
  type SharedCategory,
  type SharedFetch,
} from './sharedContent';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const file = (id: number, file_name: string, mime_type: string, extra: Partial<FileRecord> = {}): FileRecord => ({
  id,
  file_name,
  mime_type,
  file_size: 10,
  s3_url: '',
  is_spoiler: false,
  display_inline: true,
  file_type: 'attachment',
  file_category: 'attachment',
  ...extra,
});

const message = (id: number, extra: Partial<MessageRecord> = {}): MessageRecord =>
  ({ id, content: '', created_at: '2026-01-02T10:00:00.000Z', files: [], message_subtype: null, display_name: null, username: null, ...extra }) as MessageRecord;

describe('the items of one message', () => {
  const mixed = message(1, {
    files: [
      file(10, 'a.png', 'image/png'),
      file(11, 'clip.mp4', 'video/mp4'),
      file(12, 'song.mp3', 'audio/mpeg'),
      file(13, 'voice-1700000000.ogg', 'audio/ogg'),
      file(14, 'audio-1700000000-x.webm', 'audio/webm'),
      file(15, 'doc.pdf', 'application/pdf'),
    ],
  });
  const note = message(2, { message_subtype: 'video_note', files: [file(20, 'note.webm', 'video/webm')] });
  const cases: [string, MessageRecord, SharedCategory, [string, string][]][] = [
    ['two addresses', message(3, { content: 'see https://a.test/x and http://b.test/y<br>' }), 'links', [['link-0', 'https://a.test/x'], ['link-1', 'http://b.test/y']]],
    ['expression pictures are not links', message(4, { content: 'https://h.test/api/expressions/emoji/5/image https://c.test' }), 'links', [['link-0', 'https://c.test']]],
    ['photos', mixed, 'photos', [['file-10', 'a.png']]],
    ['videos', mixed, 'videos', [['file-11', 'clip.mp4']]],
    ['a video note is no video', note, 'videos', []],
    ['a video note is voice', note, 'voice', [['video-note-20', '🎥']]],
    ['a video note without files', message(5, { message_subtype: 'video_note', content: 'hi' }), 'voice', [['video-note-none', 'hi']]],
    ['voice names', mixed, 'voice', [['file-13', 'voice-1700000000.ogg'], ['file-14', 'audio-1700000000-x.webm']]],
    ['music', mixed, 'audio', [['file-12', 'song.mp3']]],
    ['other files', mixed, 'files', [['file-15', 'doc.pdf']]],
    ['a message with its author', message(6, { content: 'hello', display_name: 'Ann', username: 'ann' }), 'messages', [['message', 'Ann: hello']]],
    ['an empty message by user name', message(7, { username: 'bob' }), 'messages', [['message', 'bob: 📎']]],
    ['an unknown author', message(8, { content: 'x' }), 'messages', [['message', 'x']]],
  ];
  it.each(cases)('%s', (_name, m, category, expected) => {
    expect(sharedContentItems(m, category).map((i) => [i.key, i.label])).toEqual(expected);
  });

  it('a video note item carries its video file', () => {
    expect(sharedContentItems(note, 'voice')[0]!.file?.id).toBe(20);
  });
});

describe('the page cache', () => {
  it('answers a page for two minutes, not after, and keeps the 30 most recently written', () => {
    let now = 1_000_000;
    const cache = new SharedPageCache(() => now);
    cache.set('a', emptyPage(now));
    now += PAGE_TTL_MS;
    expect(cache.get('a')).not.toBeNull();
    now += 1;
    expect(cache.get('a')).toBeNull();
    for (let i = 0; i < PAGE_CACHE_LIMIT; i++) cache.set(`k${i}`, emptyPage(now));
    cache.set('k0', emptyPage(now));
    cache.set('extra', emptyPage(now));
    expect(cache.size).toBe(PAGE_CACHE_LIMIT);
    expect(cache.get('k0')).not.toBeNull();
    expect(cache.get('k1')).toBeNull();
  });
});

describe('pins and search text', () => {
  const pin = (id: number, at: string, scope: Pin['scope'], content: string) => ({ ...message(id, { content }), pinned_at: at, scope }) as Pin;
  it('orders newest first, then id, shared before personal; personal rows say so', () => {
    const pins = [pin(1, '2026-01-01T00:00:00Z', 'personal', 'Old'), pin(2, '2026-01-02T00:00:00Z', 'personal', 'Мой'), pin(2, '2026-01-02T00:00:00Z', 'shared', 'Мой'), pin(3, '2026-01-01T00:00:00Z', 'shared', '')];
    expect(filterPins(pins, '').map((p) => `${p.id}${p.scope[0]}`)).toEqual(['2s', '2p', '3s', '1p']);
    expect(filterPins(pins, 'мОЙ').length).toBe(2);
    expect(pinLabel(pins[1]!, ru)).toBe('Только для вас · Мой');
    expect(pinLabel(pins[1]!, en)).toBe('Only for you · Мой');
    expect(pinLabel(pins[1]!, { ...en, ...de } as typeof en)).toBe('Nur für dich · Мой');
    expect(pinLabel(pins[2]!, ru)).toBe('Мой');
    expect(pinLabel(pins[3]!, ru)).toBe('Вложение');
  });

  it('cuts the search to 200 characters after trimming', () => {
    expect(sharedQuery(`  ${'я'.repeat(250)}  `)).toBe('я'.repeat(200));
    expect(sharedQuery(undefined)).toBe('');
  });
});

describe('the browser', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  let host: HTMLDivElement;
  const photos = (from: number, n: number) => Array.from({ length: n }, (_, i) => message(from - i, { files: [file(1000 + from - i, `p${from - i}.png`, 'image/png', { is_spoiler: true })] }));

  beforeEach(() => {
    localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'ru' }));
    sharedPageCache.clear();
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root?.unmount());
    host.remove();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const render = (node: React.ReactNode) => act(async () => root!.render(node));
  const flush = () => act(async () => {});

  it('applies the search 250 ms after the last change and reuses a fresh page without asking again', async () => {
    vi.useFakeTimers();
    const fetchPage = vi.fn<SharedFetch>(async (_k, _id, _c, _cursor, query) => ({ messages: query ? [] : photos(50, 2), next_cursor: null }));
    const view = (q: string) => <SharedContentBrowser kind="channel" id={7} onOpen={() => {}} searchQuery={q} fetchPage={fetchPage} />;
    await render(view(''));
    expect(fetchPage).toHaveBeenCalledTimes(1);
    expect(host.querySelectorAll('.shared-content__tile').length).toBe(2);
    await render(view('ab'));
    await act(async () => vi.advanceTimersByTime(200));
    await render(view(`abc${'x'.repeat(300)}`));
    await act(async () => vi.advanceTimersByTime(249));
    expect(fetchPage).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(fetchPage).toHaveBeenCalledTimes(2);
    expect(fetchPage.mock.calls[1]![4]).toBe(`abc${'x'.repeat(197)}`);
    // Back to no search: the page of a moment ago shows without a request.
    await render(view(''));
    await act(async () => vi.advanceTimersByTime(250));
    expect(fetchPage).toHaveBeenCalledTimes(2);
    expect(host.querySelectorAll('.shared-content__tile').length).toBe(2);
  });

  it('shows the update-the-server text on 404 and retries from the first page', async () => {
    const { ApiError } = await import('../../shell/api/requestCore');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let fail = true;
    const fetchPage = vi.fn<SharedFetch>(async () => {
      if (fail) throw new ApiError('Not found', 404, null);
      return { messages: photos(9, 1), next_cursor: null };
    });
    await render(<SharedContentBrowser kind="public" id={3} onOpen={() => {}} fetchPage={fetchPage} />);
    await flush();
    expect(host.querySelector('[role="alert"]')?.textContent).toContain('Не удалось получить материалы. Проверьте доступ или обновите сервер.');
    fail = false;
    await act(async () => (host.querySelector('[role="alert"] button') as HTMLButtonElement).click());
    await flush();
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(fetchPage.mock.calls.map((c) => c[3])).toEqual([null, null]);
  });

  it('drops a page that arrives after another tab was chosen', async () => {
    const pending: ((reply: { messages: MessageRecord[]; next_cursor: null }) => void)[] = [];
    const fetchPage = vi.fn<SharedFetch>((_k, _id, category) =>
      category === 'photos' ? new Promise((resolve) => pending.push(resolve)) : Promise.resolve({ messages: [message(70, { files: [file(700, 'a.pdf', 'application/pdf')] })], next_cursor: null }),
    );
    await render(<SharedContentBrowser kind="channel" id={8} onOpen={() => {}} fetchPage={fetchPage} />);
    await act(async () => (host.querySelector('[data-tab="files"][role="tab"]') as HTMLButtonElement).click());
    await flush();
    await act(async () => pending[0]!({ messages: photos(60, 3), next_cursor: null }));
    expect([...host.querySelectorAll('.shared-content__tile')].map((t) => t.getAttribute('title'))).toEqual(['a.pdf']);
  });

  it('in a profile panel the members tab comes first with the caller\'s own rows and keeps its choice across conversations', async () => {
    const fetchPage = vi.fn<SharedFetch>(async () => ({ messages: photos(30, 1), next_cursor: null }));
    const view = (id: number, rows: string[]) => (
      <SharedContentBrowser
        kind="channel"
        id={id}
        onOpen={() => {}}
        members={rows.map((name, i) => ({ id: i + 1, username: name }))}
        membersLabel="Участники"
        defaultTab="members"
        profileFrame
        memberContent={
          <ul className="own-rows">
            {rows.map((name) => (
              <li key={name}>{name}</li>
            ))}
          </ul>
        }
        fetchPage={fetchPage}
      />
    );
    await render(view(4, ['ann', 'bob']));
    expect([...host.querySelectorAll('[role="tab"]')].map((t) => t.textContent)[0]).toBe('Участники');
    expect([...host.querySelectorAll('.own-rows li')].map((li) => li.textContent)).toEqual(['ann', 'bob']);
    expect(host.querySelector('.shared-content__member')).toBeNull();
    expect(host.querySelector('.empty-state')).toBeNull();
    expect(fetchPage).not.toHaveBeenCalled();
    await act(async () => (host.querySelector('[data-tab="photos"][role="tab"]') as HTMLButtonElement).click());
    await flush();
    expect(fetchPage).toHaveBeenCalledTimes(1);
    expect(host.querySelector('.own-rows')).toBeNull();
    // Another group in the same panel: the photos tab stays chosen.
    await render(view(5, ['cat']));
    await flush();
    expect(host.querySelector('.shared-content')?.getAttribute('data-tab')).toBe('photos');
    expect(fetchPage.mock.calls.at(-1)![1]).toBe(5);
  });

  it('opens a row through the caller and the pins tab reads pins each time it is chosen', async () => {
    const onOpen = vi.fn();
    const readPins = vi.fn(async () => ({ pins: [{ ...message(40, { content: 'Закреп' }), pinned_at: '2026-01-01T00:00:00Z', scope: 'personal' } as Pin], personal_supported: true }));
    const fetchPage = vi.fn<SharedFetch>(async () => ({ messages: [message(41, { content: 'go https://x.test' })], next_cursor: null }));
    await render(<SharedContentBrowser kind="channel" id={5} onOpen={onOpen} defaultTab="links" fetchPage={fetchPage} readPins={readPins} />);
    await flush();
    await act(async () => (host.querySelector('.shared-content__row') as HTMLButtonElement).click());
    expect(onOpen).toHaveBeenCalledWith(41);
    const chooseTab = (t: string) => act(async () => (host.querySelector(`[data-tab="${t}"][role="tab"]`) as HTMLButtonElement).click());
    await chooseTab('pins');
    await flush();
    expect(host.querySelector('.shared-content__row-label')?.textContent).toBe('Только для вас · Закреп');
    await chooseTab('links');
    await chooseTab('pins');
    await flush();
    expect(readPins).toHaveBeenCalledTimes(2);
  });
});
