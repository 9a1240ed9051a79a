import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeWindows, settle, type FakeWindows } from '../extraWindows/testing/fakeWindows';
import { MESSAGE_MENU_UNAVAILABLE, menuWindowPool, openMessageMenuSession, prepareMessageMenuWindow } from './pool';
import { MESSAGE_MENU_EVENTS } from './protocol';

let fake: FakeWindows | null = null;

afterEach(() => {
  fake?.remove();
  fake = null;
  window.__tuvimoDesktopMenuPool = undefined;
  vi.restoreAllMocks();
});

const rect = { x: 10, y: 20, width: 300, height: 200 };

describe('the message-menu window pool', () => {
  it('prepares one window, destroying the windows of an earlier page first', async () => {
    fake = installFakeWindows();
    fake.windows.set('message-menu-old', { visible: false, x: 0, y: 0, width: 1, height: 1 });
    prepareMessageMenuWindow();
    prepareMessageMenuWindow();
    const record = menuWindowPool().prepared;
    expect(record?.label).toMatch(/^message-menu-[0-9a-f]{32}$/);
    await record?.window;
    expect(fake.log).toEqual(['destroy message-menu-old', `create ${record?.label}`]);
  });

  it('outside the desktop shell there is no window and opening a menu throws', () => {
    prepareMessageMenuWindow();
    expect(menuWindowPool().prepared).toBeNull();
    expect(() => openMessageMenuSession()).toThrow(MESSAGE_MENU_UNAVAILABLE);
  });

  it('a failed build empties the pool and the next menu prepares anew', async () => {
    fake = installFakeWindows({ createError: 'the display refused the window' });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const handle = openMessageMenuSession();
    await expect(handle.window).rejects.toBeTruthy();
    await settle();
    expect(menuWindowPool().prepared).toBeNull();
  });

  it('a superseded menu does nothing; the newest one shows, and release hides it and resets the page', async () => {
    fake = installFakeWindows();
    const first = openMessageMenuSession();
    const second = openMessageMenuSession();
    expect([first.generation, second.generation]).toEqual([1, 2]);
    expect(first.label).toBe(second.label);
    expect(first.isCurrent()).toBe(false);

    const before = vi.fn();
    await expect(first.show(rect, before)).resolves.toBe(false);
    expect(before).not.toHaveBeenCalled();
    expect(fake.log.filter((l) => !l.startsWith('create'))).toEqual([]);
    first.markRendererReady();
    expect(second.isRendererReady()).toBe(false);
    first.invalidate(); // not current: leaves the window alone
    expect(menuWindowPool().prepared).not.toBeNull();

    const order: string[] = [];
    await expect(second.show(rect, () => order.push('before'), () => order.push('after'))).resolves.toBe(true);
    const w = fake.windows.get(second.label);
    expect(w).toMatchObject({ visible: true, ...rect });
    expect(order).toEqual(['before', 'after']);
    expect(fake.log.slice(-4)).toEqual([`set_size ${second.label}`, `set_position ${second.label}`, `show ${second.label}`, `set_focus ${second.label}`]);
    // Shown already for this generation: only moved.
    await expect(second.show({ ...rect, x: 50 })).resolves.toBe(true);
    expect(fake.log.at(-1)).toBe(`set_position ${second.label}`);

    second.release();
    second.release();
    await vi.waitFor(() => expect(fake?.sent.length).toBe(1));
    expect(fake.windows.get(second.label)?.visible).toBe(false);
    expect(fake.sent).toEqual([{ label: second.label, event: MESSAGE_MENU_EVENTS.reset, payload: { session: second.session } }]);
    await expect(second.show(rect)).resolves.toBe(false);
    // The window stays prepared for the next menu.
    expect(menuWindowPool().prepared?.label).toBe(second.label);
  });

  it('a menu superseded while it shows hides the window again', async () => {
    fake = installFakeWindows();
    const first = openMessageMenuSession();
    await first.window;
    const shown = first.show(rect, () => {
      openMessageMenuSession();
    });
    await expect(shown).resolves.toBe(false);
    expect(fake.windows.get(first.label)?.visible).toBe(false);
    expect(menuWindowPool().prepared?.visibleGeneration).toBeNull();
  });

  it('invalidating the current menu destroys the window and the next menu prepares a new one', async () => {
    fake = installFakeWindows();
    const handle = openMessageMenuSession();
    await handle.window;
    handle.invalidate();
    await settle();
    expect(menuWindowPool().prepared).toBeNull();
    expect(fake.windows.has(handle.label)).toBe(false);
    const next = openMessageMenuSession();
    expect(next.label).not.toBe(handle.label);
    expect(next.generation).toBe(1);
    await next.window;
  });

  it('a failing step does not stop the queue', async () => {
    fake = installFakeWindows();
    const handle = openMessageMenuSession();
    await handle.window;
    fake.shell.handle('plugin:window|set_size', () => {
      throw new Error('no');
    });
    await expect(handle.show(rect)).rejects.toBeTruthy();
    const next = openMessageMenuSession();
    await expect(next.available).resolves.toBeUndefined();
  });
});
