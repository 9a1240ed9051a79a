// What is open of the people windows: one user menu, one profile window and one report dialog at
// a time, opened from anywhere in communities (member rows, the user panel, the friends page)
// and drawn by the people layer beside the chat view. Higher layers add menu content (the call
// volume sliders) and actions (calling) by registration.
import type { ComponentType } from 'react';
import { useSyncExternalStore } from 'react';
import type { ReportTarget } from '../reports/reportBody';
import type { MenuFolder } from './userMenu';

export interface PersonRef {
  id: number;
  username?: string | null;
  display_name?: string | null;
  avatar_url?: string | null;
}

export interface UserMenuRequest {
  user: PersonRef;
  x: number;
  y: number;
  guildId?: number | null;
  nickname?: string | null;
  directChannelId?: number | null;
  pinned?: boolean;
  hidden?: boolean;
  folders?: MenuFolder[];
  folderKey?: string | null;
  fromVoice?: boolean;
  voiceChannelId?: number | null;
  callId?: string | null;
  onTogglePin?: () => void;
  onToggleHide?: () => void;
  onToggleFolder?: (folderId: string) => void;
}

export interface ProfileRequest {
  userId: number;
  guildId?: number | null;
  initialData?: { username?: string | null; display_name?: string | null; avatar_url?: string | null };
  initialRoles?: { id: number; name: string; color?: string | null; priority?: number | null }[];
  initialActivities?: unknown[];
  initialPresence?: string | null;
  initialDmChannelId?: number | null;
  /** A full page instead of a floating window (phones; by default narrow windows and the mobile shell). */
  fullPage?: boolean;
}

/** Bumped when someone's roles in a guild were changed here, so an open profile window of theirs reads them again. */
export interface RolesRefresh {
  userId: number;
  guildId: number;
  counter: number;
}

export interface PeopleState {
  menu: UserMenuRequest | null;
  profile: ProfileRequest | null;
  report: ReportTarget | null;
  rolesRefresh: RolesRefresh | null;
}

/** Content a higher layer draws in a participant's menu (the volume sliders). */
export type MenuContent = ComponentType<{ userId: number; voiceChannelId: number | null; callId: string | null }>;

export interface PeopleActions {
  /** Starts a direct call; the call item is offered only when one is registered. */
  startCall?: (userId: number) => void;
}

let state: PeopleState = { menu: null, profile: null, report: null, rolesRefresh: null };
const listeners = new Set<() => void>();
const menuContent: MenuContent[] = [];
let actions: PeopleActions = {};

function set(patch: Partial<PeopleState>): void {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
}

export const getPeopleState = () => state;
export const subscribePeople = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};
export const usePeopleState = () => useSyncExternalStore(subscribePeople, getPeopleState, getPeopleState);

export const openUserMenu = (menu: UserMenuRequest) => set({ menu });
export const closeUserMenu = () => set({ menu: null });
export const openUserProfile = (profile: ProfileRequest) => set({ profile, menu: null });
export const closeUserProfile = () => set({ profile: null });
export const openReport = (report: ReportTarget) => set({ report, menu: null });
export const closeReport = () => set({ report: null });
export const refreshProfileRoles = (userId: number, guildId: number) =>
  set({ rolesRefresh: { userId, guildId, counter: (state.rolesRefresh?.counter ?? 0) + 1 } });

export function registerUserMenuContent(content: MenuContent): void {
  if (!menuContent.includes(content)) menuContent.push(content);
}
export const userMenuContent = (): readonly MenuContent[] => menuContent;

export function registerPeopleActions(part: PeopleActions): void {
  actions = { ...actions, ...part };
}
export const peopleActions = () => actions;

export function resetPeopleForTests(): void {
  state = { menu: null, profile: null, report: null, rolesRefresh: null };
  actions = {};
  menuContent.length = 0;
}
