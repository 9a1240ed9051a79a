// The options a markup text is drawn with, in a module of its own so that the renderer and the
// embed cards it draws share them without importing each other.
import type { ReactNode } from 'react';

export interface MarkupContext {
  mentionsAsText?: boolean;
  resolveUserName?: (key: string) => string | null | undefined;
  resolveRole?: (roleId: string) => { name?: string | null; color?: string | null } | null | undefined;
  onMentionClick?: (key: string) => void;
  resolveChannelName?: (channelId: string) => string | null | undefined;
  onChannelClick?: (channelId: string) => void;
  spoilerRevealLabel?: string;
  copyCodeLabel?: string;
  copyCodeCopiedLabel?: string;
  highlightCode?: (code: string, language: string) => ReactNode;
  suppressRemoteResources?: boolean;
  resolveEmbeddedEmoji?: (reference: string) => string | null | undefined;
  resolveEmoji?: (shortcode: string, customId?: string) => { url?: string; unicode?: string } | null | undefined;
  packLinkLabel?: string;
  onOpenExpression?: (address: string) => void;
  onOpenImage?: (address: string) => void;
}
