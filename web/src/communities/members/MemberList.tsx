// The open guild's member list: grouped entries in a fixed-height virtual layout (only the rows
// near the viewport are drawn), keyboard moves between member rows, and each row's presence,
// custom status and activity line. The window follows scrolling and resizes once per frame.
import { memo, useDeferredValue, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent, type MouseEvent, type TouchEvent } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { getCachedUserProfile } from '../../shell/api/snapshotCache';
import { nameColour } from '../../shell/core/theme';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import type { PublishedActivity } from '../activity/activityClient';
import { ActivityIcon } from '../activity/ActivityIcon';
import { BotBadge } from './BotBadge';
import type { CustomStatus } from '../presence/presenceStore';
import { profileBannerPrefetch } from '../profiles/bannerPrefetch';
import { cssUrl } from '../profiles/profileView';
import { StatusTooltip } from '../presence/StatusTooltip';
import { activityLine, buildMemberEntries, entryOffsets, featuredActivity, isPresent, memberName, scrollToShow, visibleRange, type ListMember } from './memberList';
import './members.css';

export interface MemberListProps {
  members: readonly ListMember[];
  search: string;
  ownerId: number | null;
  statuses: Readonly<Record<string, string>>;
  customStatuses: Readonly<Record<string, CustomStatus>>;
  activities: Readonly<Record<string, PublishedActivity[]>>;
  /** The viewer's own server: its label is not shown on rows. */
  ownHost?: string | null;
  onOpenProfile: (member: ListMember) => void;
  onContextMenu?: (member: ListMember, event: MouseEvent) => void;
  onTouchStart?: (event: TouchEvent) => void;
  onTouchMove?: (event: TouchEvent) => void;
}

// Renders of the list body, read by the browser tests through the root's data attribute.
let renders = 0;

export interface RowProps {
  member: ListMember;
  top: number;
  status: string | undefined;
  custom: CustomStatus | undefined;
  activities: PublishedActivity[] | undefined;
  owner: boolean;
  ownHost: string | null;
  onOpen: (m: ListMember) => void;
  onMenu?: (m: ListMember, e: MouseEvent) => void;
}

const bannerOf = (profile: unknown): string | null => {
  const p = profile && typeof profile === 'object' ? (profile as { profile?: { banner_url?: unknown } }).profile : null;
  return typeof p?.banner_url === 'string' && p.banner_url ? p.banner_url : null;
};

/** The row's banner: the cached profile's, else the list's; an unknown one is read in the background. */
function useRowBanner(member: ListMember): string | null {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const unknown = !('banner_url' in member);
  const id = member.user_id;
  useEffect(() => {
    let live = true;
    const onCached = (e: Event) => String((e as CustomEvent).detail?.userId) === String(id) && redraw();
    window.addEventListener('tuvimo_profile_cached', onCached);
    window.addEventListener('tuvimo_host_snapshot_changed', redraw);
    if (unknown) void profileBannerPrefetch(id).then(() => live && redraw());
    return () => {
      live = false;
      window.removeEventListener('tuvimo_profile_cached', onCached);
      window.removeEventListener('tuvimo_host_snapshot_changed', redraw);
    };
  }, [id, unknown]);
  return bannerOf(getCachedUserProfile(id)) ?? member.banner_url ?? null;
}

export const MemberRow = memo(function MemberRow({ member, top, status, custom, activities, owner, ownHost, onOpen, onMenu }: RowProps) {
  const t = useDictionaryText();
  const name = memberName(member, t('app.noName'));
  const present = isPresent(status);
  const line = present ? activityLine(featuredActivity(activities), { playing: t('status.playing'), listening: t('status.listening') }) : null;
  const host = member.host_login || member.hostname || null;
  const banner = useRowBanner(member);
  return (
    <div
      role="listitem"
      className="member-row"
      style={{ top, ...(banner ? { backgroundImage: `linear-gradient(rgba(0,0,0,0.35), rgba(0,0,0,0.35)), ${cssUrl(banner)}` } : {}) }}
      tabIndex={0}
      data-member-id={member.user_id}
      onClick={() => onOpen(member)}
      onContextMenu={(e) => {
        if (!onMenu) return;
        e.preventDefault();
        onMenu(member, e);
      }}
    >
      <StatusAvatar name={name} avatarUrl={member.avatar_url ?? null} status={status ?? 'invisible'} size={32} userId={member.user_id} />
      <div className="member-row__text">
        <div className="member-row__name">
          <span className="member-row__label">{name}</span>
          {custom?.custom_emoji && <StatusTooltip emoji={custom.custom_emoji} text={custom.custom_text} />}
          {member.is_bot && <BotBadge official={member.bot_official === true} className="member-row__bot" />}
          {host && host !== ownHost && <span className="member-row__host">#{host}</span>}
          {owner && <span className="member-row__owner">{t('app.creator')}</span>}
        </div>
        {line ? (
          <div className="member-row__activity">
            <ActivityIcon icon={line.icon} className="member-row__activity-icon" /> {line.label} {line.text}
          </div>
        ) : present && custom?.custom_text ? (
          <div className="member-row__activity">{custom.custom_text}</div>
        ) : null}
      </div>
    </div>
  );
});

export function MemberList(props: MemberListProps) {
  const t = useDictionaryText();
  const search = useDeferredValue(props.search);
  const viewport = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const focusIndex = useRef<number | null>(null);
  renders += 1;

  // Keyed by the texts themselves: `t` is a new function on every render, and a new `texts`
  // would regroup every member on each scroll frame.
  const [online, offline, nothingFound, noMembers, noMembersOnline] = [t('app.online'), t('app.offline'), t('app.nothingFound'), t('app.noMembers'), t('app.noMembersOnline')];
  const texts = useMemo(() => ({ online, offline, nothingFound, noMembers, noMembersOnline }), [online, offline, nothingFound, noMembers, noMembersOnline]);
  const entries = useMemo(() => buildMemberEntries(props.members, props.statuses, search, texts), [props.members, props.statuses, search, texts]);
  const offsets = useMemo(() => entryOffsets(entries), [entries]);
  const memberIndexes = useMemo(() => entries.flatMap((e, i) => (e.kind === 'member' ? [i] : [])), [entries]);

  // The visible window: measured on scroll and resize, at most once per frame.
  useLayoutEffect(() => {
    const el = viewport.current;
    if (!el) return undefined;
    let frame = 0;
    const measure = () => {
      frame = 0;
      setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    el.addEventListener('scroll', schedule, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(schedule) : null;
    observer?.observe(el);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      el.removeEventListener('scroll', schedule);
      observer?.disconnect();
    };
  }, []);

  // A new search starts at the top.
  useEffect(() => {
    if (viewport.current) viewport.current.scrollTop = 0;
    focusIndex.current = null;
  }, [search]);

  // After a keyboard move the row exists only once the window includes it.
  useEffect(() => {
    const index = focusIndex.current;
    if (index === null) return;
    const entry = entries[index];
    if (entry?.kind !== 'member') return;
    const row = viewport.current?.querySelector<HTMLElement>(`[data-member-id="${entry.member.user_id}"]`);
    if (row && document.activeElement !== row) row.focus({ preventScroll: true });
  });

  const moveFocus = (index: number) => {
    const el = viewport.current;
    if (!el) return;
    focusIndex.current = index;
    const to = scrollToShow(offsets, index, el.scrollTop, el.clientHeight);
    if (to !== null) {
      el.scrollTop = to;
      setView({ top: to, height: el.clientHeight });
    } else setView((v) => ({ ...v }));
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement;
    const id = Number(target.dataset.memberId);
    if (!Number.isFinite(id) || memberIndexes.length === 0) return;
    const at = memberIndexes.findIndex((i) => {
      const entry = entries[i];
      return entry.kind === 'member' && entry.member.user_id === id;
    });
    if (at < 0) return;
    let next: number | null = null;
    if (e.key === 'ArrowDown') next = memberIndexes[Math.min(at + 1, memberIndexes.length - 1)];
    else if (e.key === 'ArrowUp') next = memberIndexes[Math.max(at - 1, 0)];
    else if (e.key === 'Home') next = memberIndexes[0];
    else if (e.key === 'End') next = memberIndexes[memberIndexes.length - 1];
    else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      const entry = entries[memberIndexes[at]];
      if (entry.kind === 'member') props.onOpenProfile(entry.member);
      return;
    }
    if (next === null) return;
    e.preventDefault();
    moveFocus(next);
  };

  const [start, end] = visibleRange(offsets, view.top, view.height);
  const rows = [];
  for (let i = start; i < end; i++) {
    const entry = entries[i];
    const top = offsets[i];
    if (entry.kind === 'member') {
      const id = String(entry.member.user_id);
      rows.push(
        <MemberRow
          key={entry.key}
          member={entry.member}
          top={top}
          status={props.statuses[id]}
          custom={props.customStatuses[id]}
          activities={props.activities[id]}
          owner={props.ownerId !== null && entry.member.user_id === props.ownerId}
          ownHost={props.ownHost ?? null}
          onOpen={props.onOpenProfile}
          onMenu={props.onContextMenu}
        />,
      );
    } else {
      const colour = nameColour(entry.kind === 'heading' ? entry.color : null);
      rows.push(
        <div
          key={entry.key}
          className={`${entry.kind === 'heading' ? 'member-list__heading' : 'member-list__line'} ${colour.className}`.trim()}
          style={{ top, ...colour.style }}
        >
          {entry.text}
        </div>,
      );
    }
  }

  return (
    <div
      ref={viewport}
      className="member-list"
      role="list"
      aria-label={t('app.members')}
      data-render-count={renders}
      onKeyDown={onKeyDown}
      onTouchStart={props.onTouchStart}
      onTouchMove={props.onTouchMove}
    >
      <div className="member-list__space" style={{ height: offsets[offsets.length - 1] }}>
        {rows}
      </div>
    </div>
  );
}
