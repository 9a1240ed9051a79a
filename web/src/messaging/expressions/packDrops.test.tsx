import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dispatchPackDrop } from '../composer/uploads';
import type { ExpressionPack } from './packs';

const pack: ExpressionPack = { id: 7, owner_id: 1, title: 'Cats', kind: 'emoji', items: [] };
const upload = vi.fn(async (_id: number, files: File[]) => ({ uploaded: files.length, rejected: [], error: null }));
vi.mock('./packs', async (original) => ({
  ...(await original<typeof import('./packs')>()),
  cachedExpressionPacks: () => [pack],
  loadExpressionPacks: async () => [pack],
  isOwnPack: () => true,
  uploadPackItems: (id: number, files: File[]) => upload(id, files),
}));
const { ExpressionPacks } = await import('./ExpressionPacks');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('images dropped on a pack', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    document.body.replaceChildren();
    delete (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
    upload.mockClear();
  });

  // Inside the shell the same drop reaches the page twice: as the page's own drop event and as
  // the shell's report, which the composer's drop road hands over as the pack-drop event.
  it.each([
    ['a browser', 1, false],
    ['the desktop shell', 0, true],
  ] as const)('in %s the page drop uploads the files %i time(s), the pack-drop event once', async (_where, fromPageDrop, shell) => {
    if (shell) (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__ = {};
    const host = document.body.appendChild(document.createElement('div'));
    root = createRoot(host);
    await act(async () => root!.render(<ExpressionPacks onlyKind="emoji" />));
    const section = host.querySelector('[data-expression-pack-id="7"]')!;
    const files = [new File(['a'], 'one.png', { type: 'image/png' }), new File(['b'], 'two.png', { type: 'image/png' })];

    const drop = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(drop, 'dataTransfer', { value: { files, types: ['Files'] } });
    await act(async () => void section.dispatchEvent(drop));
    expect(drop.defaultPrevented).toBe(true);
    expect(upload).toHaveBeenCalledTimes(fromPageDrop);

    upload.mockClear();
    await act(async () => dispatchPackDrop(section, '7', files));
    expect(upload).toHaveBeenCalledTimes(1);
    expect(upload.mock.calls[0]![1].map((f) => f.name)).toEqual(['one.png', 'two.png']);
  });
});
