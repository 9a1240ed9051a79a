// Where the message list's view stands and where a jump puts it: the user's own scroll intent,
// the offset that shows a jump target, and the first visible message kept in place.
import type { ListVirtualizer } from '../virtualizer/ListVirtualizer';

const JUMP_KEYS = ['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' '];

/** Calls `stop` on the first wheel turn, touch, press or scrolling key; returns the unsubscribe. */
export function onUserScrollIntent(el: HTMLElement, stop: () => void): () => void {
  const keys = (e: KeyboardEvent) => JUMP_KEYS.includes(e.key) && stop();
  el.addEventListener('wheel', stop, { passive: true });
  el.addEventListener('touchstart', stop, { passive: true });
  el.addEventListener('pointerdown', stop);
  window.addEventListener('keydown', keys);
  return () => {
    el.removeEventListener('wheel', stop);
    el.removeEventListener('touchstart', stop);
    el.removeEventListener('pointerdown', stop);
    window.removeEventListener('keydown', keys);
  };
}

/** The offset that shows a jump target: 16 px below the top when tall, else centred. */
export function jumpOffset(el: HTMLElement, node: HTMLElement): number {
  const box = node.getBoundingClientRect();
  const view = el.getBoundingClientRect();
  const tall = box.height >= el.clientHeight - 32;
  const want = tall ? box.top - view.top - 16 : box.top - view.top - Math.max(16, (el.clientHeight - box.height) / 2);
  return Math.max(0, Math.min(el.scrollTop + want, el.scrollHeight - el.clientHeight));
}

/** The first message element whose top is inside the list's viewport, and that top. */
export function firstVisibleMessage(list: HTMLElement | null): { id: number; top: number } | null {
  if (!list) return null;
  const top = list.getBoundingClientRect().top + list.clientTop;
  for (const el of list.querySelectorAll<HTMLElement>('[data-message-id]')) {
    const at = el.getBoundingClientRect().top - top;
    if (at >= 0) return { id: Number(el.dataset.messageId), top: at };
  }
  return null;
}

/**
 * Puts the remembered message back at its distance from the top. The mounted rows are measured
 * first (a row that took older messages at its front keeps its key but not its height), then the
 * offset follows from the layout: the row's start, the message's place in its row, the offset.
 */
export function keepInPlace(list: HTMLElement, v: ListVirtualizer<HTMLDivElement, HTMLDivElement>, anchor: { id: number; top: number }): void {
  for (const row of list.querySelectorAll<HTMLElement>('.message-list-row')) v.resizeItem(Number(row.dataset.index), row.offsetHeight);
  const el = list.querySelector<HTMLElement>(`[data-message-id="${anchor.id}"]`);
  const row = el?.closest<HTMLElement>('.message-list-row');
  if (!el || !row) return;
  const start = v.getMeasurements().startOf(Number(row.dataset.index));
  const inRow = el.getBoundingClientRect().top - row.getBoundingClientRect().top;
  const diff = start + inRow - v.getScrollOffset() - anchor.top;
  if (Math.abs(diff) > 1) v.applyScrollAdjustment(diff);
}
