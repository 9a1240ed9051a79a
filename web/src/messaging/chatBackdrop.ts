// What the settings layer draws into the chat view: the background behind the open chat, the
// conversation-settings entry of a conversation's header, and the background chooser the guild,
// channel and public dialogs embed. Until it registers, the chat has no background.
import type { ComponentType } from 'react';

export interface ChatBackdropProps {
  channelId: number | null;
  publicId: number | null;
  /** A direct or group conversation is open (not a guild channel). */
  dmMode: boolean;
  guildId: number | null;
}

export interface BackgroundChooserProps {
  title: string;
  hint?: string;
  /** The server form {type, image_url, blur} (or nothing). */
  value: unknown;
  /** Answers the server form to send. */
  onChange: (body: { type: 'none' | 'default' | 'custom'; image_url: string | null; blur?: number }) => void;
  onError?: (message: string) => void;
  disabled?: boolean;
}

export interface ChatBackdropParts {
  Layer: ComponentType<ChatBackdropProps>;
  ConversationSettingsButton: ComponentType<{ channelId: number }>;
  Chooser: ComponentType<BackgroundChooserProps>;
}

let parts: ChatBackdropParts | null = null;

export function registerChatBackdrop(next: ChatBackdropParts): () => void {
  parts = next;
  return () => {
    if (parts === next) parts = null;
  };
}

export const chatBackdrop = (): ChatBackdropParts | null => parts;

/** A channel's settings changed (a save here, or someone else's over the socket): the layer re-reads them. */
export const CHANNEL_SETTINGS_EVENT = 'tuvimo:channel-settings';

export function dispatchChannelSettings(channelId: number, settings: Record<string, unknown> | null): void {
  window.dispatchEvent(new CustomEvent(CHANNEL_SETTINGS_EVENT, { detail: { channelId, settings } }));
}
