import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getEmojiCategories, keywordTablesLoaded, keywordsFor, matchesQuery, mergeKeywordTables, normaliseSearch, rawCategoryEmoji } from './emojiData';
import { ExpressionPicker } from './ExpressionPicker';
import { placePanel, clampResized } from './placement';
import { builtInSections, limitSections, orderTabs, searchSections } from './pickerModel';
import { RECENT_EXPRESSIONS_KEY, cleanRecents, readRecentExpressions, readRecentSections, recordRecentExpression } from './recentExpressions';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('built-in emoji', () => {
  it.each([
    ['smileys', 95, 95, '😊 😀 😁 😂 🤣 😃 😄 😅'],
    ['people', 56, 56, '👍 👎 👊 ✊ 🤛 🤜 🤞 ✌️'],
    ['animals', 164, 161, '🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼'],
    ['food', 102, 102, '🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇'],
    ['activities', 109, 109, '⚽ 🏀 🏈 ⚾ 🥎 🎾 🏐 🏉'],
    ['travel', 106, 106, '🌍 🌎 🌏 🌐 🗺️ 🧭 🏔️ ⛰️'],
    ['objects', 198, 198, '⌚ 📱 📲 💻 ⌨️ 🖥️ 🖨️ 🖱️'],
    ['symbols', 255, 255, '❤️ 🧡 💛 💚 💙 💜 🖤 🤍'],
  ] as const)('%s: %i entries, %i shown, beginning as given', (id, count, distinct, first) => {
    expect(rawCategoryEmoji(id)).toHaveLength(count);
    const category = getEmojiCategories().find((c) => c.id === id)!;
    expect(category.emoji).toHaveLength(distinct);
    expect(category.emoji.slice(0, 8).join(' ')).toBe(first);
  });

  it('names every built-in emoji in English, and merges the interface language before English', async () => {
    const en = await keywordsFor('en');
    const missing = getEmojiCategories().flatMap((c) => c.emoji).filter((e) => !en[e]?.[0]);
    expect(missing).toEqual([]);
    expect(en['❤️']![0]).toBe('red heart');
    const ru = await keywordsFor('ru');
    expect(ru['❤️']).toEqual(expect.arrayContaining(['сердце', 'heart']));
    expect(ru['❤️']![0]).toBe('алое сердце');
    expect(mergeKeywordTables({ a: ['x'] }, { a: ['y'], b: ['z'] })).toEqual({ a: ['y', 'x'] });
  });
});

describe('search', () => {
  it.each([
    ['Café', 'cafe'],
    ['ЁЛКА', 'елка'],
    ['  ✌️  ', '✌'],
    ['ﬁre', 'fire'],
  ])('normalises %j to %j', (text, out) => {
    expect(normaliseSearch(text, 'ru')).toBe(out);
  });

  it('requires every word, and finds ❤️ by Russian and English words alike', async () => {
    expect(matchesQuery('red heart', 'red heart love')).toBe(true);
    expect(matchesQuery('red cat', 'red heart love')).toBe(false);
    const sections = builtInSections((id) => id, await keywordsFor('ru'));
    const found = (q: string) => searchSections(sections, q, 'ru').flatMap((s) => s.items.map((i) => i.value));
    expect(found('сердце')).toContain('❤️');
    expect(found('heart')).toContain('❤️');
    expect(found('ёлка')).toEqual(found('елка'));
    expect(found('красное сердце')).toContain('❤️');
    expect(found('сердце zzz')).toEqual([]);
  });

  it('draws at most the limit across sections', () => {
    const sections = [{ id: 'a', title: 'a', items: Array.from({ length: 100 }, (_, i) => ({ value: `a${i}`, name: '', keywords: '', sectionId: 'a', builtIn: true })) }, { id: 'b', title: 'b', items: Array.from({ length: 1900 }, (_, i) => ({ value: `b${i}`, name: '', keywords: '', sectionId: 'b', builtIn: true })) }];
    const first = limitSections(sections, 120);
    expect([first.sections.map((s) => s.items.length), first.total]).toEqual([[100, 20], 2000]);
    expect(limitSections(sections, 240).sections.reduce((n, s) => n + s.items.length, 0)).toBe(240);
  });

  it('orders tabs by recent use, unused ones keeping their order at the end', () => {
    expect(orderTabs([{ id: 'standard' }, { id: 'p1' }, { id: 'p2' }, { id: 'p3' }], ['p3', 'standard']).map((t) => t.id)).toEqual(['p3', 'standard', 'p1', 'p2']);
  });
});

describe('recent expressions', () => {
  beforeEach(() => localStorage.clear());
  const owner = 'http://127.0.0.1:1#5';

  it('keeps 48 of 60, drops addresses with a query and bad entries, and reads corrupt storage as empty', () => {
    const many = Array.from({ length: 60 }, (_, i) => ({ value: String.fromCodePoint(0x1f600 + i), kind: 'emoji' }));
    expect(cleanRecents(many)).toHaveLength(48);
    const mixed = [
      { value: 'https://h.example/api/expressions/sticker/12/image?x=1', kind: 'sticker' },
      { value: 'https://h.example/api/expressions/sticker/012/image', kind: 'sticker' },
      { value: 'https://u:p@h.example/api/expressions/emoji/1/image', kind: 'emoji' },
      { value: 'plain', kind: 'emoji' },
      { value: '😀', kind: 'emoji' },
      { value: '😀', kind: 'emoji' },
      { value: '#️⃣', kind: 'emoji' },
      { value: 'https://h.example/api/expressions/sticker/12/image', kind: 'sticker' },
    ];
    expect(cleanRecents(mixed).map((e) => e.value)).toEqual(['😀', '#️⃣', 'https://h.example/api/expressions/sticker/12/image']);
    localStorage.setItem(RECENT_EXPRESSIONS_KEY + owner, '{not json');
    expect(readRecentExpressions(owner)).toEqual([]);
  });

  it('records a pick first with its section and tells the page', () => {
    const heard = vi.fn();
    window.addEventListener('tuvimo:recent-expressions-changed', heard);
    recordRecentExpression('😀', 'emoji', owner, 'standard');
    recordRecentExpression('https://h.example/api/expressions/sticker/3/image', 'sticker', owner, 'https://h.example:9');
    recordRecentExpression('😀', 'emoji', owner, 'standard');
    recordRecentExpression('nope', 'emoji', owner, 'x');
    window.removeEventListener('tuvimo:recent-expressions-changed', heard);
    expect(readRecentExpressions(owner).map((e) => e.value)).toEqual(['😀', 'https://h.example/api/expressions/sticker/3/image']);
    expect(readRecentSections(owner)).toEqual(['standard', 'https://h.example:9']);
    expect(heard).toHaveBeenCalledTimes(3);
  });
});

describe('panel placement', () => {
  const viewport = { width: 800, height: 600 };
  it.each([
    ['top left', { left: 4, top: 4, width: 30, height: 30 }],
    ['top right', { left: 766, top: 4, width: 30, height: 30 }],
    ['bottom left', { left: 4, top: 566, width: 30, height: 30 }],
    ['bottom right', { left: 766, top: 566, width: 30, height: 30 }],
  ])('stays inside 800×600 from a trigger at the %s', (_, trigger) => {
    const p = placePanel({ trigger, width: 380, height: 360, viewport });
    expect(p.left).toBeGreaterThanOrEqual(8);
    expect(p.top).toBeGreaterThanOrEqual(8);
    expect(p.left + p.width).toBeLessThanOrEqual(792);
    expect(p.top + p.height).toBeLessThanOrEqual(592);
    expect(p.side).toBe(trigger.top < 300 ? 'below' : 'above');
    expect(p.arrowLeft).toBeGreaterThanOrEqual(22);
    expect(p.arrowLeft! + 12).toBeLessThanOrEqual(p.width - 22 + 12);
  });

  it('keeps a resized height between 220 and the smaller of 760 and the room', () => {
    expect([clampResized(100, 500), clampResized(900, 500), clampResized(900, 2000)]).toEqual([220, 500, 760]);
  });
});

describe('picker', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  let host: HTMLDivElement;
  afterEach(() => {
    act(() => root?.unmount());
    host.remove();
    vi.useRealTimers();
  });
  const mount = (props: Partial<Parameters<typeof ExpressionPicker>[0]> = {}) => {
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    const onSelect = vi.fn();
    act(() => root!.render(<ExpressionPicker onSelect={onSelect} allowPacks={false} {...props} />));
    return onSelect;
  };

  it('opens on the built-in smileys, switches category, and searches all sections', async () => {
    const onSelect = mount();
    expect(host.querySelector('.expression-picker__item')?.getAttribute('data-value')).toBe('😊');
    act(() => host.querySelector<HTMLButtonElement>('[data-category="animals"]')!.click());
    expect(host.querySelector('.expression-picker__item')?.getAttribute('data-value')).toBe('🐶');
    expect(host.querySelectorAll('[data-value="🐶"]')).toHaveLength(1);
    const input = host.querySelector<HTMLInputElement>('.expression-picker__search')!;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, 'heart');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await vi.waitFor(() => expect(host.querySelector('[data-value="❤️"]')).not.toBeNull());
    expect(keywordTablesLoaded()).toContain('en');
    act(() => host.querySelector<HTMLButtonElement>('[data-value="❤️"]')!.click());
    expect(onSelect).toHaveBeenCalledWith('❤️');
    expect(readRecentExpressions('guest')[0]?.value).toBe('❤️');
  });

  it('repeats the erase key while held, faster after a while, and stops when nothing is left', () => {
    vi.useFakeTimers();
    let left = 40;
    const erase = vi.fn(() => --left > 0);
    mount({ onBackspace: erase });
    const key = host.querySelector<HTMLButtonElement>('.expression-picker__erase')!;
    act(() => key.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })));
    expect(erase).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(379));
    expect(erase).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1 + 75 * 2));
    expect(erase).toHaveBeenCalledTimes(4);
    act(() => vi.advanceTimersByTime(2000));
    expect(left).toBe(0);
    const calls = erase.mock.calls.length;
    act(() => vi.advanceTimersByTime(1000));
    expect(erase.mock.calls.length).toBe(calls);
  });
});
