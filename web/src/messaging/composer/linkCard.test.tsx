import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const previews = vi.hoisted(() => ({ get: vi.fn<(url: string) => Promise<unknown>>() }));
vi.mock('../../shell/api/snapshotCache', async (original) => ({ ...(await original<object>()), getLinkPreview: previews.get }));

const { ComposerLinkCard, LINK_CARD_DELAY_MS, firstAddress, linkCardKind } = await import('./ComposerLinkCard');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the first link of the composer text', () => {
  it.each([
    ['see HTTPS://Example.com/a.', 'HTTPS://Example.com/a', 'page'],
    ['(https://example.com/x), more', 'https://example.com/x', 'page'],
    ['<https://example.com/x>', 'https://example.com/x', 'page'],
    ['http://cdn.test/pic.PNG!', 'http://cdn.test/pic.PNG', 'image'],
    ['https://media.giphy.com/media/abc/giphy.gif', 'https://media.giphy.com/media/abc/giphy.gif', 'gif'],
    ['https://user:pw@cdn.test/pic.png', 'https://user:pw@cdn.test/pic.png', null],
    ['ftp://example.com and https:// alone', null, null],
    ['no link at all', null, null],
  ])('%j → %s (%s)', (text, address, kind) => {
    expect(firstAddress(text)).toBe(address);
    expect(linkCardKind(address)).toBe(kind);
  });
});

describe('link card', () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    vi.useFakeTimers();
    previews.get.mockReset();
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  const show = (text: string) => act(() => root.render(<ComposerLinkCard text={text} />));
  const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it('asks once the address has settled and shows the title, description and address', async () => {
    previews.get.mockResolvedValue({ title: 'Example', description: 'A page', image: 'javascript:alert(1)' });
    for (const text of ['https://e', 'https://ex', 'https://example.com']) {
      show(`look ${text}`);
      await wait(100);
    }
    expect(previews.get).not.toHaveBeenCalled();
    await wait(LINK_CARD_DELAY_MS);
    expect(previews.get).toHaveBeenCalledTimes(1);
    expect(previews.get).toHaveBeenCalledWith('https://example.com');
    expect(host.querySelector('.composer-link-card__title')?.textContent).toBe('Example');
    expect(host.querySelector('.composer-link-card__description')?.textContent).toBe('A page');
    // An image address that is not http(s) is not loaded.
    expect(host.querySelector('img')).toBeNull();
    show('gone');
    expect(host.querySelector('.composer-link-card')).toBeNull();
  });

  it.each([
    ['an empty preview', () => Promise.resolve({})],
    ['a failed preview', () => Promise.reject(new Error('HTTP 500'))],
  ])('shows nothing for %s', async (_, answer) => {
    previews.get.mockImplementation(answer);
    show('https://example.com/page');
    await wait(LINK_CARD_DELAY_MS + 10);
    expect(previews.get).toHaveBeenCalledTimes(1);
    expect(host.querySelector('.composer-link-card')).toBeNull();
  });

  it('shows an image link as the image without asking the server', async () => {
    show('https://cdn.test/cat.jpg');
    await wait(LINK_CARD_DELAY_MS);
    expect(host.querySelector('img')?.getAttribute('src')).toBe('https://cdn.test/cat.jpg');
    expect(previews.get).not.toHaveBeenCalled();
  });
});
