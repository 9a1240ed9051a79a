// The small card a put-away call or voice sheet leaves on narrow windows: kept inside the free
// area (insets, the on-screen keyboard, the page's bottom bars), dragged or moved by arrow keys,
// and its place kept as fractions of that area under its key.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import type { CallManager, VoiceUser } from '../CallManager';
import { cardFreeArea, fractionInArea, placeInArea, readCardPosition, type FreeArea } from './layout';

export const CARD_WIDTH = 164;
const DRAG_START_PX = 5;
const CLICK_GUARD_MS = 400;

function readInsets(probe: HTMLElement | null) {
  if (!probe) return { top: 0, right: 0, bottom: 0, left: 0 };
  const s = getComputedStyle(probe);
  return { top: parseFloat(s.paddingTop) || 0, right: parseFloat(s.paddingRight) || 0, bottom: parseFloat(s.paddingBottom) || 0, left: parseFloat(s.paddingLeft) || 0 };
}

function readIme() {
  const s = getComputedStyle(document.documentElement);
  const inset = parseFloat(s.getPropertyValue('--app-ime-inset')) || 0;
  const viewportHeight = parseFloat(s.getPropertyValue('--app-viewport-height')) || 0;
  return inset > 0 && viewportHeight > 0 ? { inset, viewportHeight } : null;
}

function storeFraction(key: string, f: { x: number; y: number }): void {
  try {
    localStorage.setItem(key, JSON.stringify(f));
  } catch {
    // A full or refused storage only loses the place.
  }
}

/** Up to three avatars of the connected users (else the fallback), then their number. */
export function CallParticipantSummary({ manager, context, fallback }: { manager: CallManager | null; context: string | number | null; fallback: { id: number; name: string; avatar: string | null }[] }) {
  const text = useDictionaryText();
  const [users, setUsers] = useState<VoiceUser[]>(() => (manager && context !== null ? manager.getConnectedUsers(context) : []));
  const [speaking, setSpeaking] = useState<Set<number>>(new Set());
  useEffect(() => {
    if (!manager || context === null) return;
    const mine = (sid: unknown) => sid === undefined || String(sid) === String(context);
    const read = (sid?: unknown) => mine(sid) && setUsers(manager.getConnectedUsers(context));
    read();
    const stops = [
      manager.on('usersUpdate', ((_u: unknown, sid: unknown) => read(sid)) as never),
      manager.on('userJoined', ((_u: unknown, sid: unknown) => read(sid)) as never),
      manager.on('userLeft', ((_u: unknown, sid: unknown) => read(sid)) as never),
      manager.on('speaking', ((id: number, on: boolean, sid: unknown) => {
        if (!mine(sid)) return;
        setSpeaking((s) => {
          const next = new Set(s);
          if (on) next.add(id);
          else next.delete(id);
          return next;
        });
      }) as never),
    ];
    return () => stops.forEach((s) => s());
  }, [manager, context]);
  const list = users.length > 0 ? users.map((u) => ({ id: u.id, name: u.display_name || u.username || '', avatar: u.avatar_url })) : fallback;
  const label = `${text('voice.participants')}: ${list.length}`;
  return (
    <div className="call-card__summary" aria-label={label}>
      {list.slice(0, 3).map((u) => (
        <span key={u.id} className={`call-card__avatar${speaking.has(u.id) ? ' is-speaking' : ''}`}>
          <StatusAvatar name={u.name} avatarUrl={u.avatar} showStatus={false} size={24} />
        </span>
      ))}
      <span className="call-card__count">{list.length}</span>
    </div>
  );
}

export interface FloatingCallCardProps {
  title: string;
  status?: string | null;
  summary?: React.ReactNode;
  positionKey: string;
  bottomInset?: number;
  onExpand: () => void;
  onDisconnect: () => void;
  muted?: boolean;
  muteDisabled?: boolean;
  onToggleMute?: () => void;
}

export function FloatingCallCard(p: FloatingCallCardProps) {
  const text = useDictionaryText();
  const card = useRef<HTMLDivElement | null>(null);
  const probe = useRef<HTMLDivElement | null>(null);
  const fraction = useRef(readCardPosition(safeRead(p.positionKey)));
  const area = useRef<FreeArea | null>(null);
  const drag = useRef<{ id: number; startX: number; startY: number; left: number; top: number; moved: boolean } | null>(null);
  const guardUntil = useRef(0);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    let frame = 0;
    const measure = () => {
      frame = 0;
      const el = card.current;
      if (!el) return;
      const vv = window.visualViewport;
      const a = cardFreeArea({
        viewport: vv ? { x: vv.offsetLeft, y: vv.offsetTop, width: vv.width, height: vv.height } : { x: 0, y: 0, width: window.innerWidth, height: window.innerHeight },
        insets: readInsets(probe.current),
        ime: readIme(),
        bottomInset: p.bottomInset ?? 12,
        card: { width: el.offsetWidth || CARD_WIDTH, height: el.offsetHeight || 0 },
      });
      area.current = a;
      el.style.maxWidth = `${a.maxWidth}px`;
      el.style.maxHeight = `${a.maxHeight}px`;
      if (drag.current?.moved) {
        setPos((cur) => (cur ? { left: Math.min(a.maxX, Math.max(a.minX, cur.left)), top: Math.min(a.maxY, Math.max(a.minY, cur.top)) } : cur));
      } else {
        setPos(placeInArea(a, fraction.current));
      }
    };
    const schedule = () => (frame ||= requestAnimationFrame(measure));
    measure();
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(schedule) : null;
    if (card.current) resize?.observe(card.current);
    const mutation = typeof MutationObserver !== 'undefined' ? new MutationObserver(schedule) : null;
    mutation?.observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'class'] });
    const vv = window.visualViewport;
    vv?.addEventListener('resize', schedule);
    vv?.addEventListener('scroll', schedule);
    const events = ['resize', 'orientationchange', 'tuvimo:chat-scroll-boundary-change'];
    for (const e of events) window.addEventListener(e, schedule);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      resize?.disconnect();
      mutation?.disconnect();
      vv?.removeEventListener('resize', schedule);
      vv?.removeEventListener('scroll', schedule);
      for (const e of events) window.removeEventListener(e, schedule);
    };
  }, [p.bottomInset]);

  const moveTo = (left: number, top: number, store: boolean) => {
    const a = area.current;
    if (!a) return;
    const next = { left: Math.min(a.maxX, Math.max(a.minX, left)), top: Math.min(a.maxY, Math.max(a.minY, top)) };
    setPos(next);
    if (store) {
      fraction.current = fractionInArea(a, next.left, next.top);
      storeFraction(p.positionKey, fraction.current);
    }
  };

  const label = `${p.title}: ${text('voice.expandPanel')}`;
  return (
    <div
      ref={card}
      className="call-card"
      role="region"
      aria-label={p.title}
      data-position-key={p.positionKey}
      style={{ left: pos?.left ?? 0, top: pos?.top ?? 0, width: CARD_WIDTH, visibility: pos ? 'visible' : 'hidden' }}
    >
      <div ref={probe} className="call-card__insets" aria-hidden="true" />
      <div
        className="call-card__surface"
        role="button"
        tabIndex={0}
        aria-label={label}
        onPointerDown={(e) => {
          if (!e.isPrimary || e.button !== 0 || !pos) return;
          drag.current = { id: e.pointerId, startX: e.clientX, startY: e.clientY, left: pos.left, top: pos.top, moved: false };
          e.currentTarget.setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d || d.id !== e.pointerId) return;
          const dx = e.clientX - d.startX;
          const dy = e.clientY - d.startY;
          if (!d.moved && Math.hypot(dx, dy) < DRAG_START_PX) return;
          d.moved = true;
          card.current?.classList.add('is-dragging');
          moveTo(d.left + dx, d.top + dy, false);
        }}
        onPointerUp={(e) => {
          const d = drag.current;
          drag.current = null;
          card.current?.classList.remove('is-dragging');
          if (d?.moved) {
            moveTo(d.left + (e.clientX - d.startX), d.top + (e.clientY - d.startY), true);
            guardUntil.current = Date.now() + CLICK_GUARD_MS;
          }
        }}
        onPointerCancel={() => {
          drag.current = null;
          card.current?.classList.remove('is-dragging');
        }}
        onClick={() => {
          if (Date.now() >= guardUntil.current) p.onExpand();
        }}
        onKeyDown={(e) => {
          if (e.target !== e.currentTarget || !pos) return;
          const step = e.shiftKey ? 40 : 12;
          const moves: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
          if (moves[e.key]) {
            e.preventDefault();
            moveTo(pos.left + moves[e.key]![0], pos.top + moves[e.key]![1], true);
          } else if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            p.onExpand();
          }
        }}
      >
        <span className="call-card__grip" aria-hidden="true" />
        <div className="call-card__title">{p.title}</div>
        <div className="call-card__status">
          <span className="call-card__dot" />
          {p.status || text('voice.connected')}
        </div>
        {p.summary}
      </div>
      <div className="call-card__buttons">
        <button type="button" aria-label={text('voice.expandPanel')} title={text('voice.expandPanel')} onClick={p.onExpand}>
          <Icon name="maximize" size={14} color="currentColor" />
        </button>
        {p.onToggleMute && (
          <button type="button" aria-label={p.muted ? text('voice.unmute') : text('voice.mute')} aria-pressed={!!p.muted} disabled={p.muteDisabled} onClick={p.onToggleMute}>
            <Icon name={p.muted ? 'microphone-slash' : 'microphone'} size={14} color="currentColor" />
          </button>
        )}
        <button type="button" className="is-danger" aria-label={text('voice.disconnect')} title={text('voice.disconnect')} onClick={p.onDisconnect}>
          <Icon name="phone-cross" size={14} color="currentColor" />
        </button>
      </div>
    </div>
  );
}

function safeRead(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
