// What the calls layer draws in the chat view: the call button of an open conversation's header
// and its layer beside the chat (incoming banner, call and voice docks or sheets, floating card).
// Until calls register them, the view has neither.
import type { ComponentType } from 'react';

export interface CallHeaderProps {
  channelId: number;
  /** The partner of a direct conversation; null otherwise. */
  partnerId: number | null;
  /** Set for a group conversation. */
  isGroup: boolean;
}

export interface CallViewParts {
  HeaderActions: ComponentType<CallHeaderProps>;
  Layer: ComponentType;
}

let parts: CallViewParts | null = null;

export function registerCallView(next: CallViewParts): () => void {
  parts = next;
  return () => {
    if (parts === next) parts = null;
  };
}

export const callView = (): CallViewParts | null => parts;
