// What `main` and a message-menu window tell each other.
import type { AppSettings } from '../core/settings';
import type { MenuNode } from './serialize';

export const MESSAGE_MENU_LABEL_PREFIX = 'message-menu-';

export const MESSAGE_MENU_EVENTS = {
  /** main → menu window: draw this menu. */
  data: 'tuvimo:desktop-message-menu-data',
  /** main → menu window: say "ready" again. */
  ping: 'tuvimo:desktop-message-menu-ping',
  /** main → menu window: the window is visible now. */
  shown: 'tuvimo:desktop-message-menu-shown',
  /** main → menu window: the menu is over. */
  reset: 'tuvimo:desktop-message-menu-reset',
  /** menu window → main: the page's messages. */
  message: 'tuvimo:desktop-message-menu',
} as const;

/** An item as it travels: everything but its handlers. */
export interface MessageMenuItemData {
  id: string;
  label: string;
  icon?: string;
  iconClassName?: string;
  colorIndicator?: string;
  leadingEmoji?: string;
  dangerous?: boolean;
  disabled?: boolean;
  keepOpen?: boolean;
  checked?: boolean;
  description?: string;
  submenu?: MessageMenuItemData[];
}

export interface MessageMenuData {
  items: MessageMenuItemData[];
  reactionLabel?: string;
  customContent: MenuNode[];
  theme: AppSettings;
  session: string;
  generation: number;
}

export type MessageMenuMessage =
  | { type: 'ready'; label: string }
  | { type: 'measure'; label: string; session: string; width: number; height: number }
  | { type: 'select'; label: string; session: string; path: string[] }
  | { type: 'reaction'; label: string; session: string; emoji: string }
  | { type: 'more'; label: string; session: string }
  | { type: 'custom'; label: string; session: string; action: { path: string; event: 'click' | 'change'; value?: string } }
  | { type: 'close'; label: string; session: string };

/** "message-menu-" and a random UUID without its hyphens. */
export function newMessageMenuLabel(): string {
  return `${MESSAGE_MENU_LABEL_PREFIX}${crypto.randomUUID().replace(/-/g, '')}`;
}

export function isMessageMenuMessage(value: unknown): value is MessageMenuMessage {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  if (typeof v.type !== 'string' || typeof v.label !== 'string') return false;
  return v.type === 'ready' || typeof v.session === 'string';
}
