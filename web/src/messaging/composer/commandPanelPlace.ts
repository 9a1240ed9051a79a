// The size and place of the bot command panel, kept in the settings: the command list's height,
// changed by dragging the handle above it or by its keys, and the panel's sideways offset, changed
// by dragging its header. Both are stored when a drag ends.
import { useCallback, useEffect, useState, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import { COMMAND_PICKER_MAX_HEIGHT, COMMAND_PICKER_MAX_OFFSET_X, COMMAND_PICKER_MIN_HEIGHT, loadSettings, updateSettings } from '../../shell/core/settings';

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The list's height: 160 to 700 px and at most 60 % of the window's height, never under 160. */
export function listHeight(wanted: number, windowHeight: number): number {
  const high = Math.max(COMMAND_PICKER_MIN_HEIGHT, Math.min(COMMAND_PICKER_MAX_HEIGHT, Math.floor(windowHeight * 0.6)));
  return Math.round(clamp(wanted, COMMAND_PICKER_MIN_HEIGHT, high));
}

/** How far the panel may move to either side: the smaller of 900 px and half the free width beside it less 8. */
export function offsetLimit(areaWidth: number, panelWidth: number): number {
  return Math.max(0, Math.min(COMMAND_PICKER_MAX_OFFSET_X, (areaWidth - panelWidth) / 2 - 8));
}

/** The height a key on the handle asks for, or null for a key it does not take. */
export function heightForKey(height: number, key: string, shift: boolean): number | null {
  if (key === 'ArrowUp' || key === 'ArrowDown') return height + (key === 'ArrowUp' ? 1 : -1) * (shift ? 64 : 16);
  if (key === 'Home') return COMMAND_PICKER_MAX_HEIGHT;
  if (key === 'End') return COMMAND_PICKER_MIN_HEIGHT;
  return null;
}

type Drag = { pointer: number; from: number; start: number };

export interface CommandPanelPlace {
  height: number;
  offset: number;
  handle: {
    onPointerDown(e: PointerEvent<HTMLElement>): void;
    onPointerMove(e: PointerEvent<HTMLElement>): void;
    onPointerUp(e: PointerEvent<HTMLElement>): void;
    onKeyDown(e: KeyboardEvent<HTMLElement>): void;
  };
  header: {
    onPointerDown(e: PointerEvent<HTMLElement>): void;
    onPointerMove(e: PointerEvent<HTMLElement>): void;
    onPointerUp(e: PointerEvent<HTMLElement>): void;
  };
}

export function useCommandPanelPlace(panel: RefObject<HTMLElement | null>, open: boolean): CommandPanelPlace {
  const [stored, setStored] = useState(() => loadSettings().commandPickerHeight);
  const [offset, setOffset] = useState(() => loadSettings().commandPickerOffsetX);
  const [windowHeight, setWindowHeight] = useState(() => window.innerHeight);
  const [resizing, setResizing] = useState<Drag | null>(null);
  const [moving, setMoving] = useState<Drag | null>(null);
  const height = listHeight(stored, windowHeight);

  const limit = useCallback(() => {
    const el = panel.current;
    const area = el?.parentElement;
    return el && area ? offsetLimit(area.clientWidth, el.offsetWidth) : COMMAND_PICKER_MAX_OFFSET_X;
  }, [panel]);

  // Opening, and every resize of the window, limit the offset again.
  useEffect(() => {
    if (!open) return;
    const fit = () => {
      setWindowHeight(window.innerHeight);
      setOffset((o) => clamp(o, -limit(), limit()));
    };
    fit();
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [open, limit]);

  const capture = (e: PointerEvent<HTMLElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  return {
    height,
    offset,
    handle: {
      onPointerDown: (e) => {
        capture(e);
        setResizing({ pointer: e.pointerId, from: e.clientY, start: height });
      },
      onPointerMove: (e) => {
        if (resizing?.pointer === e.pointerId) setStored(listHeight(resizing.start + resizing.from - e.clientY, windowHeight));
      },
      onPointerUp: (e) => {
        if (resizing?.pointer !== e.pointerId) return;
        setResizing(null);
        updateSettings({ commandPickerHeight: height });
      },
      onKeyDown: (e) => {
        const wanted = heightForKey(height, e.key, e.shiftKey);
        if (wanted === null) return;
        e.preventDefault();
        e.stopPropagation();
        const next = listHeight(wanted, windowHeight);
        setStored(next);
        updateSettings({ commandPickerHeight: next });
      },
    },
    header: {
      onPointerDown: (e) => {
        if ((e.target as HTMLElement).closest('button, input, select')) return;
        capture(e);
        setMoving({ pointer: e.pointerId, from: e.clientX, start: offset });
      },
      onPointerMove: (e) => {
        if (moving?.pointer === e.pointerId) setOffset(clamp(Math.round(moving.start + e.clientX - moving.from), -limit(), limit()));
      },
      onPointerUp: (e) => {
        if (moving?.pointer !== e.pointerId) return;
        setMoving(null);
        updateSettings({ commandPickerOffsetX: offset });
      },
    },
  };
}
