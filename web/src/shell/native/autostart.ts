// The shell's autostart service: start with the user's session.
import { invoke } from './core';

export function enable(): Promise<void> {
  return invoke<void>('plugin:autostart|enable');
}

export function disable(): Promise<void> {
  return invoke<void>('plugin:autostart|disable');
}

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled');
}
