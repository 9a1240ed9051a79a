// The context menu, its reaction bar and emoji values, and what the message-menu window uses.
export { ContextMenu, shouldUseMessageMenuWindow, CLOSE_DELAY_MS, MENU_Z_INDEX } from './ContextMenu';
export { ReactionBar, type ReactionBarProps } from './ReactionBar';
export { EmojiValue, isCustomEmojiUrl, type EmojiValueProps } from './EmojiValue';
export { rememberReaction, readRecentReactions, DEFAULT_REACTIONS, LAST_REACTIONS_KEY } from './reactions';
export { HighlightBackdrop } from './HighlightBackdrop';
export type { ContextMenuItem, ContextMenuProps } from './types';
export { prepareMessageMenuWindow, openMessageMenuSession } from '../messageMenu/pool';
export { MenuContentView } from '../messageMenu/MenuContentView';
export { MESSAGE_MENU_EVENTS } from '../messageMenu/protocol';
