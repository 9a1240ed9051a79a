import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AttachmentPanel, tileDetail } from './AttachmentPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('tile detail line', () => {
  it.each([
    [{ size: 512, video: false }, 'en', '512 B'],
    [{ size: 1536, video: false, width: 4000, height: 3000 }, 'en', '1.5 KB · 4000×3000'],
    [{ size: 1_572_864, video: true, duration: 90_999, width: 1920, height: 1080 }, 'ru', '1,5 MB · 1:30 · 1920×1080'],
    [{ size: 3 * 1024 ** 3, video: true, duration: 5_000 }, 'en', '3 GB · 0:05'],
  ])('%o in %s → %s', (item, locale, expected) => {
    expect(tileDetail(item, locale)).toBe(expected);
  });
});

describe('picking in the page', () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    URL.createObjectURL = vi.fn(() => 'blob:x');
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it('keeps the first ten of a bigger pick, says so, and attaches them', () => {
    const onAttach = vi.fn();
    act(() => root.render(<AttachmentPanel active={false} files={[]} onAttach={onAttach} onRemove={() => {}} />));
    const input = host.querySelector<HTMLInputElement>('input[accept="image/*,video/*"]')!;
    const files = Array.from({ length: 12 }, (_, i) => new File(['x'], `p${i}.png`, { type: 'image/png' }));
    Object.defineProperty(input, 'files', { configurable: true, value: files });
    act(() => void input.dispatchEvent(new Event('change', { bubbles: true })));
    expect(onAttach).toHaveBeenCalledWith(files.slice(0, 10));
    expect(host.querySelector('[role="alert"]')?.textContent).toMatch(/^(За раз можно выбрать 10 файлов\.|Select up to 10 files at a time\.)$/);
    expect(host.querySelectorAll('.attachment-panel__tile[data-key]')).toHaveLength(10);
  });
});
