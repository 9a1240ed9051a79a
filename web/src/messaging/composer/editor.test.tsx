import { describe, expect, it } from 'vitest';
import { createFieldReader, renderValue, readValue } from './ComposerEditor';
import { EditHistory, HISTORY_LIMIT, deleteBackward, graphemeBoundaries } from './editorModel';
import { insertPicked } from './picker';
import { isStickerMessage, readMessage } from '../records';
import { messageParts } from '../list/bubble';
import { RowBuilder, buildItems } from '../list/rows';

const BASE = 'http://api.test';
const shown = (value: string, local: Record<string, string> | null = null) => {
  const root = document.createElement('div');
  renderValue(root, value, BASE, local);
  return root;
};

describe('value and displayed form', () => {
  it.each([
    ['hi <:party:12>', 'hi ', [`${BASE}/api/expressions/emoji/12/image`, 24]],
    ['x http://h.test/api/expressions/sticker/5/image', 'x ', ['http://h.test/api/expressions/sticker/5/image', 48]],
    ['line\n', 'line', null],
    ['a\nb', 'a\nb', null],
  ] as const)('%j reads back unchanged', (value, text, image) => {
    const root = shown(value);
    expect(readValue(root)).toBe(value);
    expect(root.firstChild?.textContent).toBe(text);
    const img = root.querySelector('img');
    if (image) {
      expect([img?.getAttribute('src'), img?.width]).toEqual(image);
      expect(img?.draggable).toBe(false);
    } else expect(img).toBeNull();
  });

  it('shows a trailing line break as an empty last line with a tail marker', () => {
    const root = shown('line\n');
    expect(Array.from(root.childNodes, (n) => n.nodeName)).toEqual(['#text', 'BR', 'BR']);
    expect((root.lastChild as Element).hasAttribute('data-expression-tail')).toBe(true);
  });

  it('leaves a token missing from the local image map as text when remote resources are suppressed', () => {
    const root = shown('<:a:1> <:b:2>', { '<:a:1>': 'blob:local-a' });
    expect(root.querySelectorAll('img')).toHaveLength(1);
    expect(root.textContent).toContain('<:b:2>');
    expect(readValue(root)).toBe('<:a:1> <:b:2>');
  });
});

describe('the field reader', () => {
  // Every change the browser or the editor can make to the field, each made right before a read:
  // the kept answer must never be the stale one, not even before the mutation observer's callback.
  type Change = (root: HTMLElement) => unknown;
  const steps: [string, Change[]][] = [
    ['typed into a text node', [(root) => (root.firstChild as Text).insertData(3, 'x')]],
    ['a node appended', [(root) => root.append('!')]],
    ['a token taken out', [(root) => root.querySelector('[data-expression]')!.remove()]],
    ['a token renamed', [(root) => root.querySelector('[data-expression]')!.setAttribute('data-expression', '<:b:2>')]],
    ['a line break, then its tail marker', [(root) => root.append(document.createElement('br')), (root) => root.lastElementChild!.setAttribute('data-expression-tail', '')]],
    ['the whole field redrawn', [(root) => renderValue(root, 'other\n', BASE, null)]],
  ];
  it.each(steps)('sees %s at once', (_name, changes) => {
    const root = shown('hi <:party:12> there');
    document.body.append(root);
    const field = createFieldReader(root);
    try {
      let before = field.value();
      expect(before).toBe('hi <:party:12> there');
      for (const change of changes) {
        change(root);
        const now = readValue(root);
        expect(now).not.toBe(before);
        expect(field.value()).toBe(now);
        before = now;
      }
    } finally {
      field.disconnect();
      root.remove();
    }
  });

  it('follows the caret and the field under one kept selection', () => {
    const root = shown('ab <:p:1> cd');
    document.body.append(root);
    const field = createFieldReader(root);
    const put = (node: Node, offset: number, endNode = node, endOffset = offset) => {
      const range = document.createRange();
      range.setStart(node, offset);
      range.setEnd(endNode, endOffset);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
    };
    try {
      const last = root.lastChild as Text;
      put(last, 2);
      expect(field.selection()).toEqual({ start: 11, end: 11 });
      put(root.firstChild!, 1, last, 1);
      expect(field.selection()).toEqual({ start: 1, end: 10 });
      // The same DOM position means another value offset once text before it changed.
      put(last, 2);
      expect(field.selection()).toEqual({ start: 11, end: 11 });
      (root.firstChild as Text).insertData(0, 'zz');
      expect(field.selection()).toEqual({ start: 13, end: 13 });
      getSelection()!.removeAllRanges();
      expect(field.selection()).toBeNull();
    } finally {
      field.disconnect();
      root.remove();
    }
  });
});

describe('deleting backwards', () => {
  const family = '👨‍👩‍👧‍👦';
  it.each([
    ['hi <:party:12>', 14, 'hi '],
    [`a${family}`, 1 + family.length, 'a'],
    ['x <:p:1> ', 9, 'x'],
    ['abc', 0, null],
  ])('%j at %i leaves %j', (value, caret, left) => {
    const next = deleteBackward({ value, start: caret, end: caret });
    expect(next?.value ?? null).toBe(left);
  });

  it('counts a token and a grapheme cluster as one unit each', () => {
    expect(graphemeBoundaries(`<:p:1>${family}`)).toEqual([0, 6, 6 + family.length]);
  });
});

describe('undo history', () => {
  it('drops the oldest state on the 101st edit', () => {
    const h = new EditHistory({ value: '', start: 0, end: 0 });
    for (let i = 1; i <= HISTORY_LIMIT + 1; i += 1) h.record({ value: 'x'.repeat(i), start: i, end: i });
    expect(h.past).toHaveLength(HISTORY_LIMIT);
    expect(h.past[0]!.value).toBe('x');
    expect(h.undo()?.value).toBe('x'.repeat(HISTORY_LIMIT));
    expect(h.redo()?.value).toBe('x'.repeat(HISTORY_LIMIT + 1));
  });
});

describe('picked expressions', () => {
  const at = { value: 'ab', start: 1, end: 1, editing: false };
  it.each([
    ['😀', { kind: 'insert', value: 'a😀b', caret: 3 }],
    ['http://h/api/expressions/emoji/3/image', { kind: 'insert', value: 'a http://h/api/expressions/emoji/3/image b', caret: 41 }],
    [' https://h/api/expressions/sticker/9/image ', { kind: 'sticker', url: 'https://h/api/expressions/sticker/9/image' }],
  ])('%j', (picked, outcome) => expect(insertPicked(picked, at)).toEqual(outcome));
  it.each([
    ['HTTPS://h.test/api/expressions/sticker/12/image?v=2', true],
    ['https://h.test/api/expressions/sticker/12/image#x', true],
    ['https://h.test/api/expressions/sticker/x/image', false],
    ['see https://h.test/api/expressions/sticker/12/image', false],
  ])('the picker, the message records and the row sizes take %j as a sticker alike (%s)', (address, sticker) => {
    expect(insertPicked(address, at).kind === 'sticker').toBe(sticker);
    expect(isStickerMessage({ content: address })).toBe(sticker);
    const parts = messageParts(readMessage({ id: 1, user_id: 1, content: address })!, 2);
    expect(parts.kind === 'sticker').toBe(sticker);
    const [row] = new RowBuilder().build(buildItems([readMessage({ id: 1, user_id: 1, content: address, created_at: '2026-01-01T00:00:00Z' })!], [], { isDirectMessagesMode: true }), { compact: false });
    expect(row!.signature.includes('sticker')).toBe(sticker);
  });
  it('appends while editing and drops a sticker', () => {
    expect(insertPicked('😀', { ...at, editing: true })).toEqual({ kind: 'insert', value: 'ab😀', caret: 4 });
    expect(insertPicked('http://h/api/expressions/sticker/9/image', { ...at, editing: true })).toEqual({ kind: 'none' });
  });
});
