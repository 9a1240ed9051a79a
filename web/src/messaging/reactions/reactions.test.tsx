import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ReactionSummary } from '../records';
import { LEAVE_MS, MessageReactions, mergeLeaving } from './MessageReactions';
import { isLimitRefusal, orderReactions, reactionStep } from './reactionRules';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** The server's refusal of an eleventh reaction, as it words it. */
const SERVER_LIMIT = 'Максимум 10 разных реакций на сообщение';

const entry = (emoji: string, count: number, at: string | null, user_ids: number[] = []): ReactionSummary => ({ emoji, count, user_ids, first_reacted_at: at });
const ten = Array.from({ length: 10 }, (_, i) => entry(String.fromCodePoint(0x1f600 + i), 1, `2026-01-01T00:00:0${i}Z`, i === 0 ? [7] : [8]));

describe('reaction rules', () => {
  it('orders by count, then by the first reaction, a missing time first', () => {
    const later3 = entry('🎉', 3, '2026-01-02T00:00:00Z');
    const five = entry('👍', 5, '2026-01-03T00:00:00Z');
    const earlier3 = entry('❤️', 3, '2026-01-01T00:00:00Z');
    expect(orderReactions([later3, five, earlier3]).map((e) => e.emoji)).toEqual(['👍', '❤️', '🎉']);
    expect(orderReactions([entry('a', 1, '2026-01-01T00:00:00Z'), entry('b', 1, null)]).map((e) => e.emoji)).toEqual(['b', 'a']);
  });

  it.each([
    { name: 'own reaction removes', entries: [entry('👍', 2, null, [7, 9])], emoji: ' 👍 ', user: 7, step: { kind: 'remove', emoji: '👍' } },
    { name: 'another user’s adds', entries: [entry('👍', 1, null, [9])], emoji: '👍', user: 7, step: { kind: 'add', emoji: '👍' } },
    { name: 'an eleventh distinct is refused', entries: ten, emoji: '🦊', user: 7, step: { kind: 'limit' } },
    { name: 'one of the ten still toggles', entries: ten, emoji: ten[3]!.emoji, user: 7, step: { kind: 'add', emoji: ten[3]!.emoji } },
    { name: 'nobody signed in', entries: [], emoji: '👍', user: null, step: { kind: 'ignore' } },
    { name: 'blank emoji', entries: [], emoji: '  ', user: 7, step: { kind: 'ignore' } },
  ])('$name', ({ entries, emoji, user, step }) => {
    expect(reactionStep(entries, emoji, user)).toEqual(step);
  });

  it('recognises the limit in a refusal', () => {
    expect([SERVER_LIMIT, 'at most 10 distinct', 'Forbidden'].map(isLimitRefusal)).toEqual([true, true, false]);
  });

  it('keeps a chip that went at its former place', () => {
    const before = [entry('a', 3, null), entry('b', 2, null), entry('c', 1, null)].map((e) => ({ entry: e, leaving: false }));
    const merged = mergeLeaving(before, [entry('a', 3, null), entry('c', 1, null)]);
    expect(merged.map((c) => `${c.entry.emoji}${c.leaving ? '-' : ''}`)).toEqual(['a', 'b-', 'c']);
  });
});

describe('reaction bar', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  let host: HTMLDivElement;
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    host?.remove();
    document.querySelector('.reaction-limit-notice')?.remove();
    vi.useRealTimers();
  });
  const draw = (reactions: ReactionSummary[], onSetReaction: (id: number, emoji: string, add: boolean) => Promise<unknown>) => {
    host ??= document.createElement('div');
    document.body.appendChild(host);
    root ??= createRoot(host);
    act(() => root!.render(<MessageReactions messageId={5} reactions={reactions} userId={7} onSetReaction={onSetReaction} />));
  };
  const chip = (emoji: string) => host.querySelector<HTMLButtonElement>(`[data-emoji="${emoji}"]`)!;

  it('toggles, disables the chips while the request runs, and highlights the own reaction', async () => {
    let finish: () => void = () => {};
    const set = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    draw([entry('👍', 2, null, [7]), entry('🔥', 1, null, [9])], set);
    expect(chip('👍').getAttribute('aria-pressed')).toBe('true');
    act(() => chip('👍').click());
    expect(set).toHaveBeenCalledWith(5, '👍', false);
    expect(chip('🔥').disabled).toBe(true);
    act(() => chip('🔥').click());
    expect(set).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    expect(chip('🔥').disabled).toBe(false);
  });

  it('refuses an eleventh emoji with the notice and sends nothing', () => {
    const set = vi.fn(() => Promise.resolve());
    draw(ten, set);
    act(() => host.querySelector<HTMLButtonElement>('.message-reaction-add')!.click());
    const quick = [...host.querySelectorAll<HTMLButtonElement>('.message-reaction-picker .tuvimo-reaction-bar__button')].find((b) => b.textContent?.includes('👍'))!;
    act(() => quick.click());
    expect(set).not.toHaveBeenCalled();
    expect(document.querySelector('.reaction-limit-notice')?.textContent).toBe('Максимум 10 разных реакций на сообщение');
    expect(host.querySelector('.message-reaction-picker')).toBeNull();
  });

  it('shows the notice for a server refusal that names the limit', async () => {
    draw([entry('👍', 1, null, [9])], () => Promise.reject(new Error(SERVER_LIMIT)));
    await act(async () => chip('👍').click());
    expect(document.querySelector('.reaction-limit-notice')).not.toBeNull();
  });

  it('lets a chip that went fade out for a moment, and keeps one that comes back', () => {
    vi.useFakeTimers();
    const set = () => Promise.resolve();
    draw([entry('👍', 1, null), entry('🔥', 1, null)], set);
    draw([entry('👍', 1, null)], set);
    expect(chip('🔥').className).toContain('message-reaction-chip--leaving');
    expect(chip('🔥').disabled).toBe(true);
    act(() => vi.advanceTimersByTime(LEAVE_MS / 2));
    draw([entry('👍', 1, null), entry('🔥', 2, null)], set);
    act(() => vi.advanceTimersByTime(LEAVE_MS));
    expect(chip('🔥').className).not.toContain('leaving');
    draw([entry('👍', 1, null)], set);
    act(() => vi.advanceTimersByTime(LEAVE_MS + 1));
    expect(chip('🔥')).toBeNull();
  });
});
