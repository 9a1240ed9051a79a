// What the guild layer draws in the chat view: its guild rail in place of the frame's plain one,
// the selected guild's channel list in the side bar, and what it runs while the view is shown.
// Until a layer registers them, the view lists direct chats and the plain guild channel rows.
import type { ComponentType } from 'react';

/** The guild on view, as the title bar shows it. */
export interface GuildOnView {
  id: number;
  name?: unknown;
  avatar_url?: unknown;
  icon_url?: unknown;
}

export interface GuildViewParts {
  Rail: ComponentType;
  /** The selected guild's channels; drawn in the side bar while a guild is on view. */
  ChannelList: ComponentType;
  /** The member list of the open guild channel, in its own column beside the messages. */
  Members?: ComponentType;
  /** The header's button that shows and hides the member list. */
  MemberToggle?: ComponentType;
  /** The guild on view (null: direct messages); the same object until it changes. */
  guildOnView(): GuildOnView | null;
  subscribe(listener: () => void): () => void;
  /** Opens a guild (a pending navigation, an invite's join). */
  selectGuild(id: number | string): void;
  /** Reads the guild list again (reconnects, joins). */
  reloadGuilds(): void;
  /** Runs while the chat view is shown, once its state has started; answers its stop. */
  start(): () => void;
}

let parts: GuildViewParts | null = null;

export function registerGuildView(next: GuildViewParts): () => void {
  parts = next;
  return () => {
    if (parts === next) parts = null;
  };
}

export const guildView = (): GuildViewParts | null => parts;
