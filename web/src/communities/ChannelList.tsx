// The selected guild's channel list: the header with the guild menu, the channels without a
// category, then every category. Managers drag channels and categories; everyone folds groups.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent } from 'react';
import { useDictionaryText } from '../shell/api/deps';
import type { DictionaryKey } from '../shell/i18n/dictionaries';
import { appConfirm } from '../shell/kit/confirm';
import { useUiDensity } from '../shell/kit/useUiDensity';
import { PullRefreshIndicator, usePullToRefresh } from '../shell/kit/pullToRefresh';
import { isAndroidShell } from '../shell/bridge/platform';
import { closeDrawer } from '../messaging/chatViewServices';
import { getChat, subscribeChat } from '../messaging/openChat';
import { ContextMenu } from '../shell/contextMenu';
import { buildMenu } from './admin/menus';
import { categoryInsertIndex, dropIndex, groupChannels, participantCountText, readCollapsed, rowPitch, toggleCollapsed, ROOT, type Category, type Channel, type DropTarget, type GroupKey } from './channelOrder';
import { moveCategory, moveChannel, refreshGuildChannels, selectTextChannel } from './guildChannels';
import { isGuildOwner, rightsFor } from './guildMembers';
import { deleteGuild, leaveGuild } from './guildOperations';
import { getGuildState, guildVoice, subscribeGuildState } from './guildStore';
import { badgeText } from './railOrder';
import { touchScrollGuard } from './touchScroll';
import './communities.css';

export type GuildMenuEntry = 'server-settings' | 'guild-notifications' | 'create-text-channel' | 'create-voice-channel' | 'create-category' | 'add-public-link' | 'create-invite' | 'leave-guild' | 'delete-guild';

export interface ChannelListProps {
  /** Handlers of the menu entries that other dialogs provide; an entry shows only when handled. */
  menuHandlers?: Partial<Record<GuildMenuEntry, () => void>>;
  onSelectPublicLink?: (channel: Channel) => void;
  onChannelMenu?: (channel: Channel, at: { x: number; y: number }) => void;
  onCategoryMenu?: (category: Category, at: { x: number; y: number }) => void;
  /** The context menu on the list's empty area (below and between the groups). */
  onEmptyMenu?: (at: { x: number; y: number }) => void;
}

const SCROLL_EDGE = 50;

export function ChannelList({ menuHandlers = {}, onSelectPublicLink, onChannelMenu, onCategoryMenu, onEmptyMenu }: ChannelListProps) {
  const t = useDictionaryText();
  const s = useSyncExternalStore(subscribeGuildState, getGuildState);
  const chat = useSyncExternalStore(subscribeChat, getChat);
  const density = useUiDensity();
  const guildId = s.selectedGuildId;
  const guild = s.guilds.find((g) => g.id === guildId);
  const rights = rightsFor(guildId, s);
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [drag, setDrag] = useState<{ channelId: number; target: DropTarget | null } | null>(null);
  const [catDrag, setCatDrag] = useState<{ categoryId: number; insertAt: number } | null>(null);
  const [bannerOk, setBannerOk] = useState(true);
  const listRef = useRef<HTMLDivElement>(null);
  const titleRef = useRef<HTMLButtonElement>(null);
  const [touch] = useState(() => touchScrollGuard());
  const endedDrag = useRef<number | null>(null);
  const refresh = useCallback(() => (guildId === null ? Promise.resolve() : refreshGuildChannels(guildId)), [guildId]);
  const pull = usePullToRefresh(listRef, isAndroidShell() && guildId !== null, refresh);

  useEffect(() => setCollapsed(guildId === null ? {} : readCollapsed(guildId)), [guildId]);

  const groups = useMemo(() => groupChannels(s.channels, s.categories, s.pinnedChannelIds), [s.channels, s.categories, s.pinnedChannelIds]);
  const pitch = rowPitch(density);
  const connected = guildVoice().connectedVoice();
  const mediaBlocked = s.mediaReady && (s.mediaReady.installing || !s.mediaReady.media);
  const mediaHint = !s.mediaReady ? '' : t(s.mediaReady.installing ? 'channels.voiceHostInstalling' : 'channels.voiceHostDisabled');

  // Channel drag: any mouse move after the press starts it; the drop is found from the pointer height.
  const startChannelDrag = (e: ReactMouseEvent, channel: Channel) => {
    if (e.button !== 0 || !rights.manageChannels) return;
    const startY = e.clientY;
    let started = false;
    let lastY = startY;
    let target: DropTarget | null = null;
    const find = (y: number): DropTarget | null => {
      const root = listRef.current;
      if (!root) return null;
      for (const section of Array.from(root.querySelectorAll<HTMLElement>('[data-group]'))) {
        const box = section.getBoundingClientRect();
        if (y < box.top || y > box.bottom) continue;
        const raw = section.dataset.group!;
        const group: GroupKey = raw === ROOT ? ROOT : Number(raw);
        const block = section.querySelector<HTMLElement>('[data-block]');
        const blockBox = block?.getBoundingClientRect();
        const count = groups.find((g) => g.key === group)?.channels.length ?? 0;
        if (blockBox && y >= blockBox.top) return { group, index: dropIndex(y, blockBox.top, pitch, count) };
        return { group, index: 0 };
      }
      return null;
    };
    const move = (ev: MouseEvent) => {
      lastY = ev.clientY;
      if (!started) {
        started = true;
        document.body.style.userSelect = 'none';
        document.body.style.cursor = 'grabbing';
      }
      const list = listRef.current;
      if (list) {
        const box = list.getBoundingClientRect();
        if (ev.clientY > box.bottom - SCROLL_EDGE) list.scrollTop += 8;
        else if (ev.clientY < box.top + SCROLL_EDGE) list.scrollTop -= 8;
      }
      target = find(ev.clientY);
      setDrag({ channelId: channel.id, target });
    };
    const scroll = () => {
      if (!started) return;
      target = find(lastY);
      setDrag({ channelId: channel.id, target });
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      listRef.current?.removeEventListener('scroll', scroll);
      document.body.style.removeProperty('user-select');
      document.body.style.removeProperty('cursor');
      setDrag(null);
      if (!started) return;
      endedDrag.current = channel.id;
      const dropped = target;
      setTimeout(() => {
        endedDrag.current = null;
        if (dropped) void moveChannel(channel.id, dropped);
      }, 0);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    listRef.current?.addEventListener('scroll', scroll);
  };

  const startCategoryDrag = (e: ReactMouseEvent, categoryId: number) => {
    if (e.button !== 0 || !rights.manageChannels) return;
    const categoryCount = s.categories.length;
    let insertAt = -1;
    const find = (y: number) => {
      const root = listRef.current;
      if (!root) return categoryCount;
      const sections = Array.from(root.querySelectorAll<HTMLElement>('[data-group]'));
      let index = 0;
      for (const section of sections) {
        const box = section.getBoundingClientRect();
        const isRoot = section.dataset.group === ROOT;
        if (y >= box.top && y <= box.bottom) return categoryInsertIndex(isRoot ? { kind: 'root' } : { kind: 'category', index, upperHalf: y < box.top + box.height / 2 }, categoryCount);
        if (!isRoot) index++;
      }
      return categoryInsertIndex({ kind: 'outside' }, categoryCount);
    };
    document.body.style.cursor = 'grabbing';
    const move = (ev: MouseEvent) => {
      insertAt = find(ev.clientY);
      setCatDrag({ categoryId, insertAt });
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      document.body.style.removeProperty('cursor');
      setCatDrag(null);
      if (insertAt >= 0) setTimeout(() => void moveCategory(categoryId, insertAt), 0);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  const clickChannel = (channel: Channel) => {
    if (endedDrag.current === channel.id) return;
    if (channel.type === 'voice') {
      if (!mediaBlocked) guildVoice().joinVoiceChannel(channel);
      return;
    }
    closeDrawer();
    if (channel.type === 'public_link') onSelectPublicLink?.(channel);
    else selectTextChannel(channel);
  };

  // A chosen entry ends the menu at once: the title's next press opens it again, whatever the
  // entry opened meanwhile.
  const menuItems =
    guildId === null
      ? []
      : buildMenu('guild-header', { rights, isOwner: isGuildOwner(guildId, s), developerMode: false, guildSlug: typeof guild?.slug === 'string' ? guild.slug : null, openGuild: true }, {
          ...menuHandlers,
          'leave-guild': () =>
            void appConfirm({ title: t('guilds.leaveGuild'), message: t('guilds.leaveGuildConfirm'), confirmLabel: t('common.yes') }).then((yes) => {
              if (yes) void leaveGuild(guildId);
            }),
          'delete-guild': () =>
            void appConfirm({ title: t('guilds.deleteGuild'), message: t('guilds.deleteGuildConfirm'), variant: 'danger' }).then((yes) => {
              if (yes) void deleteGuild(guildId);
            }),
        }).map((item) => ({
          ...item,
          onClick: () => {
            setMenu(null);
            item.onClick();
          },
        }));

  const title = guild?.name || t('nav.servers');
  const banner = typeof guild?.banner_url === 'string' && guild.banner_url && bannerOk ? guild.banner_url : null;

  if (guildId === null) return null;
  return (
    <aside className="channel-list" data-testid="channel-list" aria-busy={s.channelsLoading}>
      <header className={`channel-list__header${banner ? ' has-banner' : ''}`} style={banner ? { backgroundImage: `url(${JSON.stringify(banner)})` } : undefined}>
        {banner && <img src={banner} alt="" hidden onError={() => setBannerOk(false)} />}
        {menuItems.length > 0 ? (
          <button
            ref={titleRef}
            type="button"
            className="channel-list__title"
            aria-haspopup="menu"
            aria-expanded={!!menu}
            onClick={(e) => {
              const box = e.currentTarget.getBoundingClientRect();
              setMenu(menu ? null : { x: box.left, y: box.bottom });
            }}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ x: e.clientX, y: e.clientY });
            }}
          >
            {title}
          </button>
        ) : (
          <span className="channel-list__title">{title}</span>
        )}
      </header>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems} triggerRef={titleRef} onClose={() => setMenu(null)} />}
      <PullRefreshIndicator distance={pull.distance} refreshing={pull.refreshing} top={48} />
      <div
        className="channel-list__body"
        ref={listRef}
        onTouchStart={(e) => e.touches.length === 1 && touch.start(e.touches[0]!.clientX, e.touches[0]!.clientY)}
        onTouchMove={(e) => e.touches.length > 0 && touch.move(e.touches[0]!.clientX, e.touches[0]!.clientY)}
        onTouchEnd={() => touch.end()}
        onTouchCancel={() => touch.end()}
        onScroll={() => touch.scroll()}
        onContextMenuCapture={(e) => {
          // A menu that follows a scrolling touch is dropped, whatever it was opened on.
          if (!touch.swallows()) return;
          e.preventDefault();
          e.stopPropagation();
        }}
        onClickCapture={(e) => {
          if (touch.swallows() && (e.target as HTMLElement).closest('.channel-list__participants')) e.stopPropagation();
        }}
        onContextMenu={(e) => {
          // Rows and headers open their own menus; only the bare area gets this one.
          if ((e.target as HTMLElement).closest('.channel-list__row, .channel-list__group-header, .channel-list__participants')) return;
          e.preventDefault();
          onEmptyMenu?.({ x: e.clientX, y: e.clientY });
        }}
      >
        {s.channelsLoading && s.channels.length === 0 && <div className="channel-list__placeholder" role="status" aria-label={t('common.loading')} />}
        {groups.map((group, groupIndex) => {
          const folded = !!collapsed[String(group.key)];
          const categoryIndex = group.key === ROOT ? -1 : groupIndex - (groups[0]?.key === ROOT ? 1 : 0);
          const lineAbove = catDrag && group.key !== ROOT && catDrag.insertAt === categoryIndex;
          const lineBelow = catDrag && group.key !== ROOT && catDrag.insertAt === categoryIndex + 1;
          return (
            <section key={String(group.key)} data-group={String(group.key)} className={`channel-list__group${lineAbove ? ' line-above' : ''}${lineBelow ? ' line-below' : ''}`}>
              <div
                className="channel-list__group-header"
                role="button"
                aria-expanded={!folded}
                onClick={() => guildId !== null && setCollapsed(toggleCollapsed(guildId, collapsed, group.key))}
                onMouseDown={(e) => group.category && startCategoryDrag(e, group.category.id)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  if (group.category) onCategoryMenu?.(group.category, { x: e.clientX, y: e.clientY });
                  else onEmptyMenu?.({ x: e.clientX, y: e.clientY });
                }}
              >
                <span className="channel-list__arrow" style={{ transform: folded ? 'rotate(-90deg)' : undefined }}>▾</span>
                {group.category ? group.category.name : t('channels.uncategorized')}
              </div>
              {!folded && (
                <div data-block className="channel-list__block">
                  {group.channels.map((channel) => (
                    <ChannelRow
                      key={channel.id}
                      channel={channel}
                      selected={channel.type === 'public_link' ? s.publicLinkId === channel.id && chat.channelId === null && chat.publicId === channel.linked_public_id : channel.type !== 'voice' && chat.channelId === channel.id}
                      connected={connected?.channelId === channel.id}
                      unread={chat.unread[String(channel.id)]}
                      dragging={drag?.channelId === channel.id}
                      disabledHint={channel.type === 'voice' && mediaBlocked ? mediaHint : ''}
                      onMouseDown={(e) => startChannelDrag(e, channel)}
                      onClick={() => clickChannel(channel)}
                      onContextMenu={(e) => {
                        e.preventDefault();
                        onChannelMenu?.(channel, { x: e.clientX, y: e.clientY });
                      }}
                      t={t}
                    />
                  ))}
                </div>
              )}
            </section>
          );
        })}
      </div>
    </aside>
  );
}

interface RowProps {
  channel: Channel;
  selected: boolean;
  connected: boolean;
  unread?: { unread: number; mentions: number };
  dragging: boolean;
  disabledHint: string;
  onMouseDown: (e: ReactMouseEvent) => void;
  onClick: () => void;
  onContextMenu: (e: ReactMouseEvent) => void;
  t: (key: DictionaryKey) => string;
}

function ChannelRow({ channel, selected, connected, unread, dragging, disabledHint, onMouseDown, onClick, onContextMenu, t }: RowProps) {
  const text = channel.type === 'text';
  const mentions = text ? (unread?.mentions ?? 0) : 0;
  const hasUnread = text && (unread?.unread ?? 0) > 0;
  const participants = channel.type === 'voice' ? (channel.voice_participants ?? []) : [];
  const count = channel.type === 'voice' ? participantCountText(channel.voice_participant_count ?? participants.length, channel.user_limit) : '';
  const icon = channel.type === 'voice' ? '🔊' : channel.type === 'public_link' ? '📰' : '#';
  return (
    <div className="channel-list__row-wrap">
      <div
        role="button"
        tabIndex={0}
        data-channel-id={channel.id}
        aria-disabled={disabledHint ? true : undefined}
        title={disabledHint || undefined}
        className={`channel-list__row${selected ? ' is-selected' : ''}${connected ? ' is-connected' : ''}${dragging ? ' is-dragging' : ''}${mentions ? ' has-mentions' : hasUnread ? ' has-unread' : ''}`}
        onMouseDown={onMouseDown}
        onClick={onClick}
        onContextMenu={onContextMenu}
      >
        {(mentions > 0 || hasUnread) && <span className="channel-list__pill" style={{ height: mentions ? 20 : 8 }} />}
        <span className="channel-list__icon">{icon}</span>
        <span className="channel-list__name">{channel.name}</span>
        {mentions > 0 && (
          <span className="channel-list__mentions" title={t('guilds.notificationMentions')}>
            {badgeText(mentions)}
          </span>
        )}
        {count && (
          <span className="channel-list__count" title={channel.user_limit ? `${participants.length} / ${channel.user_limit}` : String(participants.length)}>
            {count}
          </span>
        )}
      </div>
      {participants.length > 0 && (
        <ul className="channel-list__participants">
          {participants.map((p) => (
            <li
              key={p.id}
              data-user-id={p.id}
              onClick={() => guildVoice().participantClick(channel, p)}
              onContextMenu={(e) => {
                e.preventDefault();
                guildVoice().participantMenu(channel, p, { x: e.clientX, y: e.clientY });
              }}
            >
              {p.display_name || p.username}
              {p.muted && ' 🔇'}
              {p.deafened && ' 🎧'}
              {p.streaming && ' 📺'}
              {p.camera_on && ' 📷'}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
