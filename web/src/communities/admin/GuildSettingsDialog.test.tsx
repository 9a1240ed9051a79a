import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guildApi } from '../api';
import type { GuildRecord } from '../guildEvents';
import { GuildSettingsDialog } from './GuildSettingsDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement | null = null;
const guild = { id: 7, name: 'Lab', owner_id: 1 } as unknown as GuildRecord;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(guildApi, 'getGuild').mockResolvedValue({ id: 7, name: 'Lab' } as never);
  vi.spyOn(guildApi, 'getChannels').mockResolvedValue([] as never);
});
afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function open(onClose: () => void) {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root!.render(<GuildSettingsDialog guild={guild} currentUserId={1} onSave={() => Promise.resolve()} onClose={onClose} />));
}

describe('server settings dialog closing', () => {
  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['the close entry', () => [...document.querySelectorAll<HTMLButtonElement>('.guild-settings__tab')].at(-1)!.click()],
    ['a close request', () => window.dispatchEvent(new Event('tuvimo_settings_close_requested'))],
  ])('%s fades the dialog for 150 ms, then closes it once', (_how, request) => {
    const onClose = vi.fn();
    open(onClose);
    act(() => vi.advanceTimersByTime(50));
    act(() => {
      request();
      request();
    });
    expect(document.querySelector<HTMLElement>('.app-dialog-backdrop')!.style.opacity).toBe('0');
    act(() => vi.advanceTimersByTime(149));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
