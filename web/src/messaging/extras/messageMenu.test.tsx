import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { updateChat } from '../openChat';
import type { MessageRecord } from '../records';
import { registerMessagingSeams } from '../seams';
import { ChatExtrasLayer, openMessageMenu } from './ChatExtras';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const message = (id: number, userId: number): MessageRecord => ({ id, channel_id: 9, user_id: userId, username: `u${userId}`, display_name: null, content: 'hello', created_at: '2026-01-01T00:00:00Z' }) as unknown as MessageRecord;

describe('message menu', () => {
  let stop: () => void = () => {};
  let host: HTMLDivElement;
  let root: ReturnType<typeof createRoot>;
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    stop();
  });

  const itemsFor = (m: MessageRecord, canDeleteOthers: boolean, onDelete = vi.fn(), openReport = vi.fn(), guildSlug: string | null = null) => {
    stop = registerMessagingSeams({ canDeleteOthersInOpenChannel: () => canDeleteOthers, openReport, canPinForEveryoneInOpenChannel: () => false, openGuildSlug: () => guildSlug });
    updateChat({ channelId: 9, guildId: 3, userId: 1 });
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    act(() => root.render(<ChatExtrasLayer ownId={1} onReply={() => {}} onEdit={() => {}} onDelete={onDelete} />));
    act(() => openMessageMenu(m, 10, 10));
    return [...document.querySelectorAll('[data-menu-item-id]')].map((e) => e.getAttribute('data-menu-item-id'));
  };

  test.each([
    ['own message, no right', 1, false, true, false],
    ["another's message, no right", 2, false, false, true],
    ["another's message with the delete right", 2, true, true, true],
  ] as const)('%s: delete %s, report %s', (_name, author, right, deletable, reportable) => {
    const ids = itemsFor(message(50, author), right);
    expect(ids.includes('delete-message')).toBe(deletable);
    expect(ids.includes('report-message')).toBe(reportable);
  });

  test("deleting another's message goes to the chat view's delete; a report names the message and its author", () => {
    const onDelete = vi.fn();
    const openReport = vi.fn();
    itemsFor(message(51, 2), true, onDelete, openReport);
    act(() => (document.querySelector('[data-menu-item-id="report-message"]') as HTMLElement).click());
    expect(openReport).toHaveBeenCalledWith({ type: 'message', id: 51, label: 'u2', messageContent: 'hello' });
    act(() => openMessageMenu(message(51, 2), 10, 10));
    act(() => (document.querySelector('[data-menu-item-id="delete-message"]') as HTMLElement).click());
    expect(onDelete).toHaveBeenCalledWith(expect.objectContaining({ id: 51 }));
  });

  test('the copy entries of a guild message fold into one submenu; its text entry copies the plain text', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const ids = itemsFor(message(52, 2), false, vi.fn(), vi.fn(), 'team');
    expect(ids).toContain('copy-options');
    expect(ids).not.toContain('copy-message-link');
    const folded = document.querySelector('[data-menu-item-id="copy-options"]') as HTMLElement;
    expect(folded.textContent).toContain('Копировать текст');
    await act(async () => folded.click());
    const sub = [...document.querySelectorAll<HTMLElement>('[data-menu-submenu] .tuvimo-context-menu__item')].map((e) => e.textContent);
    expect(sub).toEqual(['Текст', 'Копировать ссылку']);
    const entry = document.querySelector<HTMLElement>('[data-menu-submenu] .tuvimo-context-menu__item')!;
    act(() => entry.click());
    expect(writeText).toHaveBeenCalledWith('hello');
  });
});
