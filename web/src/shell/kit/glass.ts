// The "glass" look of dialogs, panels, controls, menus and lists, and the opaque look that
// replaces it when the user turned window transparency off.
import { useEffect, useState } from 'react';
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../core/settings';

export type GlassKind = 'dialog' | 'panel' | 'control' | 'menu' | 'list';

export function readDisableTransparency(): boolean {
  try {
    return loadSettings().disableWindowTransparency === true;
  } catch {
    return true;
  }
}

/** The settings' `disableWindowTransparency`, following every change. */
export function useDisableTransparency(): boolean {
  const [value, setValue] = useState(readDisableTransparency);
  useEffect(() => {
    const update = () => setValue(readDisableTransparency());
    window.addEventListener(SETTINGS_CHANGED_EVENT, update);
    window.addEventListener('storage', update);
    update();
    return () => {
      window.removeEventListener(SETTINGS_CHANGED_EVENT, update);
      window.removeEventListener('storage', update);
    };
  }, []);
  return value;
}

const TRANSLUCENT: Record<GlassKind, string> = {
  dialog: 'modal-glass-surface glass-blur-ready',
  panel: 'kit-glass--panel glass-blur-ready',
  control: 'kit-glass--control glass-blur-ready',
  menu: 'modal-glass-surface glass-blur-ready',
  list: 'kit-glass--list glass-blur-ready',
};

const OPAQUE: Record<GlassKind, string> = {
  dialog: 'kit-opaque--secondary',
  panel: 'kit-opaque--secondary',
  control: 'kit-opaque--tertiary',
  menu: 'kit-opaque--secondary',
  list: 'kit-opaque--tertiary',
};

export function glassClass(opaque: boolean, kind: GlassKind = 'panel'): string {
  return `kit-glass ${(opaque ? OPAQUE : TRANSLUCENT)[kind]}`;
}

export function glassInputClass(opaque: boolean): string {
  return `kit-input ${glassClass(opaque, 'control')}`;
}

export function glassListItemClass(opaque: boolean, active = false): string {
  return active ? 'kit-list-item kit-list-item--active' : `kit-list-item ${glassClass(opaque, 'list')}`;
}

export function glassButtonClass(opaque: boolean): string {
  return `kit-button kit-button--secondary ${glassClass(opaque, 'control')}`;
}

export function primaryButtonClass(): string {
  return 'kit-button kit-button--primary';
}

export function dangerButtonClass(): string {
  return 'kit-button kit-button--danger';
}
