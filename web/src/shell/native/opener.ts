// The shell's opener service: addresses and files in the system's own programs.
import { invoke } from './core';

export function openUrl(url: string, openWith?: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url, with: openWith ?? null });
}

export function openPath(path: string, openWith?: string): Promise<void> {
  return invoke<void>('plugin:opener|open_path', { path, with: openWith ?? null });
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>('plugin:opener|reveal_item_in_dir', { paths: [path] });
}
