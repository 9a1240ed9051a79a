// Which admin dialog or menu is open: a small store the layer draws from and any admin view opens
// dialogs through, kept apart so those views need not import the layer itself.
import type { ReactNode } from 'react';
import type { ContextMenuItem } from '../../shell/contextMenu/types';
import type { Category, Channel } from '../channelOrder';
import type { AssignRolesDialogProps, ChangeNicknameDialogProps } from './RoleDialogs';

export type AdminDialog =
  | { kind: 'edit-channel'; channel: Channel }
  | { kind: 'edit-category'; category: Category }
  | { kind: 'create-channel'; guildId: number; type: 'text' | 'voice'; categoryId: number | null }
  | { kind: 'create-category'; guildId: number }
  | { kind: 'assign-roles'; props: Omit<AssignRolesDialogProps, 'onClose'> }
  | { kind: 'nickname'; props: Omit<ChangeNicknameDialogProps, 'onClose'> }
  | { kind: 'guild-settings'; guildId: number }
  | { kind: 'guild-invites'; guildId: number }
  | { kind: 'custom'; render: (close: () => void) => ReactNode };

export interface AdminLayerState {
  dialog: AdminDialog | null;
  menu: { x: number; y: number; items: ContextMenuItem[] } | null;
}

let layer: AdminLayerState = { dialog: null, menu: null };
const listeners = new Set<() => void>();
/** The layer as it stands: the open dialog and menu. */
export const adminLayer = (): AdminLayerState => layer;
export const setAdminLayer = (patch: Partial<AdminLayerState>) => {
  layer = { ...layer, ...patch };
  for (const l of listeners) l();
};
export const subscribeAdminLayer = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export const openAdminDialog = (dialog: AdminDialog) => setAdminLayer({ dialog, menu: null });
export const closeAdminDialog = () => setAdminLayer({ dialog: null });
