// The guild rail: direct messages, this host's and the other hosts' guilds in the user's order,
// and the add button. Mouse drags start past 7 px, touch drags after a 380 ms hold; a hold
// released in place opens the menu instead of selecting.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from 'react';
import { useDictionaryText } from '../shell/api/deps';
import { isAndroidShell } from '../shell/bridge/platform';
import { getOtherHostGuilds, openSavedHostGuild } from '../shell/otherHosts';
import { getChat, subscribeChat } from '../messaging/openChat';
import { currentRail, persistRailOrder, reorderRail, railTooltip } from './guildRail';
import { selectGuild } from './guildSelection';
import { dmMode } from './guildSession';
import { getGuildState, subscribeGuildState, updateGuildState } from './guildStore';
import { activityOf } from './voiceTracker';
import { badgeText, dragTarget, edgeScrollStep, gestureState, initials, moveEntry, pillHeight, type RailEntry } from './railOrder';
import './communities.css';

const STEP_GAP = 8;
const SWALLOW_MS = 500;
const REFRESH_MS = 60_000;

export interface GuildRailProps {
  onDirectMessages: () => void;
  onAddServer: () => void;
  onGuildMenu: (guildId: number, at: { x: number; y: number }) => void;
  dmUnread: number;
  addDialogOpen?: boolean;
}

interface Press {
  key: string;
  index: number;
  pointer: 'mouse' | 'touch' | 'pen';
  id: number;
  x: number;
  y: number;
  at: number;
  scroll: number;
  active: boolean;
  target: number;
  step: number;
  offset: number;
  lastY: number;
}

export function GuildRail({ onDirectMessages, onAddServer, onGuildMenu, dmUnread, addDialogOpen }: GuildRailProps) {
  const t = useDictionaryText();
  const s = useSyncExternalStore(subscribeGuildState, getGuildState);
  const chat = useSyncExternalStore(subscribeChat, getChat);
  const [foreignTick, setForeignTick] = useState(0);
  const [syncTick, setSyncTick] = useState(0);
  const [alert, setAlert] = useState('');
  const [drag, setDrag] = useState<{ key: string; target: number; offset: number; step: number; origin: number } | null>(null);
  const [showPlaceholder, setShowPlaceholder] = useState(false);
  const opening = useRef(false);
  const press = useRef<Press | null>(null);
  const swallowUntil = useRef(0);
  const scroller = useRef<HTMLDivElement>(null);
  const holdTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const frame = useRef<number | null>(null);
  const railRef = useRef<RailEntry[]>([]);

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const rail = useMemo(() => currentRail(s), [s.guilds, s.guildOrder, foreignTick, syncTick, s.railRevision]);
  useEffect(() => persistRailOrder(rail), [rail]);
  railRef.current = rail;

  // Other hosts' guilds: at once, then on a timer while visible and when sessions change.
  useEffect(() => {
    const refresh = () => void getOtherHostGuilds().then(() => setForeignTick((n) => n + 1)).catch(() => {});
    refresh();
    const timer = setInterval(() => document.visibilityState === 'visible' && refresh(), REFRESH_MS);
    const visible = () => document.visibilityState === 'visible' && refresh();
    const known = () => setForeignTick((n) => n + 1);
    const sessions = () => {
      known();
      refresh();
    };
    const synced = () => setSyncTick((n) => n + 1);
    document.addEventListener('visibilitychange', visible);
    window.addEventListener('tuvimo_host_sessions_changed', sessions);
    window.addEventListener('tuvimo_host_snapshot_changed', known);
    window.addEventListener('tuvimo_guild_rail_synced', synced);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', visible);
      window.removeEventListener('tuvimo_host_sessions_changed', sessions);
      window.removeEventListener('tuvimo_host_snapshot_changed', known);
      window.removeEventListener('tuvimo_guild_rail_synced', synced);
    };
  }, []);

  useEffect(() => {
    if (!(s.loading && rail.length === 0)) {
      setShowPlaceholder(false);
      return;
    }
    const timer = setTimeout(() => setShowPlaceholder(true), 160);
    return () => clearTimeout(timer);
  }, [s.loading, rail.length]);

  const unread = useMemo(() => guildUnread(chat), [chat]);

  const end = (commit: boolean) => {
    if (holdTimer.current) clearTimeout(holdTimer.current);
    holdTimer.current = null;
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    const p = press.current;
    press.current = null;
    setDrag(null);
    document.body.style.removeProperty('touch-action');
    if (!p) return;
    if (p.active) swallowUntil.current = Date.now() + SWALLOW_MS;
    if (commit && p.active && p.offset !== 0 && p.target !== p.index) {
      const to = rail[p.target];
      const next = to ? moveEntry(rail, p.key, to.railKey) : null;
      if (next) reorderRail(next);
    }
  };

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  /** The dragged entry follows the pointer and whatever the rail scrolled since the press. */
  const follow = (p: Press) => {
    p.offset = p.lastY - p.y + ((scroller.current?.scrollTop ?? 0) - p.scroll);
    p.target = dragTarget(p.index, p.offset, p.step, railRef.current.length);
    setDrag({ key: p.key, target: p.target, offset: p.offset, step: p.step, origin: p.index });
  };

  // Near an edge the rail scrolls every frame, also while the pointer rests, until it can go no further.
  const edgeFrame = () => {
    frame.current = null;
    const p = press.current;
    const el = scroller.current;
    if (!p || !p.active || !el) return;
    const box = el.getBoundingClientRect();
    const step = edgeScrollStep(p.lastY, box.top, box.bottom);
    if (step === 0) return;
    const before = el.scrollTop;
    el.scrollTop = before + step;
    if (el.scrollTop === before) return;
    follow(p);
    frame.current = requestAnimationFrame(edgeFrame);
  };

  useEffect(() => {
    const blur = () => end(false);
    window.addEventListener('blur', blur);
    return () => window.removeEventListener('blur', blur);
  });

  const onPointerDown = (e: ReactPointerEvent<HTMLButtonElement>, entry: RailEntry, index: number) => {
    if (press.current) {
      end(false); // a second pointer cancels
      return;
    }
    if (!e.isPrimary || e.button !== 0) return;
    // The pressed button keeps the pointer, so a release in a gap or off the rail still ends the drag.
    try {
      e.currentTarget.setPointerCapture?.(e.pointerId);
    } catch {
      // a pointer that is already gone
    }
    const item = e.currentTarget.getBoundingClientRect();
    const pointer = (e.pointerType as Press['pointer']) || 'mouse';
    press.current = { key: entry.railKey, index, pointer, id: e.pointerId, x: e.clientX, y: e.clientY, at: Date.now(), scroll: scroller.current?.scrollTop ?? 0, active: false, target: index, step: (item.height || 48) + STEP_GAP, offset: 0, lastY: e.clientY };
    if (pointer !== 'mouse') {
      holdTimer.current = setTimeout(() => {
        const p = press.current;
        if (!p || p.active) return;
        p.active = true;
        document.body.style.setProperty('touch-action', 'none');
        setDrag({ key: p.key, target: p.index, offset: 0, step: p.step, origin: p.index });
      }, 380);
    }
  };

  const onPointerMove = (e: ReactPointerEvent) => {
    const p = press.current;
    if (!p || e.pointerId !== p.id) return;
    const moved = Math.hypot(e.clientX - p.x, e.clientY - p.y);
    if (!p.active) {
      const g = gestureState({ pointer: p.pointer, moved, heldMs: Date.now() - p.at });
      if (g === 'cancel') return end(false);
      if (g !== 'drag') return;
      p.active = true;
    }
    p.lastY = e.clientY;
    follow(p);
    if (frame.current === null) frame.current = requestAnimationFrame(edgeFrame);
  };

  const onPointerUp = (e: ReactPointerEvent, entry: RailEntry) => {
    const p = press.current;
    if (!p || e.pointerId !== p.id) return;
    const held = Date.now() - p.at;
    const longPress = p.pointer !== 'mouse' && held >= 380 && Math.hypot(e.clientX - p.x, e.clientY - p.y) <= 7;
    if (longPress && !entry.foreign) {
      end(false);
      swallowUntil.current = Date.now() + SWALLOW_MS;
      onGuildMenu(entry.id, { x: e.clientX, y: e.clientY });
      return;
    }
    end(true);
  };

  const click = (entry: RailEntry) => {
    if (Date.now() < swallowUntil.current) return;
    if (!entry.foreign) {
      selectGuild(entry.id);
      return;
    }
    if (opening.current) return;
    opening.current = true;
    openSavedHostGuild(entry.foreign)
      .catch((e: unknown) => setAlert(e instanceof Error && e.message ? e.message : t('app.openHostFailed')))
      .finally(() => (opening.current = false));
  };

  const shift = (index: number) => {
    if (!drag) return 0;
    // Held inside the list: a dragged entry past the end would make room to scroll into for ever.
    if (rail[index]?.railKey === drag.key) return Math.max(-index * drag.step, Math.min((rail.length - 1 - index) * drag.step, drag.offset));
    if (drag.origin < drag.target && index > drag.origin && index <= drag.target) return -drag.step;
    if (drag.origin > drag.target && index < drag.origin && index >= drag.target) return drag.step;
    return 0;
  };

  const inDm = dmMode();
  return (
    <nav className="guild-rail" aria-label={t('nav.servers')} data-testid="guild-rail">
      {/* The rail inside the Android shell has no column head. */}
      {!isAndroidShell() && (
        <>
          {/* The badge stands past the round button's edge, beside it as a guild's marks: the button clips what it holds. */}
          <div className="guild-rail__item">
            <button type="button" className={`guild-rail__dm${inDm ? ' is-active' : ''}`} title={t('guilds.directMessages')} aria-label={t('guilds.directMessages')} onClick={onDirectMessages}>
              <span className="guild-rail__coin">✉</span>
            </button>
            {dmUnread > 0 && <span className="guild-rail__badge">{badgeText(dmUnread)}</span>}
          </div>
          <div className={`guild-rail__separator${inDm ? ' is-wide' : ''}`} />
        </>
      )}
      <div
        className="guild-rail__list"
        ref={scroller}
        onPointerMove={onPointerMove}
        onPointerCancel={() => end(false)}
        onContextMenu={(e) => {
          if (Date.now() < swallowUntil.current || (press.current && press.current.pointer !== 'mouse')) e.preventDefault();
        }}
      >
        {/* Gone in the very render the guilds come in: a frame with both would draw them a place lower and then jump. */}
        {showPlaceholder && s.loading && rail.length === 0 && <div className="guild-rail__placeholder" role="status" aria-label={t('common.loading')} />}
        {rail.map((entry, index) => {
          const selected = !entry.foreign && !inDm && entry.id === s.selectedGuildId;
          const marks = entry.foreign ? { unread: 0, mentions: 0 } : (unread[entry.id] ?? { unread: 0, mentions: 0 });
          const activity = entry.foreign ? null : activityOf(entry.id, s);
          const pill = pillHeight(selected, marks.mentions, marks.unread);
          const dragging = drag?.key === entry.railKey;
          return (
            <div
              key={entry.railKey}
              className={`guild-rail__item${dragging ? ' is-dragging' : ''}`}
              style={{ transform: `translateY(${shift(index)}px)`, transition: dragging || !drag ? 'none' : 'transform 0.2s cubic-bezier(0.2, 0, 0, 1)' }}
              data-rail-key={entry.railKey}
            >
              {pill > 0 && <span className={`guild-rail__pill${marks.mentions > 0 && !selected ? ' is-danger' : ''}`} style={{ height: pill }} />}
              <button
                type="button"
                className={`guild-rail__guild${selected ? ' is-selected' : ''}`}
                title={railTooltip(entry)}
                aria-label={entry.name}
                aria-pressed={selected}
                onPointerDown={(e) => onPointerDown(e, entry, index)}
                onPointerUp={(e) => onPointerUp(e, entry)}
                onClick={() => click(entry)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  if (entry.foreign || Date.now() < swallowUntil.current) return;
                  onGuildMenu(entry.id, { x: e.clientX, y: e.clientY });
                }}
              >
                <GuildIcon entry={entry} />
              </button>
              {marks.mentions > 0 && <span className="guild-rail__mentions">{badgeText(marks.mentions)}</span>}
              {activity?.hasVoice && <span className="guild-rail__voice" data-kind={activity.hasVideo ? 'video' : activity.hasStreaming ? 'screen' : 'speaker'} />}
              {entry.foreign && <span className="guild-rail__host" />}
            </div>
          );
        })}
      </div>
      <button type="button" className={`guild-rail__add${addDialogOpen ? ' is-open' : ''}`} title={t('guilds.addServer')} aria-label={t('guilds.addServer')} onClick={onAddServer}>
        +
      </button>
      {alert && (
        <div className="guild-rail__alert" role="alert" onClick={() => setAlert('')}>
          {alert}
        </div>
      )}
    </nav>
  );
}

const failedAvatars = new Set<string>();

function GuildIcon({ entry }: { entry: RailEntry }) {
  const [failed, setFailed] = useState(() => typeof entry.avatar_url === 'string' && failedAvatars.has(entry.avatar_url));
  if (typeof entry.avatar_url === 'string' && entry.avatar_url && !failed) {
    return (
      <img
        src={entry.avatar_url}
        alt=""
        draggable={false}
        onError={() => {
          failedAvatars.add(entry.avatar_url as string);
          setFailed(true);
        }}
      />
    );
  }
  return <span className="guild-rail__initials">{initials(entry.name)}</span>;
}

/** Per guild: the unread and mention sums of its channels, raised by the server's per-guild counts. */
export function guildUnread(chat: ReturnType<typeof getChat>): Record<number, { unread: number; mentions: number }> {
  const out: Record<number, { unread: number; mentions: number }> = {};
  const guildOf = (id: string) => chat.guildChannels.find((c) => String(c.id) === id)?.guild_id ?? chat.channelGuild[id] ?? null;
  for (const [channelId, marks] of Object.entries(chat.unread)) {
    const guildId = guildOf(channelId);
    if (!guildId || guildId <= 0) continue;
    const entry = (out[guildId] ??= { unread: 0, mentions: 0 });
    entry.unread += marks.unread ?? 0;
    entry.mentions += marks.mentions ?? 0;
  }
  for (const [id, n] of Object.entries(chat.guildUnread)) if (!out[Number(id)] && n > 0) out[Number(id)] = { unread: n, mentions: 0 };
  for (const [id, n] of Object.entries(chat.guildMentions)) {
    const entry = (out[Number(id)] ??= { unread: chat.guildUnread[id] ?? 0, mentions: 0 });
    entry.mentions = Math.max(entry.mentions, n);
  }
  return out;
}

// Keeps the store's list in step when another device wrote a new order.
export function noteRailSynced(): void {
  updateGuildState({ railRevision: getGuildState().railRevision + 1 });
}
