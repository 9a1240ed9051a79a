// What the publics layer adds to the chat view: its subscriptions as rows of the direct-message
// list, the open public in the main area, a public's row menu and the "new public" button. Until
// a layer registers them, the list shows no publics.
import type { ComponentType } from 'react';
import type { ForwardTarget } from './extras/ForwardDialog';
import type { GroupMenuFolder } from './conversationParts';
import type { LastMessagePreview } from './seams';

export interface PublicListEntry {
  publicId: number;
  title: string;
  avatarUrl: string | null;
  lastMessage: LastMessagePreview | null;
  muted: boolean;
}

export interface PublicMenuRequest {
  publicId: number;
  x: number;
  y: number;
  pinned: boolean;
  folders: GroupMenuFolder[];
  onTogglePin: () => void;
  onToggleFolder: (folderId: string) => void;
}

export interface PublicViewParts {
  /** The subscriptions, the same array until they change. */
  entries(): readonly PublicListEntry[];
  subscribe(listener: () => void): () => void;
  open(publicId: number): void;
  openMenu(request: PublicMenuRequest): void;
  openCreateDialog(): void;
  /** Drawn in the main area while a public is open. */
  Main: ComponentType<{ publicId: number }>;
  /** The publics the user may post a forward into. */
  forwardTargets?(): ForwardTarget[];
  /** A post was made from outside the public's own composer (a forward): its feed reads again. */
  postsChanged?(publicId: number): void;
}

let parts: PublicViewParts | null = null;

export function registerPublicView(next: PublicViewParts): () => void {
  parts = next;
  return () => {
    if (parts === next) parts = null;
  };
}

export const publicView = (): PublicViewParts | null => parts;
