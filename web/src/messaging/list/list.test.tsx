import 'fake-indexeddb/auto';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { readMessage, type MessageRecord } from '../records';
import { appendMessages, prependMessages } from '../messageArrays';
import { bubbleClasses, bubbleRadii, foldCopyEntries, messageParts, radiiClass } from './bubble';
import { MessageItemBody, quoteText, type MessageItemLabels } from './MessageItem';
import { MessageList } from './MessageList';
import { dayLabel, formatMessageTime } from './listTime';
import ruWords from '../../locales/ru.json';
import enWords from '../../locales/en.json';
import ukWords from '../../locales/uk.json';
import deWords from '../../locales/de.json';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const msg = (id: number, extra: Record<string, unknown> = {}): MessageRecord =>
  readMessage({ id, user_id: 1, username: 'ann', content: `message ${id}`, created_at: new Date(2026, 2, 1, 10, 0, id).toISOString(), ...extra })!;
const image = (id: number, inline = true) => ({ id, file_name: `p${id}.png`, mime_type: 'image/png', file_size: 10, s3_url: `https://f.example/${id}.png`, display_inline: inline });

describe('bubble', () => {
  it.each([
    { name: 'consecutive outgoing, next not', args: { outgoing: true, consecutive: true, nextConsecutive: false, hasReply: false }, radii: [12, 4, 12, 12], value: '12px 4px 12px 12px' },
    { name: 'with a reply quote', args: { outgoing: true, consecutive: true, nextConsecutive: true, hasReply: true }, radii: [12, 12, 12, 12], value: '12px' },
    { name: 'incoming in the middle of a run', args: { outgoing: false, consecutive: true, nextConsecutive: true, hasReply: false }, radii: [4, 12, 12, 4], value: '4px 12px 12px 4px' },
  ])('radii: $name', ({ args, radii, value }) => {
    const r = bubbleRadii(args);
    expect([r.topLeft, r.topRight, r.bottomRight, r.bottomLeft]).toEqual(radii);
    expect(r.value).toBe(value);
  });

  it('draws every reachable shape with a class of the style sheet, with its image and embed radii', () => {
    const css = readFileSync(resolve(process.cwd(), 'src/messaging/list/messageList.css'), 'utf8').replace(/\s+/g, ' ');
    const flags = [false, true];
    for (const outgoing of flags)
      for (const consecutive of flags)
        for (const nextConsecutive of flags)
          for (const hasReply of flags) {
            const r = bubbleRadii({ outgoing, consecutive, nextConsecutive, hasReply });
            const image = [r.topLeft, r.topRight, r.bottomRight, r.bottomLeft].map((v) => `${v - 2}px`).join(' ');
            expect(css).toContain(`.${radiiClass(r)} { border-radius: ${r.value}; --chat-image-radius: ${image}; --embed-radius: ${r.value}; }`);
          }
  });

  it.each([
    { name: 'one inline image', extra: { files: [image(1)] }, cls: 'message-single-photo' },
    { name: 'two images', extra: { files: [image(1), image(2)] }, cls: 'message-media-bubble' },
    { name: 'an image not inline', extra: { files: [image(1, false)] }, cls: 'message-media-bubble' },
    { name: 'a sticker', extra: { content: 'https://h.example/api/expressions/sticker/1/image' }, cls: 'message-sticker-only' },
    { name: 'text', extra: {}, cls: 'message-text-bubble' },
  ])('classes: $name', ({ extra, cls }) => {
    const parts = messageParts(msg(1, extra), 1);
    expect(bubbleClasses(parts)).toEqual(['bubble-out', cls]);
  });

  it('keeps a not-inline image among the files', () => {
    const parts = messageParts(msg(1, { files: [image(1, false)] }), 2);
    expect([parts.inlineImages.length, parts.otherFiles.length, parts.outgoing]).toEqual([0, 1, false]);
  });

  it('folds two or more copy entries into one submenu', () => {
    const click = () => {};
    const entries = [{ id: 'reply', label: 'Reply', onClick: click }, { id: 'copy', label: 'Copy', onClick: click }, { id: 'pin', label: 'Pin', onClick: click }, { id: 'copy-id', label: 'Copy ID', onClick: click }];
    expect(foldCopyEntries(entries, 'Копировать текст', 'Текст')).toEqual([
      { id: 'reply', label: 'Reply', onClick: click },
      { id: 'copy-options', icon: 'clone', label: 'Копировать текст', onClick: expect.any(Function), submenu: [{ id: 'copy', label: 'Текст', onClick: click }, { id: 'copy-id', label: 'Copy ID', onClick: click }] },
      { id: 'pin', label: 'Pin', onClick: click },
    ]);
    expect(foldCopyEntries(entries.slice(0, 3), 'x', 'y')).toHaveLength(3);
  });
});

describe('message item', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  let host: HTMLDivElement;
  const labels: MessageItemLabels = { editedShort: 'изм.', forwardedHeader: 'Переслано', botBadge: 'Бот', cancel: 'Отмена', saveChanges: 'Сохранить изменения', filesSection: 'Файлы', usesCommand: 'Использует команду', usesCommandInQuote: 'использует команду', usedCommand: 'использовал', notShown: 'Не удалось показать сообщение', webhook: 'Webhook', pinned: 'Закреплённое сообщение' };
  const render = async (node: ReactNode) => {
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () => root!.render(node));
    return host;
  };
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
  });
  const item = (message: MessageRecord, extra: Partial<Parameters<typeof MessageItemBody>[0]> = {}) => (
    <MessageItemBody message={message} isConsecutive={false} isNextConsecutive={false} isDirectMessagesMode={false} currentUserId={2} formatDate={() => '10:00'} labels={labels} {...extra} />
  );

  it('quotes deleted messages, stickers and long texts', () => {
    expect(quoteText(msg(1, { is_deleted: true })).preview).toBe('Сообщение удалено');
    expect(quoteText(msg(1, { content: 'https://h.example/api/expressions/sticker/2/image' })).preview).toBe('Стикер');
    const long = quoteText(msg(1, { content: 'x'.repeat(130) }));
    expect([long.preview.length, long.preview.endsWith('…'), long.full.length]).toEqual([121, true, 130]);
  });

  it('shows neither the edited mark nor reactions on a deleted message', async () => {
    const el = await render(item(msg(1, { is_deleted: true, edited_at: '2026-03-01T10:00:00Z', reactions: [{ emoji: '👍', count: 1, user_ids: [1] }] })));
    expect(el.textContent).toContain('Сообщение удалено');
    expect(el.querySelector('.message-edited')).toBeNull();
    expect(el.querySelector('.message-reactions')).toBeNull();
  });

  it('draws the author line, the edited mark, the reply quote and a forward', async () => {
    const target = msg(5, { content: 'the original', username: 'bob', user_id: 3 });
    const forwarded = { source_type: 'message', source_subtype: 'channel', from_author_name: 'Ann', from_source_name: 'general' };
    const el = await render(item(msg(6, { edited_at: '2026-03-01T10:00:00Z', forwarded }), { replyTarget: target }));
    expect(el.querySelector('.message-author-name')?.textContent).toBe('ann');
    expect(el.querySelector('.message-edited')?.textContent).toBe('изм.');
    expect(el.querySelector('.message-reply')?.getAttribute('title')).toBe('bob: the original');
    expect(el.querySelector('.forwarded-name')?.textContent).toBe('general');
    expect(el.querySelector('.forwarded-author')?.textContent).toBe('Ann');
    expect(el.querySelector('.forwarded-badge')?.textContent).toBe('#');
  });

  it.each([
    ['a forward without text of its own shows the text copied from its source', '', 'the **post**', 'the post'],
    ['text of its own comes first', 'mine', 'theirs', 'mine'],
  ])('%s', async (_, own, copied, shown) => {
    const forwarded = { source_type: 'public', from_source_name: 'Evening News', from_author_name: 'Owner', content: copied };
    const el = await render(item(msg(7, { content: own, forwarded })));
    expect(el.querySelector('.forwarded-name')?.textContent).toBe('Evening News');
    expect(el.querySelector('.chat-message__text')?.textContent).toBe(shown);
  });

  it('edits in place: Enter submits, Escape cancels, a blank text cannot be saved', async () => {
    const submit = vi.fn();
    const cancel = vi.fn();
    const el = await render(item(msg(1, { user_id: 2 }), { isEditing: true, editValue: '  ', onEditSubmit: submit, onEditCancel: cancel }));
    const area = el.querySelector('textarea')!;
    const save = [...el.querySelectorAll('button')].find((b) => b.textContent === 'Сохранить изменения')!;
    expect(save.disabled).toBe(true);
    await act(async () => area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(submit).not.toHaveBeenCalled();
    await act(async () => area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(cancel).toHaveBeenCalledOnce();
  });
});

describe('message list', () => {
  // jsdom lays nothing out: give the scroll area a height and every row one.
  const restore: Array<() => void> = [];
  beforeAll(() => {
    const define = (name: string, get: (this: HTMLElement) => number) => {
      const before = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
      Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get });
      restore.push(() => before && Object.defineProperty(HTMLElement.prototype, name, before));
    };
    define('clientHeight', function () {
      return this.classList.contains('message-list') ? 600 : 0;
    });
    define('offsetHeight', function () {
      return this.classList.contains('message-list-row') ? 500 : 0;
    });
  });
  afterAll(() => restore.forEach((r) => r()));

  it('mounts only the rows near the end of a long conversation and loads older history at the top', async () => {
    const messages = Array.from({ length: 600 }, (_, i) => msg(i + 1, { created_at: new Date(2026, 2, 1, 0, 0, i * 10).toISOString() }));
    const onLoadMore = vi.fn().mockResolvedValue(undefined);
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () => root.render(<MessageList messages={messages} channelId={7} isDirectMessagesMode={false} currentUserId={9} canLoadMore onLoadMore={onLoadMore} />));
    await act(async () => new Promise((r) => setTimeout(r, 120)));
    const rows = host.querySelectorAll('.message-list-row');
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(20);
    expect(host.textContent).toContain('message 600');
    expect(host.textContent).not.toContain('message 1 ');
    const scroller = host.querySelector('.message-list') as HTMLDivElement;
    await act(async () => {
      scroller.scrollTop = 0;
      scroller.dispatchEvent(new Event('scroll'));
      scroller.dispatchEvent(new Event('scroll'));
    });
    expect(onLoadMore).toHaveBeenCalledOnce();
    act(() => root.unmount());
    host.remove();
  }, 30_000);

  it('draws a row again when what it shows changes outside its own messages: a reply target loaded later, a pin', async () => {
    const messages = Array.from({ length: 21 }, (_, i) => msg(i + 10, i === 20 ? { reply_to_id: 5 } : {}));
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const draw = (list: MessageRecord[], pinned: number[] = []) =>
      act(async () => root.render(<MessageList messages={list} channelId={7} isDirectMessagesMode={false} currentUserId={9} pinnedMessageIds={pinned} />));
    await draw(messages);
    const replying = () => host.querySelector('[data-message-id="30"]')!.closest('.message-row')!;
    expect(host.querySelector('[data-message-id="30"]')).not.toBeNull();
    expect(replying().querySelector('.message-reply')).toBeNull();
    const older = prependMessages(messages, [msg(5)]);
    await draw(older);
    expect(replying().querySelector('.message-reply-text')?.textContent).toBe('message 5');
    expect(replying().querySelector('.message-pin')).toBeNull();
    await draw(older, [30]);
    expect(replying().querySelector('.message-pin')).not.toBeNull();
    act(() => root.unmount());
    host.remove();
  }, 30_000);

  it('draws the messages a row already had again when an append changes their neighbour: the avatar moves to the new last message', async () => {
    const messages = Array.from({ length: 5 }, (_, i) => msg(i + 10));
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const draw = (list: MessageRecord[]) => act(async () => root.render(<MessageList messages={list} channelId={7} isDirectMessagesMode={false} currentUserId={9} />));
    const avatarOf = (id: number) => !!host.querySelector(`[data-message-id="${id}"]`)!.closest('.message-row')!.querySelector('.status-avatar');
    await draw(messages);
    expect([avatarOf(13), avatarOf(14)]).toEqual([false, true]);
    const more = appendMessages(messages, [msg(15)]);
    await draw(more);
    expect([avatarOf(14), avatarOf(15)]).toEqual([false, true]);
    act(() => root.unmount());
    host.remove();
  }, 30_000);

  it('a reply quote reads mentions as names and follows the deletion of the message it answers', async () => {
    const target = msg(20, { content: '<@3> согласен? <@&5>', user_id: 3, username: 'bob' });
    const answer = msg(21, { reply_to_id: 20, reply_to: { id: 20, user_id: 3, username: 'bob', content: '<@3> согласен? <@&5>' } });
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const roles = [{ id: 5, name: 'Mods' }];
    const draw = (list: MessageRecord[]) => act(async () => root.render(<MessageList messages={list} channelId={7} isDirectMessagesMode={false} currentUserId={9} channelRoles={roles} />));
    const quote = () => host.querySelector('[data-message-id="21"]')!.closest('.message-row')!.querySelector('.message-reply-text')?.textContent;
    await draw([target, answer]);
    expect(quote()).toBe('@bob согласен? @Mods');
    await draw([{ ...target, is_deleted: true }, answer]);
    expect(quote()).toBe('Сообщение удалено');
    act(() => root.unmount());
    host.remove();
  }, 30_000);

  it('labels days and formats times by the setting', () => {
    const now = new Date(2026, 2, 10, 12).getTime();
    expect(dayLabel(new Date(2026, 2, 10, 1).getTime(), 'ru', ruWords.messages, now)).toBe('Сегодня');
    expect(dayLabel(new Date(2026, 2, 9, 23).getTime(), 'de', deWords.messages, now)).toBe('Gestern');
    expect(dayLabel(new Date(2026, 2, 9, 23).getTime(), 'uk', ukWords.messages, now)).toBe('Учора');
    expect(dayLabel(new Date(2026, 2, 8, 23).getTime(), 'de', deWords.messages, now)).toBe('8. März');
    expect(dayLabel(new Date(2025, 0, 5).getTime(), 'en', enWords.messages, now)).toBe('January 5, 2025');
    expect(formatMessageTime('2026-03-01T15:04:00Z', 'en', '12')).toMatch(/\d{1,2}:04\s?[AP]M/);
    expect(formatMessageTime('not a date', 'en', '24')).toBe('');
    // Formatted times are kept per setting and minute: each call answers what a fresh formatter gives.
    const fresh = (iso: string, twelve: boolean) => new Intl.DateTimeFormat('en', { hour: twelve ? 'numeric' : '2-digit', minute: '2-digit', hour12: twelve }).format(Date.parse(iso));
    for (const iso of ['2026-03-01T15:04:59Z', '2026-03-01T15:05:00.001Z', '2026-03-01T15:04:00Z', '1960-06-01T10:20:30Z'])
      for (const twelve of [true, false]) expect([iso, twelve, formatMessageTime(iso, 'en', twelve ? '12' : '24')]).toEqual([iso, twelve, fresh(iso, twelve)]);
  });
});
