import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { ProtectedMessageList } from './ProtectedMessageList';
import { ProtectedRecords, type ProtectedItem } from './protectedRecords';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The smallest RIFF/WEBP header is enough for a data URL.
const WEBP = btoa('RIFF\u0000\u0000\u0000\u0000WEBPVP8 ');
const item = (id: string, extra: Partial<ProtectedItem> = {}): ProtectedItem => ({
  id, createdAt: new Date(2026, 2, 1, 10, 0, id.length).toISOString(), content: `text ${id}`, fromMe: false, groupId: 'g1', ...extra,
});
const author = (i: ProtectedItem) => (i.fromMe ? { userId: 1, name: 'Ann' } : { userId: 2, name: 'Bob' });

describe('protected records', () => {
  it('keep one number per item for the open chat, and apart per session', () => {
    const records = new ProtectedRecords(7, author);
    const a = item('a');
    const [first] = records.build([a]);
    expect(records.build([a])[0]).toBe(first);
    // The same message read again from the store is a new object with the same number.
    const again = records.build([{ ...a }, item('b')]);
    expect(again.map((r) => r.id)).toEqual([first.id, first.id + 1]);
    expect(records.build([item('a', { groupId: 'g2' })])[0].id).not.toBe(first.id);
    expect(records.item(again[1])?.id).toBe('b');
    expect([first.user_id, first.display_name, first.channel_id, first.content]).toEqual([2, 'Bob', 7, 'text a']);
  });

  it('resolve only the emoji images a message carries itself', () => {
    const records = new ProtectedRecords(7, author);
    const [own, other] = records.build([
      item('a', { emojis: [{ reference: '<:pepe:5>', webp: WEBP }] }),
      item('b'),
    ]);
    expect(records.emojiSource(own, '<:pepe:5>')).toBe(`data:image/webp;base64,${WEBP}`);
    expect(records.emojiSource(own, '<:other:6>')).toBeNull();
    expect(records.emojiSource(other, '<:pepe:5>')).toBeNull();
  });
});

describe('protected message list', () => {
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
      return this.classList.contains('message-list-row') ? 100 : 0;
    });
  });
  afterAll(() => restore.forEach((r) => r()));

  it('draws the shared items with the chat\'s controls, its own emoji, and fetches nothing a message names', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const items = [
      item('a', { content: 'hi <:pepe:5>', emojis: [{ reference: '<:pepe:5>', webp: WEBP }] }),
      item('bb', { content: 'no image <:pepe:5>', fromMe: true }),
      item('ccc', { content: 'https://giphy.com/gifs/cat-abc123' }),
      item('dddd', { content: 'see https://www.youtube.com/watch?v=dQw4w9WgXcQ and https://h.example/pack/12' }),
    ];
    const onMenu = vi.fn();
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () => root.render(
      <ProtectedMessageList listKey="k" channelId={7} ownId={1} group={false} items={items} authorOf={author}
        renderControls={(i) => <span className="controls">{`controls ${i.id}`}</span>} onMenu={onMenu} />,
    ));
    await act(async () => new Promise((r) => setTimeout(r, 150)));

    const bubbles = [...host.querySelectorAll('.chat-message__text')].map((e) => e.textContent);
    expect(bubbles).toEqual(['hi ', 'no image :pepe:', 'https://giphy.com/gifs/cat-abc123', expect.stringContaining('youtube')]);
    expect([...host.querySelectorAll('.controls')].map((e) => e.textContent)).toEqual(['controls a', 'controls bb', 'controls ccc', 'controls dddd']);
    const images = [...host.querySelectorAll('img, iframe, video')].map((e) => e.getAttribute('src') ?? '');
    expect(images).toEqual([`data:image/webp;base64,${WEBP}`]);
    expect(host.querySelector('.message-gif-box')).toBeNull();
    expect(fetchSpy).not.toHaveBeenCalled();

    const row = host.querySelectorAll('.chat-message')[1];
    await act(async () => row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 30, clientY: 40 })));
    expect(onMenu).toHaveBeenCalledWith(items[1], 30, 40);
    act(() => root.unmount());
    host.remove();
    fetchSpy.mockRestore();
  }, 30_000);
});
