// What is open of the group windows (the create, add-member and rename dialogs, the group menu and
// the profile panel) and the actions the chat view performs on a group: open after creation,
// leave, delete after asking, call, and the group table's live updates from "conversation:*".
import { useSyncExternalStore } from 'react';
import { dictionaryText as t } from '../../shell/api/deps';
import { appConfirm } from '../../shell/kit/confirm';
import { openChannel } from '../../messaging/channelJump';
import { openDirectChat } from '../../messaging/chatCounts';
import type { GroupMenuRequest } from '../../messaging/conversationParts';
import { reloadDirectory } from '../../messaging/liveUpdates';
import { getChat, updateChat, type GroupEntry } from '../../messaging/openChat';
import type { WsEnvelope } from '../../shell/api/socket';
import { asRole, applyGroupUpdate } from './groupRules';
import { groupsApi } from './groupsApi';
import { isRecord } from '../../shell/core/isRecord';

export interface GroupWindows {
  create: boolean;
  addMember: number | null;
  rename: { channelId: number; title: string } | null;
  menu: GroupMenuRequest | null;
  profile: number | null;
  /** Raised after dialog results, so an open panel reads its group again. */
  reload: number;
}

let state: GroupWindows = { create: false, addMember: null, rename: null, menu: null, profile: null, reload: 0 };
const listeners = new Set<() => void>();

function set(patch: Partial<GroupWindows>): void {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
}

export const getGroupWindows = () => state;
const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};
export const useGroupWindows = () => useSyncExternalStore(subscribe, getGroupWindows, getGroupWindows);

export const openCreateDialog = () => set({ create: true, menu: null });
export const closeCreateDialog = () => set({ create: false });
export const openAddMember = (channelId: number) => set({ addMember: channelId, menu: null });
export const closeAddMember = () => set({ addMember: null });
export const openRename = (channelId: number) => set({ rename: { channelId, title: groupEntry(channelId)?.title ?? '' }, menu: null });
export const closeRename = () => set({ rename: null });
export const openGroupMenu = (menu: GroupMenuRequest) => set({ menu });
export const closeGroupMenu = () => set({ menu: null });
export const openGroupProfile = (channelId: number) => set({ profile: channelId, menu: null });
export const closeGroupProfile = () => set({ profile: null });

/** The group table (`groupChatMeta`): the chat view's entries, by channel id. */
export function groupChatMeta(): Map<number, { title: string; avatar_url: string | null; my_role: string; created_by: number }> {
  return new Map(getChat().groups.map((g) => [g.channelId, { title: g.title, avatar_url: g.avatar_url ?? null, my_role: asRole(g.my_role), created_by: g.created_by ?? 0 }]));
}

export const groupEntry = (channelId: number): GroupEntry | undefined => getChat().groups.find((g) => g.channelId === channelId);

/** One entry of the table takes a changed title or picture. */
export function patchGroupEntry(channelId: number, fields: { title?: string; avatar_url?: string | null }): void {
  updateChat((s) => ({ groups: s.groups.map((g) => (g.channelId === channelId ? { ...g, ...fields } : g)) }));
}

// Starting a group call belongs to the calls layer.
let groupCall: ((channelId: number) => Promise<unknown> | void) | null = null;
export function registerGroupCall(start: (channelId: number) => Promise<unknown> | void): () => void {
  groupCall = start;
  return () => {
    if (groupCall === start) groupCall = null;
  };
}

export async function startGroupCall(channelId: number): Promise<boolean> {
  if (!groupCall || getChat().userId === null) return false;
  try {
    await groupCall(channelId);
    return true;
  } catch {
    return false; // failures are ignored
  }
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

/** The open conversation closes: nothing selected, its messages gone, the remembered selection too. */
function closeOpenConversation(channelId: number): void {
  if (getChat().channelId !== channelId) return;
  updateChat({ channelId: null, channel: null, partnerId: null, messages: [], firstUnreadId: null });
  const host = getChat().host;
  for (const key of [`tuvimo_last_dm_channel_id:${host}`, `tuvimo_last_server_channel_id:${host}`]) {
    try {
      if (sessionStorage.getItem(key) === String(channelId)) sessionStorage.removeItem(key);
    } catch {
      // storage failures are ignored
    }
  }
}

function forget(channelId: number): void {
  if (state.profile === channelId) closeGroupProfile();
  closeOpenConversation(channelId);
  updateChat((s) => ({ groups: s.groups.filter((g) => g.channelId !== channelId) }));
  void reloadDirectory(true);
}

export async function leaveGroup(channelId: number): Promise<void> {
  const own = getChat().userId;
  if (own === null) return;
  try {
    await groupsApi.leaveGroupConversation(channelId, own);
    forget(channelId);
  } catch (error) {
    updateChat({ error: messageOf(error, t('errors.failedToLoad')) });
  }
}

export async function requestDeleteGroup(channelId: number): Promise<void> {
  const yes = await appConfirm({
    title: t('app.deleteGroup'),
    message: t('app.deleteGroupConfirm'),
    confirmLabel: t('common.delete'),
    cancelLabel: t('common.cancel'),
    variant: 'danger',
  });
  if (!yes) return;
  try {
    await groupsApi.deleteGroupConversation(channelId);
    forget(channelId);
  } catch (error) {
    updateChat({ error: messageOf(error, t('errors.failedToLoad')) });
  }
}

export type Created = { kind: 'private'; userId: number; channelId: number } | { kind: 'group'; channelId: number };

/** After the create dialog: the directory first, then the new conversation opens. */
export async function conversationCreated(result: Created): Promise<void> {
  await reloadDirectory(true);
  if (result.kind === 'private') await openDirectChat(result.userId);
  else await openChannel(result.channelId);
}

/** After the add-member dialog or a saved rename: the lists again, and an open panel reads again. */
export function groupChanged(): void {
  set({ reload: state.reload + 1 });
  void reloadDirectory(true);
}

/** The owner of the six "conversation:*" frames (the dispatcher passes only those with `data`). */
export function handleGroupFrame(message: WsEnvelope): void {
  const data = isRecord(message.data) ? message.data : null;
  if (!data) return;
  const updated = message.type === 'conversation:update' ? applyGroupUpdate(getChat().groups, data) : null;
  if (updated) updateChat({ groups: updated });
  else void reloadDirectory(true);
  const channelId = data.channel_id;
  if (typeof channelId !== 'number') return;
  if (message.type === 'conversation:delete') {
    closeOpenConversation(channelId);
    if (state.profile === channelId) closeGroupProfile();
  }
  if (message.type === 'conversation:member:leave' && data.user_id === getChat().userId && getChat().channelId === channelId) {
    closeOpenConversation(channelId);
    if (state.profile === channelId) closeGroupProfile();
  }
}

export function resetGroupStoreForTests(): void {
  state = { create: false, addMember: null, rename: null, menu: null, profile: null, reload: 0 };
  groupCall = null;
}
