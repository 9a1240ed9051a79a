// What every signed-in view runs for as long as it is shown, whichever draws the screen (the chat
// view's own layout or the plain home): the session's services and the main socket, what the
// signed-out pages left to open, the inbox count and toasts, and the taskbar badge.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { getApiUrl } from '../api/addresses';
import { guildMethods } from '../api/methods/guilds';
import { consumePendingNavigation, keepPushTokenRegistered, startSessionServices, type PendingNavigationView, type RouteState } from '../api/sessionStart';
import { createMainSocket, registerSocketHandler, type MainSocket, type MainSocketView } from '../api/socket';
import { sessionSet } from '../core/storage';
import { joinByInviteCode, joinGuild } from '../invite/communityApi';
import { setAppIconBadge } from './appBadge';
import { incrementInboxUnread, refreshInboxUnread } from './inboxUnread';
import { useHomeHostSwitch } from './useHomeHostSwitch';
import { useSlowInterfaceToast } from './slowInterface';
import { useNotificationCenter } from './useNotificationCenter';
import { SELECTED_GUILD_PREFIX } from './warmCaches';
import type { ReactNode } from 'react';

type Json = Record<string, unknown>;
export type OpenedTarget = { kind: 'user' | 'public'; id: number | string } | null;

/** What a chat view drawn by this frame takes over: the socket's view, the badge, the guild rail. */
export interface SignedInChatSlot {
  socketView: Omit<Partial<MainSocketView>, 'setViewError'>;
  /** The main socket once made (null when the view goes); the chat view sends through it. */
  onSocket(socket: MainSocket | null): void;
  openDirectConversation?(userId: number | string): void;
  openPublic?(publicId: number | string): void;
  /** Direct-message mode with no public open (what the account's home host serves). */
  onDirectMessages?(): boolean;
  /** A guild rail of the chat view's own; it keeps the selection. */
  guilds?: {
    renderRail(): ReactNode;
    /** The guild on view, for the title bar; the same object until it changes. */
    selected(): Json | null;
    subscribe(listener: () => void): () => void;
    select(id: number | string): void;
    reload(): void;
  };
}

const sameId = (a: unknown, b: unknown) => a !== null && a !== undefined && String(a) === String(b);
const noSubscribe = () => () => {};
const noGuild = () => null;

export function useSignedInSession(chat?: SignedInChatSlot) {
  const navigate = useNavigate();
  const location = useLocation();
  const [guilds, setGuilds] = useState<Json[] | null>(null);
  const [plainGuildId, setPlainGuildId] = useState<number | string | null>(null);
  const [opened, setOpened] = useState<OpenedTarget>(null);
  const [viewError, setViewError] = useState('');
  const center = useNotificationCenter();
  useSlowInterfaceToast(center.showToast);
  const apiBase = useMemo(() => getApiUrl(), []);
  const ownRail = chat?.guilds;
  const railGuild = useSyncExternalStore(ownRail?.subscribe ?? noSubscribe, ownRail?.selected ?? noGuild);
  const selected = useRef<number | string | null>(null);
  selected.current = ownRail ? ((railGuild?.id as number | string | undefined) ?? null) : plainGuildId;

  const selectPlainGuild = useCallback(
    (id: number | string) => {
      setPlainGuildId(id);
      setOpened(null);
      sessionSet(`${SELECTED_GUILD_PREFIX}${apiBase}`, String(id));
    },
    [apiBase],
  );

  const reloadGuilds = useCallback((fresh = false) => {
    guildMethods
      .getGuilds<{ guilds?: Json[] } | Json[]>({ fresh })
      .then((answer) => setGuilds(Array.isArray(answer) ? answer : Array.isArray(answer?.guilds) ? answer.guilds : []))
      .catch(() => setGuilds((current) => current ?? []));
  }, []);
  // Reconnects and joins: the chat view's own rail reads its list too. Both read anew: a read
  // already in flight may predate the change.
  const reloadAllGuilds = useCallback(() => {
    reloadGuilds(true);
    chat?.guilds?.reload();
  }, [reloadGuilds]);

  // The session's services and the main socket, for as long as the view is shown.
  useEffect(() => {
    startSessionServices();
    // In the Android app the push token stays registered while the view lives; elsewhere a no-op.
    const stopPush = keepPushTokenRegistered();
    const lists = chat?.socketView.reloadLists;
    const socket = createMainSocket({
      setViewError,
      getSelectedChannelId: () => null,
      getViewedChannelId: () => null,
      reloadInboxCount: () => void refreshInboxUnread(),
      ...chat?.socketView,
      reloadLists: () => {
        reloadAllGuilds();
        lists?.();
      },
    });
    chat?.onSocket(socket);
    const unmount = socket.mount();
    // A chat view's dispatcher counts notifications itself.
    const stopNotifications = chat
      ? () => {}
      : registerSocketHandler('notification', () => {
          incrementInboxUnread();
          void refreshInboxUnread();
        });
    reloadGuilds();
    return () => {
      stopPush();
      stopNotifications();
      unmount();
      chat?.onSocket(null);
    };
  }, [reloadGuilds]);

  const routeState = (location.state as RouteState | null) ?? null;
  useHomeHostSwitch(
    { apiBase, onDirectMessages: () => (chat?.onDirectMessages ? chat.onDirectMessages() : selected.current === null), showError: setViewError },
    routeState,
  );

  // What the signed-out pages left for the signed-in client: at once, and again whenever the route
  // state names a target (a link's preview over the client ends by going home with its target).
  useEffect(() => {
    const view: PendingNavigationView = {
      apiBase,
      openDirectConversation: (id) => (chat?.openDirectConversation ? chat.openDirectConversation(id) : setOpened({ kind: 'user', id })),
      openPublic: (id) => (chat?.openPublic ? chat.openPublic(id) : setOpened({ kind: 'public', id })),
      selectGuild: ownRail ? ownRail.select : selectPlainGuild,
      isGuildOpen: (id) => sameId(selected.current, id),
      navigate: (path, options) => navigate(path, options),
      joinByInviteCode: (code) => joinByInviteCode(code),
      joinGuild: (id) => joinGuild(id),
    };
    consumePendingNavigation(view, routeState)
      .then((acted) => acted && reloadAllGuilds())
      .catch(() => {});
    // The pending records are taken by the first run; later runs act on a route state's target.
  }, [routeState]);

  // The taskbar entry shows what this view knows to be unread: the inbox, unless a chat view
  // counts its chats there.
  useEffect(() => {
    if (!chat) void setAppIconBadge(center.unreadCount);
  }, [center.unreadCount]);

  const guild = ownRail ? railGuild : (guilds?.find((g) => sameId(g.id, plainGuildId)) ?? null);
  return { apiBase, guilds, guild, plainGuildId, selectPlainGuild, opened, viewError, setViewError, center };
}
