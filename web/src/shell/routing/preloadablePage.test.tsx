import { act } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { preloadablePage } from './preloadablePage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

const module = { default: Greeting };

/** The host's content right after a synchronous render, before anything later could run. */
function drawnAtOnce(node: React.ReactNode): { host: HTMLElement; drawn: string; unmount: () => void } {
  const host = document.createElement('div');
  const root = createRoot(host);
  let drawn = '';
  act(() => {
    flushSync(() => root.render(node));
    drawn = host.innerHTML;
  });
  return { host, drawn, unmount: () => act(() => root.unmount()) };
}

describe('preloadable page', () => {
  it('once preloaded, is drawn by the very render that mounts it', async () => {
    const load = vi.fn(() => Promise.resolve(module));
    const { Page, preload } = preloadablePage(load);
    await Promise.all([preload(), preload()]);
    expect(load).toHaveBeenCalledTimes(1);

    // Read before act flushes anything: a retry of a boundary would come too late.
    const { drawn, unmount } = drawnAtOnce(<Page name="menu" />);
    expect(drawn).toBe('<p>hello menu</p>');
    unmount();
  });

  it('not preloaded, loads on its first render and is drawn once loaded', async () => {
    let resolve: (value: typeof module) => void = () => {};
    const load = vi.fn(() => new Promise<typeof module>((r) => (resolve = r)));
    const { Page, preload } = preloadablePage(load);

    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(<Page name="player" />));
    expect(load).toHaveBeenCalledTimes(1);
    expect(host.textContent).toBe('');

    await act(async () => resolve(module));
    expect(host.innerHTML).toBe('<p>hello player</p>');
    await preload();
    expect(load).toHaveBeenCalledTimes(1);
    act(() => root.unmount());
  });

  it('a failed load is tried again by the next preload', async () => {
    const load = vi.fn<() => Promise<typeof module>>().mockRejectedValueOnce(new Error('chunk not served')).mockResolvedValue(module);
    const { Page, preload } = preloadablePage(load);
    await expect(preload()).rejects.toThrow('chunk not served');
    await preload();
    expect(load).toHaveBeenCalledTimes(2);

    const { drawn, unmount } = drawnAtOnce(<Page name="again" />);
    expect(drawn).toBe('<p>hello again</p>');
    unmount();
  });
});
