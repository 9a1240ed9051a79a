import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';
import { TYPING_FADE_MS, TypingLine } from './TypingLine';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => vi.useRealTimers());

it('shows the typing line at once with its dots, fades the last names out, then leaves', async () => {
  vi.useFakeTimers();
  const host = document.createElement('div');
  const root = createRoot(host);
  const draw = (typing: { user_id: number; username?: string; display_name?: string }[]) => act(async () => root.render(<TypingLine typing={typing} />));
  const line = () => host.querySelector('[data-testid="typing-line"]');
  await draw([]);
  expect(line()).toBeNull();
  await draw([{ user_id: 1, username: 'ann' }, { user_id: 2, display_name: 'Bob' }]);
  expect(line()?.textContent).toBe('ann и ещё 1 печатают');
  expect(line()?.querySelectorAll('.typing-line__dots span')).toHaveLength(3);
  expect(line()?.classList.contains('typing-line--fading')).toBe(false);
  await draw([]);
  expect(line()?.textContent).toBe('ann и ещё 1 печатают');
  expect(line()?.classList.contains('typing-line--fading')).toBe(true);
  await act(async () => vi.advanceTimersByTime(TYPING_FADE_MS - 10));
  expect(line()).not.toBeNull();
  await act(async () => vi.advanceTimersByTime(20));
  expect(line()).toBeNull();
  // Someone typing again while it fades brings it back at once.
  await draw([{ user_id: 1, username: 'ann' }]);
  await draw([]);
  await draw([{ user_id: 3, username: 'cat' }]);
  expect([line()?.textContent, line()?.classList.contains('typing-line--fading')]).toEqual(['cat печатает', false]);
  act(() => root.unmount());
});
