// Look-up of the shell's windows by label.
import { invoke } from './core';
import { ShellWindow, getCurrentWindow } from './window';

export { ShellWindow as WebviewWindow };

async function labels(): Promise<string[]> {
  const answer = await invoke<unknown>('plugin:window|get_all_windows');
  return Array.isArray(answer) ? answer.filter((l): l is string => typeof l === 'string') : [];
}

export async function getAll(): Promise<ShellWindow[]> {
  return (await labels()).map((label) => new ShellWindow(label));
}

/** The window with exactly this label, or null when there is none. */
export async function getByLabel(label: string): Promise<ShellWindow | null> {
  return (await labels()).includes(label) ? new ShellWindow(label) : null;
}

export function getCurrentWebviewWindow(): ShellWindow {
  return getCurrentWindow();
}
