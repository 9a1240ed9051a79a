// The client's one context menu. Inside the desktop shell it goes to the message-menu window when
// it can (so it may reach past the window's edges); otherwise, and whenever that fails, it is
// drawn in the page, placed inside the visible area, with one level of submenus.
import { isValidElement, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { desktopTitlebarOffset, hasDesktopShellFeatures, isAndroidShell } from '../bridge/platform';
import { NativeMessageMenu } from '../messageMenu/NativeMessageMenu';
import { serializeMenuContent } from '../messageMenu/serialize';
import { registerBackHandler } from '../mobile/backNavigation';
import { glassClass, useDisableTransparency } from '../kit/glass';
import { Icon } from '../kit/Icon';
import { EmojiValue } from './EmojiValue';
import { HighlightBackdrop } from './HighlightBackdrop';
import { menuTopLimit, placeMenu, placeOverSelection, placeSubmenu, type MenuPlacement } from './placement';
import { ReactionBar } from './ReactionBar';
import { pageVisibleArea, rememberInsets, selectionAnchor } from './selectionAnchor';
import type { ContextMenuItem, ContextMenuProps } from './types';
import './contextMenu.css';

export const MENU_Z_INDEX = 10020;
export const CLOSE_DELAY_MS = 140;
export const OUTSIDE_CLICK_SWALLOW_MS = 700;
export const BACK_HANDLER_PRIORITY = 10020;

/** Whether the menu is drawn in the message-menu window rather than in the page. */
export function shouldUseMessageMenuWindow(props: ContextMenuProps): boolean {
  if (props.nativePopup || props.selectionTarget || props.inPage) return false;
  if (props.reactionContent != null && !(isValidElement(props.reactionContent) && props.reactionContent.type === ReactionBar)) return false;
  if (props.customContent != null && serializeMenuContent(props.customContent) === null) return false;
  return hasDesktopShellFeatures();
}

export function ContextMenu(props: ContextMenuProps) {
  if (props.items.length === 0 && props.customContent == null && props.reactionContent == null) return null;
  if (shouldUseMessageMenuWindow(props)) return <NativeMessageMenu {...props} fallback={<PageContextMenu {...props} />} />;
  return <PageContextMenu {...props} />;
}

function safeTopInset(): number {
  if (!isAndroidShell()) return 0;
  const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--app-safe-top'));
  return Number.isFinite(value) ? value : 0;
}

function inMenuWindow(): boolean {
  return document.documentElement.classList.contains('desktop-message-menu-window');
}

function samePlacement(a: MenuPlacement | null, b: MenuPlacement): boolean {
  return !!a && a.left === b.left && a.top === b.top && a.maxHeight === b.maxHeight;
}

function enabledButtons(container: Element | null): HTMLButtonElement[] {
  if (!container) return [];
  return Array.from(container.querySelectorAll<HTMLButtonElement>('button')).filter(
    (b) => !b.disabled && b.getAttribute('aria-disabled') !== 'true',
  );
}

interface Placed extends MenuPlacement {
  maxWidth?: number;
}

function PageContextMenu(props: ContextMenuProps) {
  const { x, y, items, nativePopup = false, nativePopupVisible = false, aboveAnchor = false, selectionTarget, highlightTarget } = props;
  const opaque = useDisableTransparency();
  const rootRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const submenuRef = useRef<HTMLDivElement>(null);
  const itemRefs = useRef(new Map<string, HTMLButtonElement>());
  const latest = useRef(props);
  latest.current = props;

  const [placed, setPlaced] = useState<Placed | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [submenuPlaced, setSubmenuPlaced] = useState<MenuPlacement | null>(null);
  const [entered, setEntered] = useState(false);
  const [closing, setClosing] = useState(false);
  const closed = useRef(false);
  const openIdRef = useRef(openId);
  openIdRef.current = openId;

  const openItem = openId ? items.find((item) => item.id === openId && item.submenu) ?? null : null;

  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const close = useCallback(() => {
    if (closed.current) return;
    closed.current = true;
    setClosing(true);
    closeTimer.current = setTimeout(() => latest.current.onClose(), CLOSE_DELAY_MS);
  }, []);
  // A menu taken away by its owner during its exit transition tells nobody afterwards.
  useEffect(() => () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
  }, []);

  const focusItem = (id: string) => itemRefs.current.get(id)?.focus();
  const closeSubmenu = useCallback(() => {
    const id = openIdRef.current;
    setOpenId(null);
    if (id) requestAnimationFrame(() => focusItem(id));
  }, []);

  // Placing the menu.
  const place = useCallback(() => {
    const root = rootRef.current;
    if (!root) return;
    let next: Placed;
    if (selectionTarget) {
      const area = pageVisibleArea();
      const anchor = selectionAnchor(selectionTarget, area, x, y);
      const p = placeOverSelection(area, anchor, root.offsetWidth, root.offsetHeight);
      next = { left: p.left, top: p.top, maxHeight: p.maxHeight, maxWidth: p.maxWidth };
    } else {
      const menuWindow = inMenuWindow();
      next = placeMenu({
        x,
        y,
        width: root.offsetWidth,
        height: root.offsetHeight,
        viewport: { width: window.innerWidth, height: window.innerHeight },
        topLimit: menuTopLimit(desktopTitlebarOffset(), safeTopInset()),
        aboveAnchor,
        inMenuWindow: menuWindow,
      });
    }
    setPlaced((previous) => (samePlacement(previous, next) && previous?.maxWidth === next.maxWidth ? previous : next));
    latest.current.onMenuReady?.(root);
  }, [x, y, aboveAnchor, selectionTarget]);

  useLayoutEffect(() => {
    place();
  }, [place, items.length, openId]);

  useEffect(() => {
    const root = rootRef.current;
    const observer = typeof ResizeObserver === 'undefined' || !root ? null : new ResizeObserver(() => place());
    if (root) observer?.observe(root);
    window.addEventListener('resize', place);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', place);
    };
  }, [place]);

  useEffect(() => () => latest.current.onMenuReady?.(null), []);

  // Over a text selection: recomputed at most once per frame on anything that moves it.
  useEffect(() => {
    if (!selectionTarget) return undefined;
    let frame = 0;
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        place();
      });
    };
    const onInsets = (event: Event) => {
      rememberInsets((event as CustomEvent).detail);
      schedule();
    };
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    observer?.observe(selectionTarget);
    document.addEventListener('selectionchange', schedule);
    window.addEventListener('scroll', schedule, true);
    window.addEventListener('resize', schedule);
    window.addEventListener('tuvimo:window-insets', onInsets);
    window.addEventListener('tuvimo:chat-scroll-boundary-change', schedule);
    window.visualViewport?.addEventListener('resize', schedule);
    window.visualViewport?.addEventListener('scroll', schedule);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      observer?.disconnect();
      document.removeEventListener('selectionchange', schedule);
      window.removeEventListener('scroll', schedule, true);
      window.removeEventListener('resize', schedule);
      window.removeEventListener('tuvimo:window-insets', onInsets);
      window.removeEventListener('tuvimo:chat-scroll-boundary-change', schedule);
      window.visualViewport?.removeEventListener('resize', schedule);
      window.visualViewport?.removeEventListener('scroll', schedule);
    };
  }, [selectionTarget, place]);

  // Placing the open submenu of the page form; it stays hidden until placed.
  const placeSub = useCallback(() => {
    const root = rootRef.current;
    const submenu = submenuRef.current;
    const id = openIdRef.current;
    const item = id ? itemRefs.current.get(id) : null;
    if (!root || !submenu || !item) return;
    const menu = root.getBoundingClientRect();
    const next = placeSubmenu({
      menu: { left: menu.left, top: menu.top, width: menu.width, height: menu.height },
      itemTop: item.getBoundingClientRect().top,
      width: submenu.offsetWidth,
      height: submenu.offsetHeight,
      viewport: { width: window.innerWidth, height: window.innerHeight },
      topLimit: menuTopLimit(desktopTitlebarOffset(), safeTopInset()),
    });
    setSubmenuPlaced((previous) => (samePlacement(previous, next) ? previous : next));
  }, []);

  useLayoutEffect(() => {
    setSubmenuPlaced(null);
    if (nativePopup || !openItem) return undefined;
    placeSub();
    const submenu = submenuRef.current;
    const observer = typeof ResizeObserver === 'undefined' || !submenu ? null : new ResizeObserver(placeSub);
    if (submenu) observer?.observe(submenu);
    window.addEventListener('resize', placeSub);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', placeSub);
    };
  }, [openItem, nativePopup, placeSub]);

  // Entering: the unfold animation, and the backdrop once the menu is in.
  useEffect(() => {
    const frame = requestAnimationFrame(() => setEntered(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  // Keyboard.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (closed.current) return;
      const active = document.activeElement as HTMLElement | null;
      if (event.key === 'Escape') {
        event.preventDefault();
        if (openIdRef.current) closeSubmenu();
        else close();
        return;
      }
      const id = active?.getAttribute('data-menu-item-id');
      if (event.key === 'ArrowRight' && id) {
        const item = latest.current.items.find((i) => i.id === id);
        if (!item?.submenu || active?.closest('[data-menu-submenu]')) return;
        event.preventDefault();
        setOpenId(id);
        requestAnimationFrame(() => {
          const container = latest.current.nativePopup ? rootRef.current : submenuRef.current;
          enabledButtons(container)[0]?.focus();
        });
        return;
      }
      if (event.key === 'ArrowLeft') {
        if (!openIdRef.current) return;
        const inSubmenu = !latest.current.nativePopup && submenuRef.current?.contains(active);
        const onBack = latest.current.nativePopup && active?.hasAttribute('data-menu-back');
        if (inSubmenu || onBack) {
          event.preventDefault();
          closeSubmenu();
        }
        return;
      }
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        const container = active?.closest('[data-menu-list]') ?? rootRef.current?.querySelector('[data-menu-list]') ?? null;
        const buttons = enabledButtons(container);
        if (buttons.length === 0) return;
        event.preventDefault();
        const at = buttons.indexOf(active as HTMLButtonElement);
        const step = event.key === 'ArrowDown' ? 1 : -1;
        buttons[(at + step + buttons.length) % buttons.length]?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close, closeSubmenu]);

  // The mobile back action.
  useEffect(
    () =>
      registerBackHandler(() => {
        if (openIdRef.current) closeSubmenu();
        else close();
      }, BACK_HANDLER_PRIORITY),
    [close, closeSubmenu],
  );

  // A press outside closes the menu without reaching the page, and so does its click.
  useEffect(() => {
    const inside = (target: EventTarget | null): boolean => {
      if (!(target instanceof Node)) return false;
      if (rootRef.current?.contains(target) || submenuRef.current?.contains(target)) return true;
      if (latest.current.triggerRef?.current?.contains(target)) return true;
      if (latest.current.selectionTarget?.contains(target)) return true;
      const element = target instanceof Element ? target : target.parentElement;
      return !!element?.closest('[data-emoji-picker-panel]');
    };
    const onPress = (event: PointerEvent) => {
      if (closed.current || inside(event.target)) return;
      event.stopPropagation();
      event.stopImmediatePropagation();
      const pressedAt = Date.now();
      const swallow = (click: MouseEvent) => {
        document.removeEventListener('click', swallow, true);
        if (Date.now() - pressedAt > OUTSIDE_CLICK_SWALLOW_MS) return;
        click.stopPropagation();
        click.stopImmediatePropagation();
        click.preventDefault();
      };
      document.addEventListener('click', swallow, true);
      setTimeout(() => document.removeEventListener('click', swallow, true), OUTSIDE_CLICK_SWALLOW_MS);
      close();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [close]);

  const choose = (item: ContextMenuItem) => {
    if (item.disabled || closed.current) return;
    if (item.submenu) {
      setOpenId((current) => (current === item.id ? null : item.id));
      return;
    }
    item.onClick();
    if (!item.keepOpen) close();
  };

  const renderItem = (item: ContextMenuItem, inSubmenu: boolean) => {
    const checkable = inSubmenu && item.checked !== undefined;
    return (
      <button
        key={item.id}
        ref={(element) => {
          if (inSubmenu) return;
          if (element) itemRefs.current.set(item.id, element);
          else itemRefs.current.delete(item.id);
        }}
        type="button"
        role={checkable ? 'menuitemcheckbox' : 'menuitem'}
        aria-checked={checkable ? item.checked === true : undefined}
        aria-haspopup={item.submenu ? 'menu' : undefined}
        aria-expanded={item.submenu ? openId === item.id : undefined}
        aria-disabled={item.disabled ? true : undefined}
        data-menu-item-id={inSubmenu ? undefined : item.id}
        className={[
          'tuvimo-context-menu__item',
          item.dangerous ? 'tuvimo-context-menu__item--danger' : '',
          item.disabled ? 'tuvimo-context-menu__item--disabled' : '',
          openId === item.id ? 'tuvimo-context-menu__item--open' : '',
        ]
          .filter(Boolean)
          .join(' ')}
        onClick={(event) => {
          event.stopPropagation();
          choose(item);
        }}
      >
        {item.leadingEmoji ? <EmojiValue value={item.leadingEmoji} size={18} className="tuvimo-context-menu__emoji" /> : null}
        {item.colorIndicator ? <span className="tuvimo-context-menu__dot" style={{ background: item.colorIndicator }} /> : null}
        {item.icon ? (
          <Icon name={item.icon} color="currentColor" className={['tuvimo-context-menu__icon', item.iconClassName].filter(Boolean).join(' ')} />
        ) : null}
        <span className="tuvimo-context-menu__text">
          <span className="tuvimo-context-menu__label">{item.label}</span>
          {inSubmenu && item.description ? <span className="tuvimo-context-menu__description">{item.description}</span> : null}
        </span>
        {checkable && item.checked ? <Icon name="check" color="currentColor" className="tuvimo-context-menu__check" /> : null}
        {item.submenu ? <Icon name="chevron-down" color="currentColor" className="tuvimo-context-menu__chevron" /> : null}
      </button>
    );
  };

  const surface = `tuvimo-menu-surface ${glassClass(opaque, 'menu')}`;
  const rootClass = [
    'tuvimo-context-menu',
    nativePopup ? 'tuvimo-context-menu--native' : '',
    nativePopup && !nativePopupVisible ? 'tuvimo-context-menu--paused' : '',
    selectionTarget ? 'tuvimo-context-menu--selection' : '',
    props.reactionContent ? 'tuvimo-context-menu--reactions' : '',
    closing ? 'tuvimo-context-menu--closing' : '',
  ]
    .filter(Boolean)
    .join(' ');

  const showNestedList = nativePopup && openItem;
  const menu = (
    <>
      {highlightTarget && !nativePopup ? <HighlightBackdrop target={highlightTarget} visible={entered && !closing} /> : null}
      <div
        ref={rootRef}
        className={rootClass}
        style={{
          zIndex: MENU_Z_INDEX,
          left: placed?.left ?? x,
          top: placed?.top ?? y,
          maxHeight: placed?.maxHeight,
          maxWidth: placed?.maxWidth,
          visibility: placed ? undefined : 'hidden',
        }}
        onContextMenu={(event) => event.preventDefault()}
        onMouseDown={selectionTarget ? (event) => event.preventDefault() : undefined}
        onKeyDown={(event: ReactKeyboardEvent) => event.stopPropagation()}
      >
        {props.reactionContent ? <div className={`tuvimo-context-menu__reactions ${surface}`}>{props.reactionContent}</div> : null}
        {items.length > 0 || props.customContent != null ? (
          <div
            ref={panelRef}
            className={`tuvimo-context-menu__panel ${surface}`}
            role="menu"
            data-menu-panel=""
            onScroll={() => {
              if (!nativePopup && openIdRef.current) setOpenId(null);
            }}
          >
            {props.customContent != null ? <div className="tuvimo-context-menu__custom">{props.customContent}</div> : null}
            <div className="tuvimo-context-menu__list" data-menu-list="">
              {showNestedList ? (
                <>
                  <button type="button" className="tuvimo-context-menu__item tuvimo-context-menu__back" data-menu-back="" onClick={closeSubmenu}>
                    <Icon name="back" color="currentColor" className="tuvimo-context-menu__icon" />
                    <span className="tuvimo-context-menu__label">{openItem.label}</span>
                  </button>
                  {(openItem.submenu ?? []).map((item) => renderItem(item, true))}
                </>
              ) : (
                items.map((item) => renderItem(item, false))
              )}
            </div>
          </div>
        ) : null}
      </div>
      {!nativePopup && openItem ? (
        <div
          ref={submenuRef}
          className={`tuvimo-context-menu__submenu ${surface}`}
          role="menu"
          data-menu-submenu=""
          style={{
            zIndex: MENU_Z_INDEX,
            left: submenuPlaced?.left ?? 0,
            top: submenuPlaced?.top ?? 0,
            maxHeight: submenuPlaced?.maxHeight,
            visibility: submenuPlaced ? undefined : 'hidden',
          }}
          onContextMenu={(event) => event.preventDefault()}
        >
          <div className="tuvimo-context-menu__list" data-menu-list="">
            {(openItem.submenu ?? []).map((item) => renderItem(item, true))}
          </div>
        </div>
      ) : null}
    </>
  );
  return nativePopup ? menu : createPortal(menu, document.body);
}
