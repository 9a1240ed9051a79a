// A user's round avatar: initials until the picture has loaded, the picture from the image cache
// (the previous one of the same owner stays underneath while a new one loads), and a status dot
// cut out of the avatar or sticking out of it.
import './kit.css';
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent, type PointerEvent } from 'react';
import { getApiUrl } from '../api/addresses';
import { getChatCacheAccount } from '../api/snapshotCache';
import { CachedAvatarImg } from './CachedAvatarImg';
import { dotSizeFromClass, sizeFromClass, statusCutoutMask } from './avatarFraming';

export const STATUS_COLOURS: Record<string, string> = {
  online: '#22c55e',
  idle: '#eab308',
  dnd: '#ef4444',
};
const OFFLINE_COLOUR = '#6b7280';
const STATUS_CHANGE_MS = 400;
const TAP_SLOP_PX = 10;

const TEXT_SIZES: Record<string, number> = {
  'text-xs': 12,
  'text-sm': 14,
  'text-base': 16,
  'text-lg': 18,
  'text-xl': 20,
  'text-2xl': 24,
};

// The last picture that loaded, per owner (host, account, user).
const lastLoaded = new Map<string, string>();

export interface StatusAvatarProps {
  name?: string | null;
  avatarUrl?: string | null;
  src?: string | null;
  status?: string | null;
  sizeClass?: string;
  size?: number;
  textClass?: string;
  indicatorClass?: string;
  showStatus?: boolean;
  statusOutside?: boolean;
  sharpStatusCutout?: boolean;
  loading?: 'lazy' | 'eager';
  userId?: number | string | null;
  onClick?: (event: MouseEvent<HTMLElement>) => void;
  onContextMenu?: (event: MouseEvent<HTMLElement>) => void;
}

export function initialsOf(name: string | null | undefined): string {
  const text = (name ?? '').trim();
  return text ? Array.from(text).slice(0, 2).join('').toUpperCase() : '??';
}

export function StatusAvatar({
  name,
  avatarUrl,
  src,
  status,
  sizeClass = 'w-10 h-10',
  size,
  textClass = 'text-sm',
  indicatorClass = 'w-[35%] h-[35%]',
  showStatus = true,
  statusOutside = false,
  sharpStatusCutout = false,
  loading = 'lazy',
  userId,
  onClick,
  onContextMenu,
}: StatusAvatarProps) {
  const picture = avatarUrl || src || null;
  const owner = userId !== undefined && userId !== null && userId !== '' ? `${getApiUrl()}|${getChatCacheAccount()}|${userId}` : null;
  const [loaded, setLoaded] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [statusAnimating, setStatusAnimating] = useState(false);
  const previousStatus = useRef(status ?? null);
  const touch = useRef<{ x: number; y: number; moved: boolean } | null>(null);
  const swallowClick = useRef(false);

  useEffect(() => {
    const before = previousStatus.current;
    previousStatus.current = status ?? null;
    if (!before || !status || before === status) return;
    setStatusAnimating(true);
    const timer = window.setTimeout(() => setStatusAnimating(false), STATUS_CHANGE_MS);
    return () => window.clearTimeout(timer);
  }, [status]);

  const px = size ?? sizeFromClass(sizeClass);
  const current = picture !== null && loaded === picture && failed !== picture;
  const underneath = !current && owner ? lastLoaded.get(owner) : undefined;
  const showUnderneath = underneath !== undefined && underneath !== picture;
  const withDot = showStatus && !!status;
  const cutout = withDot && !statusOutside ? statusCutoutMask(indicatorClass, sharpStatusCutout, px) : null;
  const maskStyle: CSSProperties = cutout ? { WebkitMaskImage: cutout, maskImage: cutout } : {};

  const dot = dotSizeFromClass(indicatorClass);
  const dotSize = dot ? (dot.kind === 'fraction' ? `${dot.value * 100}%` : `${dot.value}px`) : '35%';
  const rootStyle: CSSProperties = px ? { width: px, height: px } : {};
  const fontSize = TEXT_SIZES[textClass];

  const clickable = typeof onClick === 'function';
  const onPointerDown = (event: PointerEvent<HTMLSpanElement>) => {
    if (!clickable) return;
    if (event.pointerType === 'mouse') {
      if (event.button !== 0) return;
      event.preventDefault();
      swallowClick.current = true;
      onClick?.(event);
    } else {
      touch.current = { x: event.clientX, y: event.clientY, moved: false };
    }
  };
  const onPointerMove = (event: PointerEvent<HTMLSpanElement>) => {
    const t = touch.current;
    if (t && (Math.abs(event.clientX - t.x) > TAP_SLOP_PX || Math.abs(event.clientY - t.y) > TAP_SLOP_PX)) t.moved = true;
  };
  const onClickCapture = (event: MouseEvent<HTMLSpanElement>) => {
    if (!clickable) return;
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    const t = touch.current;
    touch.current = null;
    if (t?.moved) return;
    onClick?.(event);
  };

  return (
    <span
      className={`status-avatar ${sizeClass}`.trim()}
      style={{ ...rootStyle, overflow: statusOutside ? 'visible' : 'hidden' }}
      data-status-outside={statusOutside ? '' : undefined}
      role={clickable ? 'button' : undefined}
      tabIndex={clickable ? 0 : undefined}
      aria-label={clickable ? name ?? undefined : undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onClick={onClickCapture}
      onKeyDown={(event) => {
        if (clickable && (event.key === 'Enter' || event.key === ' ')) {
          event.preventDefault();
          onClick?.(event as unknown as MouseEvent<HTMLElement>);
        }
      }}
      onContextMenu={onContextMenu}
    >
      <span className="status-avatar__body" style={maskStyle}>
        <span
          className={`status-avatar__initials ${textClass}`.trim()}
          style={{ visibility: current ? 'hidden' : 'visible', fontSize }}
          aria-hidden={picture ? true : undefined}
        >
          {initialsOf(name)}
        </span>
        {showUnderneath && <CachedAvatarImg src={underneath} className="status-avatar__picture" alt="" aria-hidden="true" />}
        {picture && (
          <CachedAvatarImg
            key={picture}
            src={picture}
            className="status-avatar__picture"
            alt={name ?? ''}
            loading={loading}
            style={{ opacity: current ? 1 : 0 }}
            onLoad={() => {
              setLoaded(picture);
              setFailed(null);
              if (owner) lastLoaded.set(owner, picture);
            }}
            onError={() => setFailed(picture)}
          />
        )}
      </span>
      {withDot && (
        <span
          className={`status-avatar__dot${statusAnimating ? ' animate-status-change' : ''}`}
          data-status={status ?? undefined}
          style={{
            width: dotSize,
            height: dotSize,
            backgroundColor: STATUS_COLOURS[status as string] ?? OFFLINE_COLOUR,
            transform: statusOutside ? 'translate(20%, 20%)' : undefined,
          }}
          aria-hidden="true"
        />
      )}
    </span>
  );
}
