import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadNativeWindow } from '../bridge/native';
import { registerUpdater } from '../routing/registry';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { SideDrawer, drawerTransform, swipeCloses } from './SideDrawer';
import { TitleBar } from './TitleBar';
import { mountedRoot } from '../testing/mountedRoot';

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

describe('title bar', () => {
  let shell: FakeShell;
  let maximized: boolean;
  beforeEach(async () => {
    shell = installFakeShell('main');
    await loadNativeWindow(); // loaded before any fake clock runs
    maximized = false;
    shell.handle('plugin:window|is_maximized', () => maximized);
    shell.handle('plugin:window|maximize', () => {
      setTimeout(() => (maximized = true), 120); // the window manager takes its time
      return null;
    });
    shell.handle('plugin:window|unmaximize', () => {
      setTimeout(() => (maximized = false), 120);
      return null;
    });
    shell.handle('plugin:window|minimize', () => null);
    shell.handle('plugin:window|close', () => null);
  });
  afterEach(() => shell.remove());

  const button = (name: string) => mounted.container.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`);

  it('is drawn only inside the desktop shell', () => {
    shell.remove();
    mounted.render(<TitleBar guild={null} isDirectMessagesMode />);
    expect(mounted.container.innerHTML).toBe('');
    installFakeShell('main');
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)');
    mounted.render(<TitleBar guild={null} isDirectMessagesMode={false} />);
    expect(mounted.container.innerHTML).toBe('');
  });

  it.each([
    ['ru', ['Свернуть', 'Развернуть', 'Закрыть']],
    ['en', ['Minimize', 'Maximize', 'Close']],
  ])('names its window buttons in the interface language (%s)', async (language, names) => {
    localStorage.setItem('tuvimo_settings', JSON.stringify({ language }));
    mounted.render(<TitleBar guild={null} isDirectMessagesMode />);
    await flush();
    const labels = [...mounted.container.querySelectorAll('.titlebar-window-button')].map((b) => [b.getAttribute('aria-label'), b.getAttribute('title')]);
    expect(labels).toEqual(names.map((name) => [name, name]));
  });

  it('shows where the user is', () => {
    mounted.render(<TitleBar guild={{ name: 'общий зал' }} isDirectMessagesMode={false} />);
    expect(mounted.container.querySelector('.titlebar-guild-letter')?.textContent).toBe('О');
    expect(mounted.container.querySelector('.titlebar-title')?.textContent).toBe('общий зал');
    expect(mounted.container.querySelector('.titlebar')?.hasAttribute('data-tuvimo-drag-region')).toBe(true);
    mounted.render(<TitleBar guild={{ name: 'x', avatar_url: 'https://h/g.png' }} isDirectMessagesMode />);
    expect(mounted.container.querySelector('.titlebar-title')?.textContent).toBe('Личные сообщения');
    expect(mounted.container.querySelector('[aria-label="Tuvimo"]')).not.toBeNull();
    mounted.render(<TitleBar guild={null} isDirectMessagesMode showFriendsView />);
    expect(mounted.container.querySelector('.titlebar-title')?.textContent).toBe('Друзья');
  });

  it('flips the icon at once and ends on the real state after two quick presses', async () => {
    vi.useFakeTimers();
    mounted.render(<TitleBar guild={null} isDirectMessagesMode />);
    await flush();
    act(() => button('Развернуть')!.click());
    expect(button('Восстановить')).not.toBeNull();
    await flush();
    act(() => button('Восстановить')!.click()); // the window is not maximised yet: this restores
    await flush();
    expect(button('Развернуть')).not.toBeNull();
    for (let i = 0; i < 40; i++) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(10);
      });
    }
    expect(maximized).toBe(false);
    expect(button('Развернуть')).not.toBeNull();
    expect(shell.calls.filter((c) => c.cmd.endsWith('maximize')).map((c) => c.cmd)).toEqual([
      'plugin:window|maximize',
      'plugin:window|unmaximize',
    ]);
  });

  it('rolls the icon back when maximising fails, and a press on a button never reaches the strip', async () => {
    shell.handle('plugin:window|maximize', () => {
      throw new Error('no window manager');
    });
    const pressed = vi.fn();
    document.addEventListener('mousedown', pressed);
    mounted.render(<TitleBar guild={null} isDirectMessagesMode />);
    await flush();
    act(() => {
      button('Развернуть')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      button('Развернуть')!.click();
    });
    await flush();
    expect(button('Развернуть')).not.toBeNull();
    expect(pressed).not.toHaveBeenCalled();
    document.removeEventListener('mousedown', pressed);
    act(() => button('Свернуть')!.click());
    act(() => button('Закрыть')!.click());
    await flush();
    expect(shell.calls.map((c) => c.cmd)).toContain('plugin:window|minimize');
    expect(shell.calls.map((c) => c.cmd)).toContain('plugin:window|close');
  });

  it('starts the window move once the pointer travels, and toggles on a double press of the strip', async () => {
    shell.handle('plugin:window|start_dragging', () => null);
    mounted.render(<TitleBar guild={null} isDirectMessagesMode />);
    await flush();
    const strip = mounted.container.querySelector<HTMLElement>('.titlebar')!;
    const moves = () => shell.calls.filter((c) => c.cmd === 'plugin:window|start_dragging').length;
    act(() => {
      strip.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1, clientX: 100, clientY: 10 }));
      window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: 102, clientY: 11 }));
    });
    await flush();
    expect(moves()).toBe(0);
    act(() => window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: 104, clientY: 11 })));
    act(() => window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: 140, clientY: 11 })));
    await flush();
    expect(moves()).toBe(1);
    act(() => strip.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 2, clientX: 140, clientY: 10 })));
    await flush();
    expect(button('Восстановить')).not.toBeNull();
    expect(shell.calls.map((c) => c.cmd)).toContain('plugin:window|maximize');
  });

  it('offers the pending update, shows the install running and its failure', async () => {
    let tellUpdate: (u: unknown) => void = () => {};
    let tellInstall: (busy: boolean, error: string | null) => void = () => {};
    const install = vi.fn(async () => {});
    registerUpdater(async () =>
      ({
        checkForUpdates: async () => null,
        startAutoUpdateCheck: () => {},
        stopAutoUpdateCheck: () => {},
        installUpdateInBackground: install,
        subscribeToUpdate: (listener: (u: unknown) => void) => ((tellUpdate = listener), listener(null), () => {}),
        subscribeToInstallation: (listener: (b: boolean, e: string | null) => void) => ((tellInstall = listener), listener(false, null), () => {}),
      }) as never,
    );
    mounted.render(<TitleBar guild={null} isDirectMessagesMode />);
    await flush();
    expect(mounted.container.querySelector('.titlebar-update')).toBeNull();
    act(() => tellUpdate({ version: '1.3.0' }));
    const update = () => mounted.container.querySelector<HTMLButtonElement>('.titlebar-update')!;
    expect(update().getAttribute('aria-label')).toBe('Установить обновление');
    expect(update().textContent).toBe('Доступно обновление');
    act(() => update().click());
    expect(install).toHaveBeenCalledWith({ version: '1.3.0' });
    act(() => tellInstall(true, null));
    expect([update().disabled, update().textContent]).toEqual([true, 'Загрузка...']);
    act(() => tellInstall(false, 'signature mismatch'));
    expect(update().disabled).toBe(false);
    expect(update().title).toBe('Не удалось установить обновление: signature mismatch');
    expect(mounted.container.querySelector('.titlebar-update-error')?.textContent).toBe('Не удалось установить обновление');
  });

  it('re-reads the state 50 ms after the window was resized', async () => {
    vi.useFakeTimers();
    mounted.render(<TitleBar guild={null} isDirectMessagesMode />);
    await flush();
    maximized = true;
    act(() => shell.emitEvent('tuvimo://window-resized', { width: 1920, height: 1080 }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(49);
    });
    expect(button('Развернуть')).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    await flush();
    expect(button('Восстановить')).not.toBeNull();
  });
});

describe('side drawer', () => {
  it('closes on a quick swipe of more than 50 px towards its side only', () => {
    expect(swipeCloses('left', -60, 5, 200)).toBe(true);
    expect(swipeCloses('left', -60, 5, 320)).toBe(false);
    expect(swipeCloses('left', -40, 0, 100)).toBe(false);
    expect(swipeCloses('left', 60, 0, 100)).toBe(false);
    expect(swipeCloses('left', -60, 70, 100)).toBe(false);
    expect(swipeCloses('right', 60, 0, 100)).toBe(true);
  });

  it('places the closed panel off screen or where a swipe pulled it', () => {
    expect(drawerTransform('left', false, false, 0, null)).toBe('translateX(-100%)');
    expect(drawerTransform('right', false, false, 0, null)).toBe('translateX(100%)');
    expect(drawerTransform('left', true, false, 0.4, null)).toBe('none');
    expect(drawerTransform('left', false, false, 0.25, null)).toBe('translateX(calc(-100% + var(--drawer-peek-progress, 0.25) * 100%))');
    expect(drawerTransform('right', false, false, 0.25, null)).toBe('translateX(calc(100% - var(--drawer-peek-progress, 0.25) * 100%))');
  });

  it('freezes hidden content, swallows clicks just after opening and closes on a backdrop press', () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const onPick = vi.fn();
    const drawer = (isOpen: boolean, label: string) => (
      <SideDrawer isOpen={isOpen} onClose={onClose}>
        <button type="button" id="pick" onClick={onPick}>
          {label}
        </button>
      </SideDrawer>
    );
    mounted.render(drawer(false, 'old'));
    const panel = () => document.querySelector<HTMLElement>('.side-drawer')!;
    expect(panel().hasAttribute('inert')).toBe(true);
    expect(panel().getAttribute('aria-hidden')).toBe('true');
    mounted.render(drawer(false, 'new'));
    expect(panel().textContent).toBe('old');

    mounted.render(drawer(true, 'new'));
    expect(panel().textContent).toBe('new');
    expect(panel().hasAttribute('inert')).toBe(false);
    expect(document.body.style.position).toBe('fixed');
    act(() => document.getElementById('pick')!.click());
    expect(onPick).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(400));
    act(() => document.getElementById('pick')!.click());
    expect(onPick).toHaveBeenCalledTimes(1);

    act(() => document.querySelector('.side-drawer-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
    mounted.render(drawer(false, 'new'));
    expect(document.body.style.position).toBe('');
  });
});
