// The signed-in shell's desktop events, started once per page: the hotkeys, the toast activations,
// the jump list's open-chat event, then the launch switches kept from the first start (emitted only once
// the listeners are there). The tray's call-control actions, its settings item among them, belong
// to the call-controls bridge. Further desktop steps join `initDesktopEvents` in their order.
import { invoke } from '../../shell/native/core';
import { startJumpList } from '../../shell/desktop/jumpList';
import { listen } from '../../shell/native/event';
import { initHotkeys, resetHotkeysForTests } from './hotkeys';
import { handleToastAction, isDesktopShellClient, toastClickHandler } from './toastClient';

export const TOAST_ACTION_EVENT = 'tuvimo://toast-action';
export const JUMP_OPEN_CHAT_EVENT = 'tuvimo://jump-open-chat';

let started = false;

/** The click payload of an open-chat event, or null for a payload without a usable channel. */
export function jumpOpenChatPayload(raw: unknown): { type: 'message'; channelId: number; dmUserId: number | null } | null {
  if (!raw || typeof raw !== 'object') return null;
  const { channelId, dmUserId } = raw as Record<string, unknown>;
  if (typeof channelId !== 'number' || !Number.isFinite(channelId)) return null;
  return { type: 'message', channelId, dmUserId: typeof dmUserId === 'number' && Number.isFinite(dmUserId) ? dmUserId : null };
}

async function listenLogged(event: string, handler: (payload: unknown) => void): Promise<void> {
  try {
    await listen<unknown>(event, (e) => handler(e.payload));
  } catch (error) {
    console.warn(`[Toast] ${event}:`, error);
  }
}

export async function initDesktopEvents(): Promise<void> {
  if (started || typeof window === 'undefined') return;
  started = true;
  // Hotkeys first: they also serve the page's own window outside the shell.
  initHotkeys();
  if (!isDesktopShellClient()) return;
  await listenLogged(TOAST_ACTION_EVENT, handleToastAction);
  await listenLogged(JUMP_OPEN_CHAT_EVENT, (raw) => {
    const payload = jumpOpenChatPayload(raw);
    // Before the chat view has set the handler up, the event finds nobody and is dropped.
    if (payload) toastClickHandler()?.(payload);
  });
  await invoke('take_launch_jump_action').catch(() => {});
  startJumpList();
}

export function resetDesktopEventsForTests(): void {
  started = false;
  resetHotkeysForTests();
}
