// The items and props of the one context-menu component of the client.
import type { ReactNode, RefObject } from 'react';

export interface ContextMenuItem {
  /** Unique within its list. */
  id: string;
  label: string;
  onClick: () => void;
  /** An icon name of the interface kit. */
  icon?: string;
  iconClassName?: string;
  /** A CSS colour shown as a dot before the label. */
  colorIndicator?: string;
  /** An emoji value (text or custom emoji address) before the label. */
  leadingEmoji?: string;
  dangerous?: boolean;
  disabled?: boolean;
  /** The menu stays open after the click. */
  keepOpen?: boolean;
  /** Makes a submenu item a check-box item. */
  checked?: boolean;
  /** A second, smaller line (submenu items). */
  description?: string;
  /** One level of subitems. */
  submenu?: ContextMenuItem[];
}

export interface ContextMenuProps {
  /** The anchor in CSS pixels of the page. */
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose: () => void;
  /** The element that opened the menu: pressing it does not count as outside. */
  triggerRef?: RefObject<HTMLElement | null>;
  /** Elements drawn above the items. */
  customContent?: ReactNode;
  /** A row drawn above the panel, normally the ReactionBar. */
  reactionContent?: ReactNode;
  /** Called with the menu's root whenever it is laid out, and with null when it goes away. */
  onMenuReady?: (root: HTMLElement | null) => void;
  /** An element whose text selection the menu belongs to. */
  selectionTarget?: HTMLElement | null;
  /** Opens above the anchor. */
  aboveAnchor?: boolean;
  /** An element kept lit while the rest of the page is dimmed. */
  highlightTarget?: HTMLElement | null;
  /**
   * Drawn in the page even inside the desktop shell: an item that opens the file chooser needs
   * the press's own user activation, which a press in the message-menu window does not bring.
   */
  inPage?: boolean;
  /** The form drawn inside the message-menu window. */
  nativePopup?: boolean;
  nativePopupVisible?: boolean;
}
