import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ComposerContextMenu } from './ComposerContextMenu';
import type { ComposerEditorHandle } from './ComposerEditor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('composer context menu', () => {
  let root: Root;
  let host: HTMLDivElement;
  const clipboard = { writeText: vi.fn(), readText: vi.fn(), read: vi.fn() };
  beforeEach(() => {
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: clipboard });
    for (const f of Object.values(clipboard)) f.mockReset();
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  function open(value: string, start: number, end: number, onPasteFiles?: (files: File[]) => void) {
    const editor = { value, focus: vi.fn(), select: vi.fn() } as unknown as ComposerEditorHandle;
    const onReplace = vi.fn();
    act(() => root.render(<ComposerContextMenu anchor={{ x: 10, y: 10, start, end }} editor={editor} onReplace={onReplace} onPasteFiles={onPasteFiles} onClose={() => {}} />));
    const item = (id: string) => document.querySelector<HTMLButtonElement>(`[data-menu-item-id="${id}"]`)!;
    const click = (id: string) => act(async () => void item(id).click());
    return { onReplace, item, click };
  }

  it.each([
    ['an empty text', '', 0, 0, { 'select-all': true, copy: true, cut: true }],
    ['a caret without a selection', 'hello', 2, 2, { 'select-all': false, copy: true, cut: true }],
    ['a selection', 'hello', 1, 3, { 'select-all': false, copy: false, cut: false }],
  ])('with %s the disabled entries are %o', (_, value, start, end, disabled) => {
    const { item } = open(value, start, end);
    for (const [id, off] of Object.entries(disabled)) expect(item(id).getAttribute('aria-disabled') === 'true').toBe(off);
  });

  it('cut copies the selected text form and removes it once it is on the clipboard', async () => {
    clipboard.writeText.mockResolvedValue(undefined);
    const { onReplace, click } = open('hi <:party:12> there', 3, 14);
    await click('cut');
    expect(clipboard.writeText).toHaveBeenCalledWith('<:party:12>');
    expect(onReplace).toHaveBeenCalledWith(3, 14, '');
  });

  it('a cut the clipboard refuses keeps the text', async () => {
    clipboard.writeText.mockRejectedValue(new Error('denied'));
    document.execCommand = vi.fn(() => false);
    const { onReplace, click } = open('keep me', 0, 4);
    await click('cut');
    expect(onReplace).not.toHaveBeenCalled();
  });

  it('paste hands clipboard images to the files and otherwise replaces the selection with the text', async () => {
    const onPasteFiles = vi.fn();
    clipboard.read.mockResolvedValue([{ types: ['image/png'], getType: async () => new Blob(['png'], { type: 'image/png' }) }]);
    let menu = open('abc', 1, 2, onPasteFiles);
    await menu.click('paste');
    expect(onPasteFiles.mock.calls[0]![0].map((f: File) => [f.name, f.type])).toEqual([['image.png', 'image/png']]);
    expect(menu.onReplace).not.toHaveBeenCalled();

    act(() => root.unmount());
    root = createRoot(host);
    clipboard.read.mockResolvedValue([]);
    clipboard.readText.mockResolvedValue('x\r\ny');
    menu = open('abc', 1, 2, onPasteFiles);
    await menu.click('paste');
    expect(menu.onReplace).toHaveBeenCalledWith(1, 2, 'x\ny');
  });
});
