// The member list beside a guild channel: the guild's members (for a channel with access rules
// only those it admits), their presence read in chunks the server accepts, a search field, and
// the profile window and user menu on a row. It takes a column of the chat view beside the
// messages (an overlay over them where the window is too narrow for both), and only for a channel
// of a guild the user is in. A toggle in the chat's header shows and hides it.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { getViewerHost } from '../../shell/api/hosts';
import { getChat, guildOfChannel, subscribeChat } from '../../messaging/openChat';
import { guildApi } from '../api';
import { memberSummaryOf } from '../guildMembers';
import { getGuildState, subscribeGuildState, type MemberSummary } from '../guildStore';
import { canViewChannel, hasAccessRules } from '../permissions';
import { usePresence } from '../presence/hooks';
import { loadPresence } from '../presence/presenceStore';
import { openUserMenu, openUserProfile } from '../people/peopleStore';
import { MemberList } from './MemberList';
import type { ListMember } from './memberList';
import type { Channel } from '../channelOrder';

export const PRESENCE_CHUNK = 1000;

/** What the open channel says about itself above its members: the description, else the topic. */
function channelAbout(channel: Channel | undefined): string {
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
  return channel ? text(channel.description) || text(channel.topic) : '';
}

const useGuild = () => useSyncExternalStore(subscribeGuildState, getGuildState);
const useOpenChat = () => useSyncExternalStore(subscribeChat, getChat);

/** The guild store's members when it has this guild selected, else a read of our own. */
function useGuildMembers(guildId: number | null, storeGuild: number | null, stored: readonly MemberSummary[]): readonly MemberSummary[] {
  const [own, setOwn] = useState<{ guildId: number; members: MemberSummary[] } | null>(null);
  const fromStore = guildId !== null && guildId === storeGuild;
  useEffect(() => {
    if (guildId === null || fromStore) return undefined;
    let live = true;
    guildApi
      .getGuildMembers<{ members?: unknown[] }>(guildId)
      .then((r) => {
        const list = Array.isArray(r?.members) ? r.members.filter((m): m is Record<string, unknown> => !!m && typeof m === 'object') : [];
        if (live) setOwn({ guildId, members: list.map(memberSummaryOf) });
      })
      .catch(() => live && setOwn({ guildId, members: [] }));
    return () => {
      live = false;
    };
  }, [guildId, fromStore]);
  if (fromStore) return stored;
  return own && own.guildId === guildId ? own.members : EMPTY;
}
const EMPTY: readonly MemberSummary[] = [];

// Shown or hidden for the page: the toggle and the column are drawn apart. Open at first where
// the window has room for it beside the messages.
const SIDE_BY_SIDE_MIN_WIDTH = 1100;
let panelOpen = typeof window === 'undefined' || window.innerWidth >= SIDE_BY_SIDE_MIN_WIDTH;
const openListeners = new Set<() => void>();
const subscribeOpen = (listener: () => void) => {
  openListeners.add(listener);
  return () => openListeners.delete(listener);
};
const setPanelOpen = (open: boolean) => {
  panelOpen = open;
  for (const l of openListeners) l();
};
const usePanelOpen = () => useSyncExternalStore(subscribeOpen, () => panelOpen);

/** The guild whose members belong beside the open chat: the open channel's, while the user is in it. */
function usePanelGuild(): number | null {
  const guild = useGuild();
  const chat = useOpenChat();
  const id = chat.channelId === null ? null : (chat.guildId ?? guildOfChannel(chat.channelId) ?? null);
  return id !== null && guild.guilds.some((g) => g.id === id) ? id : null;
}

export function MemberPanelToggle() {
  const t = useDictionaryText();
  const open = usePanelOpen();
  if (usePanelGuild() === null) return null;
  return (
    <button type="button" className={`member-panel__toggle${open ? ' is-open' : ''}`} aria-pressed={open} title={t('app.members')} aria-label={t('app.members')} onClick={() => setPanelOpen(!open)}>
      👥
    </button>
  );
}

export function MemberPanel() {
  const t = useDictionaryText();
  const guild = useGuild();
  const chat = useOpenChat();
  const presence = usePresence();
  const open = usePanelOpen();
  const [search, setSearch] = useState('');
  const guildId = usePanelGuild();
  const guildMembers = useGuildMembers(guildId, guild.selectedGuildId, guild.members);
  const owner = guild.guilds.find((g) => g.id === guildId)?.owner_id ?? null;
  const about = channelAbout(guild.channels.find((c) => c.id === chat.channelId));

  const access = guild.openAccess && guild.openAccess.channelId === chat.channelId ? guild.openAccess.settings : null;
  const members = useMemo(() => {
    const all = guildMembers as readonly ListMember[];
    return hasAccessRules(access) ? all.filter((m) => canViewChannel(m, owner, access)) : all;
  }, [guildMembers, access, owner]);

  useEffect(() => {
    if (!open || members.length === 0) return undefined;
    let live = true;
    const ids = members.map((m) => m.user_id);
    void (async () => {
      for (let i = 0; i < ids.length && live; i += PRESENCE_CHUNK) await loadPresence(ids.slice(i, i + PRESENCE_CHUNK), 'members', () => live);
    })();
    return () => {
      live = false;
    };
  }, [members, open]);

  if (guildId === null) return null;
  return (
    <>
      {open && (
        <aside className="member-panel" data-guild-id={guildId} aria-label={t('app.members')}>
          {about && (
            <p className="member-panel__about" data-testid="channel-about" title={about}>
              {about}
            </p>
          )}
          <input className="member-panel__search" type="search" value={search} placeholder={t('app.search')} aria-label={t('app.search')} onChange={(e) => setSearch(e.target.value)} />
          <MemberList
            members={members}
            search={search}
            ownerId={typeof owner === 'number' ? owner : null}
            statuses={presence.statuses}
            customStatuses={presence.memberCustom}
            activities={presence.activities}
            ownHost={getViewerHost()}
            onOpenProfile={(m) =>
              openUserProfile({
                userId: m.user_id,
                guildId,
                initialData: { username: m.username, display_name: m.nickname || m.display_name, avatar_url: m.avatar_url },
                initialRoles: m.roles ?? undefined,
                initialActivities: presence.activities[String(m.user_id)],
                initialPresence: presence.statuses[String(m.user_id)] ?? null,
              })
            }
            onContextMenu={(m, e) =>
              openUserMenu({ user: { id: m.user_id, username: m.username, display_name: m.display_name, avatar_url: m.avatar_url }, x: e.clientX, y: e.clientY, guildId, nickname: m.nickname })
            }
          />
        </aside>
      )}
    </>
  );
}
