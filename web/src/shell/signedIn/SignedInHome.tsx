// The plain signed-in home, shown until a chat view is registered: the title bar, the user and
// their servers, the onboarding hints, the inbox count and sign-out. It starts the session's
// services like any signed-in view: the main socket, the media-ticket keep-alive and what the
// signed-out pages left to open.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { getApiUrl } from '../api/addresses';
import { guildMethods } from '../api/methods/guilds';
import {
  consumePendingNavigation,
  loadOwnProfile,
  provisionalDisplayName,
  signOutAndReload,
  startSessionServices,
  type PendingNavigationView,
  type RouteState,
} from '../api/sessionStart';
import { createMainSocket, registerSocketHandler, type MainSocket, type MainSocketView } from '../api/socket';
import { TITLEBAR_STRIP_HEIGHT, isDesktopShell } from '../bridge/platform';
import { sessionSet } from '../core/storage';
import { useTranslation } from '../i18n';
import { joinByInviteCode, joinGuild } from '../invite/communityApi';
import { appConfirm } from '../kit/confirm';
import { OnboardingHint, useOnboardingHints } from '../kit/onboarding';
import { ScrollArea } from '../kit/ScrollArea';
import { GuildRailSkeleton } from '../kit/skeletons';
import { StatusAvatar } from '../kit/StatusAvatar';
import { setAppIconBadge } from './appBadge';
import { BellButton } from './BellButton';
import { incrementInboxUnread, refreshInboxUnread } from './inboxUnread';
import { DesktopTitleBar } from './TitleBar';
import { signedInFeatures } from './features';
import { ToastStack } from './toasts';
import { useNotificationCenter } from './useNotificationCenter';
import { SELECTED_GUILD_PREFIX } from './warmCaches';
import './signedIn.css';

type Json = Record<string, unknown>;
type Opened = { kind: 'user' | 'public'; id: number | string } | null;

const sameId = (a: unknown, b: unknown) => a !== null && a !== undefined && String(a) === String(b);

/** What a chat view drawn inside this frame takes over: the socket's view, the badge, the main area. */
export interface SignedInChatSlot {
  socketView: Omit<Partial<MainSocketView>, 'setViewError'>;
  /** The main socket once made (null when the frame goes); the chat view sends through it. */
  onSocket(socket: MainSocket | null): void;
  /** The chat for the selected guild (null: direct messages), drawn above the hints. */
  renderMain(guildId: number | string | null): ReactNode;
  openDirectConversation?(userId: number | string): void;
  /** A guild rail of the chat view's own, drawn in place of the plain one; it keeps the selection. */
  guilds?: {
    renderRail(): ReactNode;
    /** The guild on view, for the title bar; the same object until it changes. */
    selected(): Json | null;
    subscribe(listener: () => void): () => void;
    select(id: number | string): void;
    reload(): void;
  };
}

const noSubscribe = () => () => {};
const noGuild = () => null;

export function SignedInHome({ chat }: { chat?: SignedInChatSlot } = {}) {
  const { t, language } = useTranslation();
  const ru = language === 'ru';
  const navigate = useNavigate();
  const location = useLocation();
  const [displayName, setDisplayName] = useState(provisionalDisplayName);
  const [avatarUrl, setAvatarUrl] = useState<string | null>(null);
  const [guilds, setGuilds] = useState<Json[] | null>(null);
  const [selectedGuildId, setSelectedGuildId] = useState<number | string | null>(null);
  const [opened, setOpened] = useState<Opened>(null);
  const [viewError, setViewError] = useState('');
  const hints = useOnboardingHints();
  const center = useNotificationCenter();
  const apiBase = useMemo(() => getApiUrl(), []);
  const ownRail = chat?.guilds;
  const railGuild = useSyncExternalStore(ownRail?.subscribe ?? noSubscribe, ownRail?.selected ?? noGuild);
  const selected = useRef(selectedGuildId);
  selected.current = ownRail ? (railGuild?.id as number | string | undefined) ?? null : selectedGuildId;

  const selectGuild = useCallback(
    (id: number | string) => {
      setSelectedGuildId(id);
      setOpened(null);
      sessionSet(`${SELECTED_GUILD_PREFIX}${apiBase}`, String(id));
    },
    [apiBase],
  );

  const reloadGuilds = useCallback(() => {
    guildMethods
      .getGuilds<{ guilds?: Json[] } | Json[]>()
      .then((answer) => setGuilds(Array.isArray(answer) ? answer : Array.isArray(answer?.guilds) ? answer.guilds : []))
      .catch(() => setGuilds((current) => current ?? []));
  }, []);
  // Reconnects and joins: the chat view's own rail reads its list too.
  const reloadAllGuilds = useCallback(() => {
    reloadGuilds();
    chat?.guilds?.reload();
  }, [reloadGuilds]);

  // The session's services and the main socket, for as long as this view is shown.
  useEffect(() => {
    startSessionServices();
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
    const stopProfile = loadOwnProfile((info) => {
      if (info.displayName) setDisplayName(info.displayName);
      setAvatarUrl(info.avatarUrl);
    });
    reloadGuilds();
    return () => {
      stopNotifications();
      stopProfile();
      unmount();
      chat?.onSocket(null);
    };
  }, [reloadGuilds]);

  // What the signed-out pages left for the signed-in client.
  useEffect(() => {
    const view: PendingNavigationView = {
      apiBase,
      openDirectConversation: (id) => (chat?.openDirectConversation ? chat.openDirectConversation(id) : setOpened({ kind: 'user', id })),
      openPublic: (id) => setOpened({ kind: 'public', id }),
      selectGuild: ownRail ? ownRail.select : selectGuild,
      isGuildOpen: (id) => sameId(selected.current, id),
      navigate: (path, options) => navigate(path, options),
      joinByInviteCode: (code) => joinByInviteCode(code),
      joinGuild: (id) => joinGuild(id),
    };
    consumePendingNavigation(view, (location.state as RouteState | null) ?? null)
      .then(reloadAllGuilds)
      .catch(() => {});
    // Once per view: the pending records are taken by the first run.
  }, []);

  // The taskbar entry shows what this view knows to be unread: the inbox, unless a chat view
  // counts its chats there.
  useEffect(() => {
    if (!chat) void setAppIconBadge(center.unreadCount);
  }, [center.unreadCount]);

  const guild = ownRail ? railGuild : (guilds?.find((g) => sameId(g.id, selectedGuildId)) ?? null);
  const signOut = async () => {
    const yes = await appConfirm({
      title: ru ? 'Выйти из аккаунта?' : 'Sign out?',
      message: ru ? 'Сессия на этом устройстве будет завершена.' : 'The session on this device will end.',
      confirmLabel: t.settings?.logout,
      cancelLabel: t.common?.cancel,
      variant: 'danger',
    });
    if (!yes) return;
    try {
      await signOutAndReload();
    } catch (error) {
      // The sealed session is still on disk: say so instead of reloading into it. Signing out
      // again retries the deletion.
      const reason = error instanceof Error ? error.message : String(error);
      setViewError(`${ru ? 'Не удалось завершить выход' : 'Could not finish signing out'}: ${reason}`);
    }
  };

  const welcomeSteps = [t.onboarding?.welcomeStep1, t.onboarding?.welcomeStep2, t.onboarding?.welcomeStep3].filter(
    (s): s is string => typeof s === 'string',
  );
  const hint = hints.isVisible('welcome') ? 'welcome' : guilds && guilds.length === 0 ? 'createServer' : 'selectChannel';

  return (
    <div className="signed-in-home" style={{ paddingTop: isDesktopShell() ? TITLEBAR_STRIP_HEIGHT : undefined }}>
      <DesktopTitleBar guild={guild ? { name: String(guild.name ?? ''), avatar_url: (guild.icon_url ?? guild.avatar_url ?? null) as string | null } : null} isDirectMessagesMode={!guild} />
      {ownRail ? (
        <div className="signed-in-home__rail">{ownRail.renderRail()}</div>
      ) : (
      <nav className="signed-in-home__rail" aria-label={ru ? 'Серверы' : 'Servers'}>
        <ScrollArea className="signed-in-home__rail-scroll">
          {guilds === null ? (
            <div role="status" aria-label={t.common?.loading}>
              <GuildRailSkeleton />
            </div>
          ) : (
            <ul className="signed-in-home__guilds">
              {guilds.map((g) => (
                <li key={String(g.id)}>
                  <button
                    type="button"
                    className={`signed-in-home__guild${sameId(g.id, selectedGuildId) ? ' is-selected' : ''}`}
                    aria-pressed={sameId(g.id, selectedGuildId)}
                    title={String(g.name ?? '')}
                    onClick={() => selectGuild(g.id as number | string)}
                  >
                    <StatusAvatar name={String(g.name ?? '')} avatarUrl={(g.icon_url ?? g.avatar_url ?? null) as string | null} showStatus={false} size={48} />
                  </button>
                </li>
              ))}
            </ul>
          )}
        </ScrollArea>
      </nav>
      )}
      <main className="signed-in-home__main">
        <header className="signed-in-home__header">
          <StatusAvatar name={displayName} avatarUrl={avatarUrl} status="online" size={40} />
          <div className="signed-in-home__who">
            <div className="signed-in-home__name">{displayName}</div>
            <div className="signed-in-home__host">{apiBase.replace(/^https?:\/\//, '')}</div>
          </div>
          {(signedInFeatures().headerActions ?? []).map((Action, i) => (
            <Action key={i} />
          ))}
          <BellButton title={t.app?.notifications ?? ''} count={center.unreadCount} />
          <button type="button" className="kit-button kit-button--secondary kit-glass kit-opaque--tertiary" onClick={() => void signOut()}>
            {t.settings?.logout}
          </button>
        </header>
        {viewError && (
          <p className="signed-in-home__error" role="alert">
            {viewError}
          </p>
        )}
        <ScrollArea className="signed-in-home__scroll" viewportClassName="signed-in-home__body" fadeEdges>
          {chat?.renderMain(selectedGuildId)}
          {opened && (
            <p className="signed-in-home__opened" role="status">
              {opened.kind === 'user' ? (ru ? 'Личный чат: ' : 'Direct chat: ') : ru ? 'Канал: ' : 'Public: '}
              {String(opened.id)}
            </p>
          )}
          <OnboardingHint
            id={hint}
            visible={hints.isVisible(hint)}
            onDismiss={hints.dismiss}
            onDismissAll={hints.dismissAll}
            steps={hint === 'welcome' ? welcomeSteps : undefined}
          />
        </ScrollArea>
      </main>
      <ToastStack toasts={center.toasts} onClose={center.closeToast} />
    </div>
  );
}
