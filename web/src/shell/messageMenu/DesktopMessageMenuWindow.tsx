// The page of a message-menu window: draws the menu `main` sends, reports its size and the user's
// choices, and asks to close when the window loses the focus. Only `main` moves or shows it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getWindowLabel } from '../bridge/platform';
import { ContextMenu } from '../contextMenu/ContextMenu';
import { ReactionBar } from '../contextMenu/ReactionBar';
import type { ContextMenuItem } from '../contextMenu/types';
import { applyTheme } from '../core/theme';
import { MAIN_WINDOW_LABEL, emitToWindow, listenEvent } from '../extraWindows/nativeWindows';
import { MenuContentView } from './MenuContentView';
import { MESSAGE_MENU_EVENTS, type MessageMenuData, type MessageMenuItemData } from './protocol';
import './messageMenu.css';

const SWALLOWED_KEYS = new Set(['F3', 'F5', 'F12', 'BrowserBack', 'BrowserForward', 'BrowserSearch', 'ContextMenu']);
const SWALLOWED_WITH_MODIFIER = new Set(['r', 'p', 's', 'f', '+', '-', '=']);
const SWALLOWED_WITH_MODIFIER_AND_SHIFT = new Set(['i', 'j', 'c']);

/** The browser's own shortcuts (reload, print, find, developer tools, history), which do nothing here. */
export function isSwallowedKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): boolean {
  const key = event.key;
  if (SWALLOWED_KEYS.has(key)) return true;
  if (event.shiftKey && key === 'F10') return true;
  if (event.altKey && (key === 'ArrowLeft' || key === 'ArrowRight')) return true;
  if (event.ctrlKey || event.metaKey) {
    const lower = key.toLowerCase();
    if (event.shiftKey && SWALLOWED_WITH_MODIFIER_AND_SHIFT.has(lower)) return true;
    if (SWALLOWED_WITH_MODIFIER.has(lower)) return true;
  }
  return false;
}

/** What the page reports as the window size the menu needs (CSS pixels). */
export function measureMenu(root: HTMLElement): { width: number; height: number } {
  const rowBox = root.querySelector<HTMLElement>('.tuvimo-context-menu__reactions');
  const scroller = root.querySelector<HTMLElement>('[data-reaction-scroller]');
  const rowWidth = rowBox && scroller ? rowBox.getBoundingClientRect().width - scroller.clientWidth + scroller.scrollWidth : 0;
  const panel = root.querySelector<HTMLElement>('[data-menu-panel]');
  const hidden = panel ? Math.max(0, panel.scrollHeight - panel.clientHeight) : 0;
  const box = root.getBoundingClientRect();
  return { width: Math.ceil(Math.max(box.width, rowWidth) + 24), height: Math.ceil(box.height + hidden + 16) };
}

function toItems(data: MessageMenuItemData[], parents: string[], select: (path: string[]) => void): ContextMenuItem[] {
  return data.map((item) => {
    const path = [...parents, item.id];
    return {
      ...item,
      onClick: () => select(path),
      submenu: item.submenu ? toItems(item.submenu, path, select) : undefined,
    };
  });
}

export function DesktopMessageMenuWindow() {
  const label = useMemo(() => getWindowLabel(), []);
  const [data, setData] = useState<MessageMenuData | null>(null);
  const [visible, setVisible] = useState(false);
  const drawn = useRef<string | null>(null);
  const highest = useRef(-Infinity);
  const lastTheme = useRef('');
  const lastMeasure = useRef<{ width: number; height: number; session: string } | null>(null);
  const focused = useRef<string | null>(null);
  const observed = useRef<{ root: HTMLElement; observer: ResizeObserver | null } | null>(null);

  const send = useCallback(
    (message: Record<string, unknown>) => {
      emitToWindow(MAIN_WINDOW_LABEL, MESSAGE_MENU_EVENTS.message, { label, ...message }).catch(() => undefined);
    },
    [label],
  );

  // Browser shortcuts and the page's own context menu do nothing here.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isSwallowedKey(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const onContextMenu = (event: Event) => event.preventDefault();
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('contextmenu', onContextMenu);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('contextmenu', onContextMenu);
    };
  }, []);

  // Listeners first, then "ready".
  useEffect(() => {
    let gone = false;
    const unlisteners: (() => void)[] = [];
    const onData = (payload: MessageMenuData) => {
      if (!payload || typeof payload.session !== 'string' || typeof payload.generation !== 'number') return;
      if (payload.generation < highest.current) return;
      highest.current = payload.generation;
      const themeText = JSON.stringify(payload.theme ?? null);
      if (payload.theme && themeText !== lastTheme.current) {
        lastTheme.current = themeText;
        applyTheme(payload.theme);
      }
      lastMeasure.current = null;
      if (drawn.current !== payload.session) setVisible(false);
      if (document.hasFocus()) focused.current = payload.session;
      drawn.current = payload.session;
      setData(payload);
    };
    const onShown = (payload: { session?: unknown }) => {
      if (payload?.session === drawn.current && drawn.current) setVisible(true);
    };
    const onPing = () => send({ type: 'ready' });
    const onReset = (payload: { session?: unknown }) => {
      if (!drawn.current || payload?.session !== drawn.current) return;
      drawn.current = null;
      focused.current = null;
      setData(null);
      setVisible(false);
    };
    (async () => {
      const steps: [string, (payload: never) => void][] = [
        [MESSAGE_MENU_EVENTS.data, onData],
        [MESSAGE_MENU_EVENTS.shown, onShown],
        [MESSAGE_MENU_EVENTS.ping, onPing],
        [MESSAGE_MENU_EVENTS.reset, onReset],
      ];
      try {
        for (const [event, handler] of steps) {
          const unlisten = await listenEvent(event, handler as (payload: unknown) => void);
          unlisteners.push(unlisten);
          if (gone) break;
        }
      } catch (error) {
        console.error('[MessageMenu] Connection failed:', error);
        for (const unlisten of unlisteners.splice(0)) unlisten();
        return;
      }
      if (!gone) send({ type: 'ready' });
    })();
    return () => {
      gone = true;
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, [send]);

  // Focus marks the menu visible; losing it asks main to close the menu.
  useEffect(() => {
    const onFocus = () => {
      if (!drawn.current) return;
      focused.current = drawn.current;
      setVisible(true);
    };
    const onBlur = () => {
      const session = focused.current;
      if (!session) return;
      focused.current = null;
      send({ type: 'close', session });
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, [send]);

  const session = data?.session ?? null;

  const measure = useCallback(() => {
    const root = observed.current?.root;
    const current = drawn.current;
    if (!root || !current) return;
    const size = measureMenu(root);
    const last = lastMeasure.current;
    if (last && last.width === size.width && last.height === size.height && last.session === current) return;
    lastMeasure.current = { ...size, session: current };
    send({ type: 'measure', session: current, width: size.width, height: size.height });
  }, [send]);

  const onMenuReady = useCallback(
    (root: HTMLElement | null) => {
      if (observed.current?.root !== root) {
        observed.current?.observer?.disconnect();
        observed.current = null;
        if (root) {
          const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => measure());
          for (const element of [root, root.querySelector('[data-menu-panel]'), root.querySelector('[data-reaction-scroller]')]) {
            if (element) observer?.observe(element);
          }
          observed.current = { root, observer };
        }
      }
      measure();
    },
    [measure],
  );

  useEffect(() => () => observed.current?.observer?.disconnect(), []);

  const items = useMemo(
    () => (data && session ? toItems(data.items ?? [], [], (path) => send({ type: 'select', session, path })) : []),
    [data, session, send],
  );

  if (!data || !session) return null;
  const custom = Array.isArray(data.customContent) && data.customContent.length > 0 ? data.customContent : null;
  return (
    <ContextMenu
      key={session}
      nativePopup
      nativePopupVisible={visible}
      x={8}
      y={8}
      items={items}
      onClose={() => send({ type: 'close', session })}
      onMenuReady={onMenuReady}
      customContent={custom ? <MenuContentView content={custom} onEvent={(action) => send({ type: 'custom', session, action })} /> : undefined}
      reactionContent={
        typeof data.reactionLabel === 'string' ? (
          <ReactionBar
            addReactionLabel={data.reactionLabel}
            onReaction={(emoji) => send({ type: 'reaction', session, emoji })}
            onAddReaction={() => send({ type: 'more', session })}
          />
        ) : undefined
      }
    />
  );
}

export default DesktopMessageMenuWindow;
