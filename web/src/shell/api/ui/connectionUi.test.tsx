import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionStatusToast, type ConnectionStatusToastProps } from './ConnectionStatusToast';
import { OfflinePage } from './OfflinePage';
import { mountedRoot } from '../../testing/mountedRoot';

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'ru' }));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

function renderToast(props: ConnectionStatusToastProps) {
  mounted.render(<ConnectionStatusToast {...props} />);
}

const toast = () => mounted.container.querySelector<HTMLElement>('.connection-status-toast');

describe('connection indicator', () => {
  it('shows offline with the saved-data hint, then "restored" for 3 s, then leaves', () => {
    vi.useFakeTimers();
    renderToast({ isOffline: true });
    expect(toast()?.className).toContain('connection-status-offline');
    expect(toast()?.textContent).toBe('Нет подключенияПоказаны сохранённые данные');
    expect(toast()?.getAttribute('role')).toBe('status');

    renderToast({ isOffline: false, isSyncing: true });
    expect(toast()?.className).toContain('connection-status-restored');
    expect(toast()?.textContent).toBe('Подключение восстановлено');
    act(() => vi.advanceTimersByTime(2999));
    expect(toast()?.className).toContain('connection-status-restored');
    act(() => vi.advanceTimersByTime(1));
    // A running prefetch shows its spinner once the restored notice is over, over the message list.
    expect(toast()).toBeNull(); // no message list on screen yet
    const list = document.createElement('div');
    list.className = 'chat-messages-scroll-area';
    list.getBoundingClientRect = () => ({ left: 100, top: 50, width: 400, height: 300 }) as DOMRect;
    act(() => {
      document.body.appendChild(list);
      window.dispatchEvent(new Event('resize'));
    });
    expect(toast()?.className).toContain('connection-status-syncing');
    expect(toast()?.getAttribute('aria-label')).toBe('Обновление…');
    expect(toast()?.querySelector('.connection-sync-spinner')).not.toBeNull();
    expect([toast()?.style.left, toast()?.style.top]).toEqual(['284px', '60px']);

    renderToast({ isOffline: false });
    expect(toast()?.className).toContain('connection-status-leave');
    act(() => vi.advanceTimersByTime(180));
    expect(toast()).toBeNull();
    list.remove();
  });

  it('offers a retry for a failed refresh', () => {
    const onRetry = vi.fn();
    renderToast({ isOffline: false, error: 'prefetch_failed', onRetry });
    expect(toast()?.className).toContain('connection-status-error');
    const button = toast()?.querySelector('button');
    expect(button?.textContent).toBe('Повторить');
    act(() => button?.click());
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it('shows nothing when all is well', () => {
    renderToast({ isOffline: false });
    expect(mounted.container.innerHTML).toBe('');
  });
});

describe('offline page', () => {
  it('offers a reload only while the browser is online', () => {
    let online = false;
    vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
    mounted.render(<OfflinePage />);
    const button = () => mounted.container.querySelector<HTMLButtonElement>('.offline-page-button')!;
    expect(mounted.container.firstElementChild?.getAttribute('role')).toBe('alert');
    expect(mounted.container.querySelector('h1')?.textContent).toBe('Нет подключения к интернету');
    expect(button().disabled).toBe(true);
    expect(button().textContent).toBe('Подключитесь к интернету');
    // Outside the shell there is no window strip.
    expect(mounted.container.querySelector('.offline-page-titlebar')).toBeNull();

    online = true;
    act(() => {
      window.dispatchEvent(new Event('online'));
    });
    expect(button().disabled).toBe(false);
    expect(button().textContent).toBe('Обновить страницу');
  });
});
