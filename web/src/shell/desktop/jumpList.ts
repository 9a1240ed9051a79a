// The jump list's web half: the recent direct conversations (newest first, at most 6) and the
// list sent to the shell, debounced, with the five call-control and status tasks.
import { invokeCommand } from '../bridge/invoke';
import { isAndroidShell, isDesktopShell } from '../bridge/platform';
import { localGet, localSet } from '../core/storage';
import { getTranslations, LANGUAGE_CHANGE_EVENT } from '../i18n';

export const JUMP_RECENT_KEY = 'tuvimo_jump_recent';
export const JUMP_LIST_DEBOUNCE_MS = 1500;
const MAX_RECENT = 6;

export interface JumpRecentChat {
  title: string;
  channelId: number;
  dmUserId: number | null;
}

function inDesktopShellClient(): boolean {
  return isDesktopShell() && !isAndroidShell();
}

export function loadJumpRecent(): JumpRecentChat[] {
  try {
    const parsed: unknown = JSON.parse(localGet(JUMP_RECENT_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((e: JumpRecentChat) => Number.isSafeInteger(e.channelId) && typeof e.title === 'string')
      .slice(0, MAX_RECENT);
  } catch {
    // A null entry (or anything else unreadable) makes the whole list empty.
    return [];
  }
}

export function recordRecentJumpChat(chat: JumpRecentChat): void {
  if (!inDesktopShellClient() || chat.title.trim() === '') return;
  const list = loadJumpRecent();
  if (list[0] && list[0].channelId === chat.channelId && list[0].title === chat.title) return;
  const next = [chat, ...list.filter((e) => e.channelId !== chat.channelId)].slice(0, MAX_RECENT);
  localSet(JUMP_RECENT_KEY, JSON.stringify(next));
  scheduleJumpListUpdate();
}

type Texts = Record<string, Record<string, unknown> | undefined>;
const textOf = (t: Texts, group: string, key: string, fallback: string): string => {
  const value = t[group]?.[key];
  return typeof value === 'string' && value ? value : fallback;
};

/** The argument of set_jump_list, from the current dictionary and the stored recent list. */
export function jumpListSpec(): { tasks: { title: string; action: string }[]; recentTitle: string; recent: JumpRecentChat[] } {
  const t = getTranslations() as unknown as Texts;
  return {
    tasks: [
      { action: 'toggle-mute', title: textOf(t, 'desktop', 'jumpToggleMute', 'Toggle microphone') },
      { action: 'toggle-deafen', title: textOf(t, 'desktop', 'jumpToggleDeafen', 'Toggle sound') },
      { action: 'set-status-online', title: textOf(t, 'tray', 'statusOnline', 'Online') },
      { action: 'set-status-dnd', title: textOf(t, 'tray', 'statusDnd', 'Do not disturb') },
      { action: 'open-settings', title: textOf(t, 'tray', 'settings', 'Settings') },
    ],
    recentTitle: textOf(t, 'desktop', 'jumpRecent', 'Recent chats'),
    recent: loadJumpRecent().map((e) => ({ title: e.title, channelId: e.channelId, dmUserId: e.dmUserId ?? null })),
  };
}

let pending: ReturnType<typeof setTimeout> | null = null;

export function scheduleJumpListUpdate(): void {
  if (!inDesktopShellClient()) return;
  if (pending !== null) clearTimeout(pending);
  pending = setTimeout(() => {
    pending = null;
    invokeCommand('set_jump_list', { spec: jumpListSpec() }).catch((error) => {
      console.warn('[JumpList] Не удалось обновить список переходов:', error);
    });
  }, JUMP_LIST_DEBOUNCE_MS);
}

/** The signed-in shell's desktop start-up: the first list, and a new one after each language change. */
export function startJumpList(): void {
  scheduleJumpListUpdate();
  window.addEventListener(LANGUAGE_CHANGE_EVENT, scheduleJumpListUpdate);
}
