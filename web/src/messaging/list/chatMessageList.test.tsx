import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { LIST_VIEWER, giveListViewportHeight, listAreaProps } from './testing';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatListAreaProps } from '../ChatListArea';
import type { ChatMessage } from '../openChat';

const api = vi.hoisted(() => ({ getRoles: vi.fn() }));
vi.mock('../../shell/api/api', () => ({ api }));
const request = vi.hoisted(() => ({ apiRequest: vi.fn() }));
vi.mock('../../shell/api/requestCore', async (real) => ({ ...(await real<object>()), apiRequest: request.apiRequest }));

const source = vi.hoisted(() => ({ openForwardedSource: vi.fn(async (_message: { forwarded: { source_id: number } }) => true) }));
vi.mock('../extras/forwardSource', () => source);

const { default: ChatMessageList } = await import('./ChatMessageList');
const { ListBoundary } = await import('./ListBoundary');
const { notePostViews } = await import('../postViews');
const { authorColor } = await import('../records');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ME = LIST_VIEWER;
const record = (id: number, extra: Record<string, unknown> = {}) =>
  ({ id, channel_id: 7, user_id: 1, username: 'ann', content: `message ${id}`, created_at: new Date(Date.now() - 60_000 + Number(id)).toISOString(), ...extra }) as unknown as ChatMessage;

let root: ReturnType<typeof createRoot> | null = null;
let host: HTMLDivElement;

const props = listAreaProps;

const draw = async (p: ChatListAreaProps) => {
  await act(async () => root!.render(<ChatMessageList {...p} />));
  // The rows mount once the list has measured its viewport.
  await act(async () => new Promise((r) => setTimeout(r, 120)));
};
const messageEl = (id: number) => host.querySelector<HTMLElement>(`[data-message-id="${id}"]`);

let restoreHeight = () => {};
beforeAll(() => (restoreHeight = giveListViewportHeight()));
afterAll(() => restoreHeight());

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  api.getRoles.mockReset().mockResolvedValue({ roles: [{ id: 5, name: 'Mods', color: '#ff0000' }] });
  request.apiRequest.mockReset().mockResolvedValue({ commands: [{ name: 'roll' }, { name: 'off', disabled: true }] });
});
afterEach(() => {
  act(() => root?.unmount());
  host.remove();
  vi.useRealTimers();
});

describe('the chat view message list', () => {
  it('draws records of any shape the server sends: absent lists, a poll without options, ids as text', async () => {
    const odd = [
      record(1, { components: null, reactions: null, file_ids: null }),
      record(2, { poll: { question: 'Lunch?' } }),
      record('3' as unknown as number, { content: 'id as text' }),
      record(4, { components: [{ components: null }, 'junk'], forwarded: 'junk' }),
    ];
    await draw(props(odd));
    expect(host.textContent).toContain('message 1');
    expect(host.textContent).toContain('Lunch?');
    expect(messageEl(3)?.textContent).toContain('id as text');
    expect(messageEl(4)).not.toBeNull();
    expect(host.querySelector('.chat-message-list-area__failed, .message-item-failed')).toBeNull();
  });

  it('shows "not sent" on a copy once its 30 s are up, with nothing else changing', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const copy = record(-Date.now(), { user_id: ME, content: 'waiting', created_at: new Date().toISOString() });
    await draw(props([record(1), copy]));
    expect(host.textContent).toContain('waiting');
    expect(host.textContent).not.toContain('Не удалось отправить');
    await act(async () => vi.advanceTimersByTime(29_000));
    expect(host.textContent).not.toContain('Не удалось отправить');
    await act(async () => vi.advanceTimersByTime(1_100));
    expect(host.textContent).toContain('Не удалось отправить');
  });

  it('stays where the reader left it when the chat view draws again with new callbacks; follows the end when a copy turns "not sent"', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const copy = record(-Date.now(), { user_id: ME, content: 'waiting', created_at: new Date().toISOString() });
    const messages = [record(1), copy];
    await draw(props(messages));
    const list = host.querySelector<HTMLElement>('.message-list')!;
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(list.style.visibility).toBe('visible');
    const moves = vi.fn();
    list.scrollTo = moves as unknown as HTMLElement['scrollTo'];
    // A reopened chat is put back at its place while the chat view renders on; every render
    // hands the list fresh callbacks, which must not send it to the end.
    for (let i = 0; i < 3; i++) await act(async () => root!.render(<ChatMessageList {...props(messages, { onRemoveUnsent: () => {} })} />));
    expect(moves).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(29_500));
    expect(host.textContent).toContain('Не удалось отправить');
    expect(moves).toHaveBeenCalled();
  });

  it('in a guild channel: hides a command a bot answers, names roles, rings mentions of the viewer, opens authors', async () => {
    const onUserClick = vi.fn();
    const messages = [
      record(1, { content: '/roll 20' }),
      record(2, { content: '/off now' }),
      record(3, { content: 'ping <@&5>' }),
      record(4, { content: '<@2> look' }),
    ];
    await draw(props(messages, { isDirectMessagesMode: false, guildId: 9, onUserClick }));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(request.apiRequest).toHaveBeenCalledWith('/api/guilds/9/commands');
    expect(api.getRoles).toHaveBeenCalledWith(9);
    expect(messageEl(1)).toBeNull();
    expect(messageEl(2)?.textContent).toContain('/off now');
    expect(messageEl(3)?.querySelector('.chat-markdown-role')?.textContent).toContain('Mods');
    expect(messageEl(4)?.querySelector('.message-bubble--mentioned')).not.toBeNull();
    expect(host.querySelector('[data-list-id]')?.getAttribute('data-list-id')).toBe('guild:7');
    const author = host.querySelector<HTMLElement>('.message-author-name')!;
    await act(async () => author.click());
    expect(onUserClick.mock.calls.map((c) => c[0])).toEqual([1]);
  });

  it("a forward's label opens its source", async () => {
    await draw(props([record(1, { content: '', forwarded: { source_type: 'message', source_subtype: 'dm', source_id: 77, from_author_name: 'Bob' } })]));
    const label = messageEl(1)!.querySelector<HTMLElement>('.forwarded-label[role="button"]')!;
    await act(async () => label.click());
    expect(source.openForwardedSource.mock.calls.map(([m]) => m.forwarded.source_id)).toEqual([77]);
  });

  it('an uncached chat that loads shows eight placeholders under the loading label after 140 ms; the empty state only once loaded', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await act(async () => root!.render(<ChatMessageList {...props([], { loading: true })} />));
    expect(host.querySelector('.message-list-placeholders')).toBeNull();
    await act(async () => vi.advanceTimersByTime(150));
    const placeholders = host.querySelector('.message-list-placeholders');
    expect(placeholders?.getAttribute('aria-label')).toBe('Загрузка...');
    expect(placeholders?.querySelectorAll('.message-placeholder')).toHaveLength(8);
    expect(host.querySelector('.message-list-empty')).toBeNull();
    await act(async () => root!.render(<ChatMessageList {...props([], { loading: false })} />));
    await act(async () => vi.advanceTimersByTime(150));
    expect(host.querySelector('.message-list-placeholders')).toBeNull();
    expect(host.querySelector('.message-list-empty')).not.toBeNull();
  });

  it('in a direct chat: asks the guild nothing, keeps a slash text, and has the direct identity', async () => {
    await draw(props([record(1, { content: '/roll 20' })], { isDirectMessagesMode: true, guildId: null }));
    expect(messageEl(1)?.textContent).toContain('/roll 20');
    expect(request.apiRequest).not.toHaveBeenCalled();
    expect(host.querySelector('[data-list-id]')?.getAttribute('data-list-id')).toBe('dm:7');
  });
});

describe('the list boundary', () => {
  it('shows its fallback for a child that cannot be drawn, leaves its neighbours, and tries again on a new key', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Broken = ({ fail }: { fail: boolean }) => {
      if (fail) throw new TypeError("Cannot read properties of null (reading 'length')");
      return <span>drawn</span>;
    };
    const view = (key: number, fail: boolean) => (
      <>
        <ListBoundary resetKey={key} fallback={<i>not shown</i>}>
          <Broken fail={fail} />
        </ListBoundary>
        <b>neighbour</b>
      </>
    );
    await act(async () => root!.render(view(1, true)));
    expect(host.textContent).toBe('not shownneighbour');
    await act(async () => root!.render(view(1, false)));
    expect(host.textContent).toBe('not shownneighbour');
    await act(async () => root!.render(view(2, false)));
    expect(host.textContent).toBe('drawnneighbour');
  });
});

describe('message layouts as the chat view draws them', () => {
  const file = (id: number, mime: string) => ({ id, file_name: `f${id}`, mime_type: mime, file_url: `/api/files/${id}`, file_size: 10 });

  it('a round video note carries its time over the video, with no bubble', async () => {
    await draw(props([record(1, { content: '', message_subtype: 'video_note', files: [file(1, 'video/webm')], edited_at: '2026-01-01T00:00:00Z' })]));
    const box = messageEl(1)!.querySelector('.message-video-note-box')!;
    expect(box).not.toBeNull();
    expect(messageEl(1)!.querySelector('.message-bubble')).toBeNull();
    const overlay = box.querySelector('.message-time-overlay')!;
    expect(overlay.querySelector('.message-time')?.textContent).toMatch(/\d/);
    // The edited mark is plain text here, not the history button.
    expect(overlay.querySelector('span.message-edited')).not.toBeNull();
    expect(overlay.querySelector('button')).toBeNull();
  });

  it("over a video note the author's name takes the author's colour; in a bubble it keeps the accent", async () => {
    const note = record(1, { user_id: 3, content: '', message_subtype: 'video_note', files: [file(1, 'video/webm')] });
    await draw(props([note, record(2, { user_id: 4, content: 'text' })], { isDirectMessagesMode: false, guildId: 9 }));
    const tinted = messageEl(1)!.querySelector<HTMLElement>('.message-video-note-box .message-author')!;
    expect(tinted.classList.contains('message-author--tinted')).toBe(true);
    expect(tinted.style.getPropertyValue('--author-color')).toBe(authorColor(3));
    expect(messageEl(2)!.querySelector('.message-author')!.classList.contains('message-author--tinted')).toBe(false);
  });

  it('a forwarded public post is a card with its time, views and its reactions drawn once, in its footer', async () => {
    const forwarded = { source_type: 'public', source_id: 55, from_source_name: 'Новости', from_author_name: 'Ann', content: 'пост канала', forwarded_at: '2026-01-01T09:05:00Z' };
    await draw(props([record(1, { content: '', forwarded, reactions: [{ emoji: '👍', count: 2, user_ids: [1, 3] }] })]));
    const card = messageEl(1)!.querySelector('.message-forwarded-post')!;
    expect(card).not.toBeNull();
    expect(card.querySelector('.forwarded-label--compact')?.textContent).toContain('Новости');
    expect(card.querySelector('.forwarded-author')).toBeNull();
    expect(card.querySelector('.chat-message__text')?.textContent).toBe('пост канала');
    expect(card.querySelector('.message-forwarded-post__views')?.textContent?.trim()).toBe('0');
    expect(card.querySelector('.message-forwarded-post__footer .message-reactions')).not.toBeNull();
    expect(messageEl(1)!.querySelectorAll('.message-reactions')).toHaveLength(1);
    // Once the public's feed has read the post, the card shows its views, and follows them.
    await act(async () => notePostViews([{ id: 55, view_count: 41 }, { id: 56, view_count: 7 }]));
    expect(messageEl(1)!.querySelector('.message-forwarded-post__views')?.textContent?.trim()).toBe('41');
    await act(async () => notePostViews([{ id: 55, view_count: 42 }]));
    expect(messageEl(1)!.querySelector('.message-forwarded-post__views')?.textContent?.trim()).toBe('42');
  });

  it("a bot's command call is a chip that puts the call into the composer; a quote of a call says so", async () => {
    const { draftKey, getDraft } = await import('../composer/drafts');
    const call = { id: 1, channel_id: 7, user_id: 1, username: 'ann', content: '/roll 20', created_at: new Date().toISOString() };
    const messages = [record(2, { is_bot: true, user_id: 8, username: 'dice', content: '/roll 6' }), record(3, { is_bot: true, user_id: 8, username: 'dice', content: 'выпало 4', reply_to_id: 1, reply_to: call })];
    await draw(props(messages, { isDirectMessagesMode: false, guildId: 9 }));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    const chip = messageEl(2)!.querySelector<HTMLElement>('button.message-command-chip')!;
    expect(chip.textContent).toBe('Использует команду /roll');
    await act(async () => chip.click());
    expect(getDraft(draftKey('channel', [7])).text).toBe('/roll 6');
    const quote = messageEl(3)!.querySelector<HTMLElement>('.message-reply')!;
    expect(quote.textContent).toBe('@annиспользует команду /roll');
    expect(quote.title).toBe('ann использовал /roll 20');
  });
});

