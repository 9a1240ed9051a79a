// What the search layer draws in the chat view: the global search button beside the chat list,
// and the search within the conversation on screen in its header. Until a layer registers them,
// neither shows.
import type { ComponentType } from 'react';

export interface ConversationSearchProps {
  guildId: number | null;
  channelId: number | null;
  publicId: number | null;
}

export interface SearchViewParts {
  GlobalButton: ComponentType;
  ContextButton: ComponentType<ConversationSearchProps>;
}

let parts: SearchViewParts | null = null;

export function registerSearchView(next: SearchViewParts): () => void {
  parts = next;
  return () => {
    if (parts === next) parts = null;
  };
}

export const searchView = (): SearchViewParts | null => parts;
