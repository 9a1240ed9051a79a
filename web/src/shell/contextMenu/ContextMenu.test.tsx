import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { CLOSE_DELAY_MS, ContextMenu, shouldUseMessageMenuWindow } from './ContextMenu';
import { Icon } from '../kit/Icon';
import { ReactionBar } from './ReactionBar';
import type { ContextMenuItem, ContextMenuProps } from './types';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let shell: FakeShell | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  shell?.remove();
  shell = null;
  vi.useRealTimers();
});

function menuItems(): ContextMenuItem[] {
  return [
    { id: 'reply', label: 'Reply', onClick: vi.fn() },
    { id: 'pin', label: 'Pin', onClick: vi.fn(), keepOpen: true },
    { id: 'copy', label: 'Copy', onClick: vi.fn(), disabled: true },
    {
      id: 'mute',
      label: 'Mute',
      onClick: vi.fn(),
      submenu: [
        { id: 'hour', label: 'For an hour', onClick: vi.fn(), checked: true, description: 'Until 12:00' },
        { id: 'day', label: 'For a day', onClick: vi.fn(), checked: false },
      ],
    },
  ];
}

async function render(props: Partial<ContextMenuProps> = {}) {
  const onClose = vi.fn();
  const items = props.items ?? menuItems();
  await act(async () => root.render(<ContextMenu x={100} y={100} items={items} onClose={onClose} {...props} />));
  return { onClose, items };
}

const button = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('.tuvimo-context-menu__item')].find((b) => b.textContent?.includes(text)) as HTMLButtonElement;

async function click(element: Element) {
  await act(async () => {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
}

async function key(name: string) {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
  });
  await act(async () => vi.advanceTimersByTime(20));
}

describe('where a menu is drawn', () => {
  const base: ContextMenuProps = { x: 0, y: 0, items: menuItems(), onClose: () => {} };
  const bar = <ReactionBar addReactionLabel="Add" onReaction={() => {}} onAddReaction={() => {}} />;
  it.each([
    ['a plain menu in the desktop shell', true, {}, true],
    ['with the quick-reaction bar', true, { reactionContent: bar }, true],
    ['with content that can travel', true, { customContent: <div><Icon name="plus" /> hi</div> }, true],
    ['outside the shell', false, {}, false],
    ['the native-popup form itself', true, { nativePopup: true }, false],
    ['over a text selection', true, { selectionTarget: document.createElement('p') }, false],
    ['asked to stay in the page (its items open the file chooser)', true, { inPage: true }, false],
    ['with a reaction row of its own', true, { reactionContent: <div>row</div> }, false],
    ['with content that cannot travel', true, { customContent: <section>no</section> }, false],
  ])('%s', (_name, inShell, extra, expected) => {
    if (inShell) shell = installFakeShell();
    expect(shouldUseMessageMenuWindow({ ...base, ...extra })).toBe(expected);
  });

  it('nothing is drawn without items, content or reactions', async () => {
    await render({ items: [] });
    expect(document.querySelector('.tuvimo-context-menu')).toBeNull();
  });
});

describe('the in-page menu', () => {
  it('runs a clicked item and closes 140 ms later; a keepOpen item stays; a disabled one does nothing', async () => {
    const { onClose, items } = await render();
    await click(button('Pin'));
    expect(items[1].onClick).toHaveBeenCalledTimes(1);
    await click(button('Copy'));
    expect(items[2].onClick).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(CLOSE_DELAY_MS * 2));
    expect(onClose).not.toHaveBeenCalled();

    await click(button('Reply'));
    expect(items[0].onClick).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.tuvimo-context-menu--closing')).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(CLOSE_DELAY_MS - 1));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledTimes(1);
    // Closing happens once.
    await click(button('Reply'));
    await act(async () => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('opens a submenu with its check-box items; Escape closes the submenu first, then the menu', async () => {
    const { onClose } = await render();
    const mute = button('Mute');
    expect(mute.getAttribute('aria-haspopup')).toBe('menu');
    await click(mute);
    expect(mute.getAttribute('aria-expanded')).toBe('true');
    const submenu = document.querySelector('[data-menu-submenu]');
    expect(submenu?.querySelectorAll('[role="menuitemcheckbox"]')).toHaveLength(2);
    expect(submenu?.querySelector('[aria-checked="true"]')?.textContent).toContain('Until 12:00');

    await key('Escape');
    expect(document.querySelector('[data-menu-submenu]')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await key('Escape');
    await act(async () => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('ArrowRight opens the focused item\'s submenu and focuses its first entry; ArrowLeft goes back', async () => {
    await render();
    button('Mute').focus();
    await key('ArrowRight');
    const submenu = document.querySelector('[data-menu-submenu]');
    expect(document.activeElement?.textContent).toContain('For an hour');
    expect(submenu?.contains(document.activeElement)).toBe(true);
    await key('ArrowLeft');
    expect(document.querySelector('[data-menu-submenu]')).toBeNull();
    expect(document.activeElement).toBe(button('Mute'));
  });

  it('a press outside closes the menu and swallows its click; the trigger and the menu do not count', async () => {
    const trigger = document.createElement('button');
    const outside = document.createElement('button');
    document.body.append(trigger, outside);
    const pageClick = vi.fn();
    outside.addEventListener('click', pageClick);
    const pagePress = vi.fn();
    outside.addEventListener('pointerdown', pagePress);
    const triggerRef = createRef<HTMLElement>();
    (triggerRef as { current: HTMLElement | null }).current = trigger;
    const { onClose } = await render({ triggerRef });

    await act(async () => {
      trigger.dispatchEvent(new Event('pointerdown', { bubbles: true }));
      button('Reply').dispatchEvent(new Event('pointerdown', { bubbles: true }));
    });
    await act(async () => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => {
      outside.dispatchEvent(new Event('pointerdown', { bubbles: true }));
      outside.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
    expect(pagePress).not.toHaveBeenCalled();
    expect(pageClick).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
    trigger.remove();
    outside.remove();
  });

  it('in the native-popup form an open submenu replaces the list under a back entry', async () => {
    await render({ nativePopup: true, nativePopupVisible: false });
    expect(document.querySelector('.tuvimo-context-menu--paused')).not.toBeNull();
    await click(button('Mute'));
    expect(document.querySelector('[data-menu-submenu]')).toBeNull();
    const back = document.querySelector<HTMLButtonElement>('[data-menu-back]');
    expect(back?.textContent).toBe('Mute');
    expect(button('For a day')).toBeTruthy();
    await click(back as HTMLButtonElement);
    expect(button('Reply')).toBeTruthy();
  });
});
