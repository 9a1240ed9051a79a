import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDefaultSettings } from '../core/settings';
import { installFakeWindows, type FakeWindows } from '../extraWindows/testing/fakeWindows';
import { DesktopMessageMenuWindow, isSwallowedKey } from './DesktopMessageMenuWindow';
import { MESSAGE_MENU_EVENTS, type MessageMenuData } from './protocol';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LABEL = 'message-menu-0123456789abcdef0123456789abcdef';
let fake: FakeWindows;
let host: HTMLDivElement;
let root: Root;

beforeEach(async () => {
  fake = installFakeWindows({ label: LABEL });
  document.documentElement.classList.add('desktop-message-menu-window');
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<DesktopMessageMenuWindow />));
  await vi.waitFor(() => expect(toMain()).toEqual([{ type: 'ready', label: LABEL }]));
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  fake.remove();
  document.documentElement.classList.remove('desktop-message-menu-window');
});

const toMain = () => fake.sent.filter((s) => s.label === 'main' && s.event === MESSAGE_MENU_EVENTS.message).map((s) => s.payload as Record<string, unknown>);

function data(generation: number, session: string, label: string): MessageMenuData {
  return {
    items: [{ id: 'a', label }, { id: 'sub', label: 'More', submenu: [{ id: 'b', label: 'Deep' }] }],
    customContent: [],
    theme: getDefaultSettings(),
    session,
    generation,
  };
}

async function deliver(event: string, payload: unknown) {
  await act(async () => fake.deliver(event, payload));
}

describe('the message-menu page', () => {
  it('draws the newest generation only, reports clicks with their path, and answers pings', async () => {
    await deliver(MESSAGE_MENU_EVENTS.data, data(2, 's2', 'Second'));
    await deliver(MESSAGE_MENU_EVENTS.data, data(1, 's1', 'First (late)'));
    expect(document.body.textContent).toContain('Second');
    expect(document.body.textContent).not.toContain('First');

    const more = [...document.querySelectorAll('button')].find((b) => b.textContent === 'More') as HTMLButtonElement;
    await act(async () => more.click());
    const deep = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Deep') as HTMLButtonElement;
    await act(async () => deep.click());
    await vi.waitFor(() => expect(toMain().some((m) => m.type === 'select')).toBe(true));
    expect(toMain().find((m) => m.type === 'select')).toEqual({ type: 'select', label: LABEL, session: 's2', path: ['sub', 'b'] });

    await deliver(MESSAGE_MENU_EVENTS.ping, null);
    await vi.waitFor(() => expect(toMain().filter((m) => m.type === 'ready')).toHaveLength(2));
  });

  it('unfolds once shown, and a reset of its session draws nothing', async () => {
    await deliver(MESSAGE_MENU_EVENTS.data, data(1, 's1', 'Only'));
    expect(document.querySelector('.tuvimo-context-menu--paused')).not.toBeNull();
    await deliver(MESSAGE_MENU_EVENTS.shown, { session: 'other' });
    expect(document.querySelector('.tuvimo-context-menu--paused')).not.toBeNull();
    await deliver(MESSAGE_MENU_EVENTS.shown, { session: 's1' });
    expect(document.querySelector('.tuvimo-context-menu--paused')).toBeNull();
    await deliver(MESSAGE_MENU_EVENTS.reset, { session: 'other' });
    expect(document.querySelector('.tuvimo-context-menu')).not.toBeNull();
    await deliver(MESSAGE_MENU_EVENTS.reset, { session: 's1' });
    expect(document.querySelector('.tuvimo-context-menu')).toBeNull();
  });

  it('losing the focus asks main to close the menu that had it', async () => {
    await deliver(MESSAGE_MENU_EVENTS.data, data(1, 's1', 'Only'));
    await act(async () => window.dispatchEvent(new Event('focus')));
    await act(async () => window.dispatchEvent(new Event('blur')));
    await vi.waitFor(() => expect(toMain().at(-1)).toEqual({ type: 'close', label: LABEL, session: 's1' }));
  });
});

describe('isSwallowedKey', () => {
  const none = { ctrlKey: false, metaKey: false, shiftKey: false, altKey: false };
  it.each([
    [{ key: 'F5' }, true],
    [{ key: 'F12' }, true],
    [{ key: 'BrowserBack' }, true],
    [{ key: 'F10', shiftKey: true }, true],
    [{ key: 'F10' }, false],
    [{ key: 'r', ctrlKey: true }, true],
    [{ key: 'P', metaKey: true }, true],
    [{ key: '=', ctrlKey: true }, true],
    [{ key: 'I', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'a', ctrlKey: true }, false],
    [{ key: 'ArrowLeft', altKey: true }, true],
    [{ key: 'ArrowLeft' }, false],
    [{ key: 'Escape' }, false],
  ])('%o → %s', (event, expected) => {
    expect(isSwallowedKey({ ...none, ...event })).toBe(expected);
  });
});
