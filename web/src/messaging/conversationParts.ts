// What the group layer adds to the direct-message list and the chat header: the "new
// conversation" button, a group's context menu and its profile panel. Until a layer registers
// them, the list keeps its own small menu and the header is plain text.

export interface GroupMenuFolder {
  id: string;
  name: string;
  emoji?: string;
  /** An automatic rule puts the chat there (shown checked and disabled). */
  auto: boolean;
  manual: boolean;
}

export interface GroupMenuRequest {
  channelId: number;
  x: number;
  y: number;
  pinned: boolean;
  folders: GroupMenuFolder[];
  onTogglePin: () => void;
  onToggleFolder: (folderId: string) => void;
}

export interface ConversationParts {
  openCreateDialog(): void;
  openGroupMenu(request: GroupMenuRequest): void;
  openGroupProfile(channelId: number): void;
}

let parts: ConversationParts | null = null;

export function registerConversationParts(next: ConversationParts): () => void {
  parts = next;
  return () => {
    if (parts === next) parts = null;
  };
}

export const conversationParts = (): ConversationParts | null => parts;
