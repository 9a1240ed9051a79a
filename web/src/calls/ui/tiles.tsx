// The shared pieces of the call views: the participant tile, its video view, the camera/screen
// switch and watch prompt, the three layouts (list, grid, focus), the controls toolbar and the
// connection-quality indicator. They show what the views hand them and keep no server state.
import { memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type MouseEvent, type MutableRefObject, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { requestMediaFullscreen } from '../../messaging/media/Video';
import { isAndroidShell } from '../../shell/bridge/platform';
import { screenShareCapture } from '../../shell/screenShare/seam';
import type { VoiceUser } from '../CallManager';
import { VideoDisplayRegistry } from '../media/videoDisplayRegistry';
import { clampPan, clampZoom, InWindowFullscreen, wheelZoom, zoomAt } from './fullscreen';
import { participantGrid, type MediaSource } from './layout';

export interface TileUser extends VoiceUser {
  deafened?: boolean;
  isJoining?: boolean;
  isLeaving?: boolean;
}

export const displayNameOf = (u: { display_name?: string | null; username?: string | null; email?: string | null }) =>
  u.display_name || u.username || u.email || '';

const swallow = (e: { stopPropagation(): void }) => e.stopPropagation();

/**
 * Shows one track in a muted inline video (sound plays separately), registered with the display
 * registry so the manager asks the media server for the layer the element needs. Wheel, pinch and
 * drag zoom and pan it; a double click in fullscreen or zoomed goes back to the whole picture.
 */
export function VideoViewport({
  track,
  mirror,
  title,
  fullscreen,
  fit = 'object-contain',
  videoRef,
}: {
  track: MediaStreamTrack | null;
  mirror?: boolean;
  title?: string;
  fullscreen?: boolean;
  fit?: 'object-contain' | 'object-cover';
  videoRef?: MutableRefObject<HTMLVideoElement | null>;
}) {
  const ref = useRef<HTMLVideoElement | null>(null);
  const box = useRef<HTMLDivElement | null>(null);
  const view = useRef({ zoom: 1, x: 0, y: 0 });
  const frame = useRef(0);
  const gestureUntil = useRef(0);
  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const pinch = useRef<{ distance: number; zoom: number } | null>(null);
  const [zoomed, setZoomed] = useState(false);
  const [dragging, setDragging] = useState(false);

  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const current = (el.srcObject as MediaStream | null)?.getVideoTracks()[0] ?? null;
    if (current !== track) el.srcObject = track ? new MediaStream([track]) : null;
    if (!track) return;
    return VideoDisplayRegistry.register(el, track, view.current.zoom);
  }, [track]);
  useEffect(() => {
    if (!videoRef) return;
    videoRef.current = ref.current;
    return () => {
      if (videoRef.current === ref.current) videoRef.current = null;
    };
  }, [videoRef, track]);

  const geometry = () => {
    const b = box.current?.getBoundingClientRect();
    const v = ref.current;
    return { viewportWidth: b?.width ?? 0, viewportHeight: b?.height ?? 0, videoWidth: v?.videoWidth ?? 0, videoHeight: v?.videoHeight ?? 0 };
  };
  const apply = (next: { zoom: number; x: number; y: number }) => {
    const zoom = clampZoom(next.zoom);
    const pan = clampPan(geometry(), zoom, next.x, next.y);
    const before = view.current.zoom;
    view.current = { zoom, ...pan };
    setZoomed(zoom > 1);
    if (ref.current && zoom !== before) VideoDisplayRegistry.setZoom(ref.current, zoom);
    frame.current ||= requestAnimationFrame(() => {
      frame.current = 0;
      const v = view.current;
      if (ref.current) ref.current.style.transform = `translate(${v.x}px, ${v.y}px) scale(${mirror ? -v.zoom : v.zoom}, ${v.zoom})`;
    });
  };
  useEffect(() => {
    apply(view.current);
    return () => {
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [mirror]);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const b = el.getBoundingClientRect();
      const anchor = { x: e.clientX - b.left - b.width / 2, y: e.clientY - b.top - b.height / 2 };
      apply(zoomAt(view.current.zoom, wheelZoom(view.current.zoom, e.deltaY, e.deltaMode === 1), view.current, anchor));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [mirror]);

  const distance = () => {
    const [a, b] = [...pointers.current.values()];
    return a && b ? Math.hypot(a.x - b.x, a.y - b.y) : 0;
  };
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pointers.current.size === 2) pinch.current = { distance: Math.max(1, distance()), zoom: view.current.zoom };
    if (view.current.zoom > 1 || pointers.current.size === 2) {
      e.currentTarget.setPointerCapture?.(e.pointerId);
      setDragging(true);
    }
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const last = pointers.current.get(e.pointerId);
    if (!last) return;
    const now = { x: e.clientX, y: e.clientY };
    pointers.current.set(e.pointerId, now);
    if (pinch.current && pointers.current.size === 2) {
      const b = box.current!.getBoundingClientRect();
      const [p, q] = [...pointers.current.values()];
      const anchor = { x: (p!.x + q!.x) / 2 - b.left - b.width / 2, y: (p!.y + q!.y) / 2 - b.top - b.height / 2 };
      apply(zoomAt(view.current.zoom, clampZoom((pinch.current.zoom * distance()) / pinch.current.distance), view.current, anchor));
      gestureUntil.current = Date.now() + 700;
    } else if (view.current.zoom > 1) {
      apply({ ...view.current, x: view.current.x + now.x - last.x, y: view.current.y + now.y - last.y });
      gestureUntil.current = Date.now() + 700;
    }
  };
  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    pointers.current.delete(e.pointerId);
    if (pointers.current.size < 2) pinch.current = null;
    if (pointers.current.size === 0) setDragging(false);
  };

  return (
    <div
      ref={box}
      className={`call-video${zoomed ? ' is-zoomed' : ''}`}
      title={title}
      style={{ cursor: zoomed ? (dragging ? 'grabbing' : 'grab') : undefined, touchAction: fullscreen || zoomed ? 'none' : 'pan-y' }}
      onContextMenu={(e) => e.preventDefault()}
      onDragStart={(e) => e.preventDefault()}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onClickCapture={(e) => {
        // Gestures neither select nor focus tiles.
        if (fullscreen || view.current.zoom > 1 || Date.now() < gestureUntil.current) e.stopPropagation();
      }}
      onDoubleClick={(e) => {
        if (!fullscreen && view.current.zoom <= 1) return;
        e.stopPropagation();
        apply({ zoom: 1, x: 0, y: 0 });
      }}
    >
      <video ref={ref} className={`call-video__el ${fit}`} autoPlay muted playsInline draggable={false} style={{ pointerEvents: 'none', colorScheme: 'normal' }} />
    </div>
  );
}

export function MediaSourceSwitch({ source, onChange, compact }: { source: MediaSource; onChange: (s: MediaSource) => void; compact?: boolean }) {
  const text = useDictionaryText();
  const button = (s: MediaSource, label: string, icon: string) => (
    <button
      type="button"
      aria-pressed={source === s}
      aria-label={label}
      className={`call-source__btn${source === s ? ' is-on' : ''}`}
      onClick={(e) => {
        e.stopPropagation();
        onChange(s);
      }}
      onDoubleClick={swallow}
      onKeyDown={swallow}
    >
      <Icon name={icon} size={14} color="currentColor" />
      {!compact && <span>{label}</span>}
    </button>
  );
  return (
    <div className="call-source" role="group">
      {button('camera', text('settings.camera'), 'video-camera-alt')}
      {button('screen', text('voice.streaming'), 'screen')}
    </div>
  );
}

export function StreamWatchPrompt(props: { label: string; compact?: boolean; previewImageUrl?: string | null; connecting?: boolean; onWatch?: () => void; onCancel?: () => void }) {
  const text = useDictionaryText();
  const { label, compact, previewImageUrl, connecting, onWatch, onCancel } = props;
  if (compact) {
    return (
      <div className="call-watch is-compact" title={label}>
        {previewImageUrl ? <img src={previewImageUrl} alt="" className="call-watch__image" /> : <Icon name="screen" size={20} color="currentColor" />}
      </div>
    );
  }
  return (
    <div className="call-watch" onClick={swallow} onDoubleClick={swallow} onKeyDown={swallow}>
      {previewImageUrl && <img src={previewImageUrl} alt="" className="call-watch__image" />}
      {previewImageUrl && <div className="call-watch__veil" />}
      <Icon name="screen" size={24} color="currentColor" />
      <div className="call-watch__label">{label}</div>
      <button type="button" className="call-watch__button" disabled={connecting} onClick={() => onWatch?.()}>
        {connecting ? text('voice.connecting') : text('voice.watchStream')}
      </button>
      {connecting && onCancel && (
        <button type="button" className="call-watch__cancel" aria-label={text('voice.stopWatchingStream')} onClick={onCancel}>
          <Icon name="close" size={12} color="currentColor" />
        </button>
      )}
    </div>
  );
}

export interface TileProps {
  user: TileUser;
  userStatus?: string;
  currentUserId: number;
  isSpeaking?: boolean;
  isWaiting?: boolean;
  isSettling?: boolean;
  isCardLayout?: boolean;
  isCompact?: boolean;
  isFocused?: boolean;
  fillContainer?: boolean;
  onSelect?: () => void;
  onUserClick?: (id: number, who: { username: string | null; display_name: string | null }) => void;
  onUserContextMenu?: (e: MouseEvent, user: TileUser) => void;
  /** The track to show, when the media choice shows one. */
  videoTrack?: MediaStreamTrack | null;
  mirrorVideo?: boolean;
  hasMedia?: boolean;
  isScreenShare?: boolean;
  showWatchStreamButton?: boolean;
  isScreenConnecting?: boolean;
  onWatchStream?: () => void;
  streamLabelText?: string;
  previewImageUrl?: string | null;
  isWatchingRemoteStream?: boolean;
  onStopWatchingStream?: () => void;
  stopWatchingStreamText?: string;
  mediaSourceControl?: ReactNode;
  serverMuted?: boolean;
  serverDeafened?: boolean;
  /** Takes the element that shows the track (the own screen's preview). */
  videoRef?: MutableRefObject<HTMLVideoElement | null>;
  receivedQualityHint?: string;
  /** The toolbar shown inside a real fullscreen tile. */
  fullscreenControls?: ReactNode;
  onRotateCamera?: () => void;
  isRotatingCamera?: boolean;
}

const realFullscreenAvailable = () => !isAndroidShell() && typeof document !== 'undefined' && document.fullscreenEnabled !== false && typeof document.documentElement.requestFullscreen === 'function';

/** Whether this tile's element is the document's fullscreen element, and the in-window state. */
function useTileFullscreen(element: MutableRefObject<HTMLDivElement | null>) {
  const [real, setReal] = useState(false);
  const inWindow = useSyncExternalStore(InWindowFullscreen.subscribe, InWindowFullscreen.get);
  useEffect(() => {
    const onChange = () => setReal(!!element.current && document.fullscreenElement === element.current);
    document.addEventListener('fullscreenchange', onChange);
    return () => document.removeEventListener('fullscreenchange', onChange);
  }, [element]);
  // A tile that goes away leaves the fullscreen it holds.
  useEffect(
    () => () => {
      const el = element.current;
      if (el && document.fullscreenElement === el) void document.exitFullscreen().catch(() => {});
      if (el) InWindowFullscreen.leave(el);
    },
    [element],
  );
  return { real, inWindow };
}

/** One participant: card (grid and focus) or row (list). */
export const VoiceUserItem = memo(function VoiceUserItem(p: TileProps) {
  const text = useDictionaryText();
  const clicks = useRef<number | null>(null);
  const element = useRef<HTMLDivElement | null>(null);
  const { real, inWindow } = useTileFullscreen(element);
  const { user } = p;
  const name = displayNameOf(user);
  const showsVideo = !!p.videoTrack && !p.showWatchStreamButton;
  const inFullscreen = real || (inWindow.active && (!!p.fillContainer || !!p.isFocused));
  const classes = [
    'call-tile',
    p.isCardLayout ? 'is-card' : 'is-row',
    p.isCompact ? 'is-compact' : '',
    p.fillContainer ? 'is-fill' : '',
    p.isFocused ? 'is-focused' : '',
    p.isSpeaking && !real && !p.isWaiting && !p.isSettling ? 'is-speaking' : '',
    user.isLeaving ? 'is-leaving' : user.isJoining ? 'is-joining' : p.isWaiting ? 'is-waiting' : p.isSettling ? 'is-settling' : '',
    showsVideo ? 'has-video' : '',
    real ? 'is-real-fullscreen' : '',
    // The tile that holds the in-window fullscreen, or the one it focused (focusing may draw it anew).
    inWindow.active && !real && ((inWindow.element === element.current && element.current) || (inFullscreen && !p.isCompact)) ? 'is-window-fullscreen' : '',
  ]
    .filter(Boolean)
    .join(' ');

  const toggleFullscreen = () => {
    const el = element.current;
    if (!el) return;
    const holds = p.fillContainer || p.isFocused;
    if (inWindow.active && inFullscreen) {
      InWindowFullscreen.leave();
      if (holds) p.onSelect?.();
      return;
    }
    if (!realFullscreenAvailable()) {
      InWindowFullscreen.enter(el);
      if (!holds) p.onSelect?.();
      return;
    }
    if (document.fullscreenElement === el) {
      void document.exitFullscreen().catch(() => {});
      return;
    }
    requestMediaFullscreen(el).catch(() => {
      if (el.isConnected) {
        InWindowFullscreen.enter(el);
        if (!holds) p.onSelect?.();
      }
    });
  };

  const onClick = () => {
    if (!p.onSelect) return;
    // A double click toggles fullscreen; only its first click selects.
    if (clicks.current !== null) return;
    clicks.current = window.setTimeout(() => (clicks.current = null), 250);
    p.onSelect();
  };
  const states = (
    <span className="call-tile__states">
      {user.muted && <Icon name="microphone-slash" size={14} color="currentColor" ariaLabel={text('voice.muted')} />}
      {user.deafened && !p.serverDeafened && <Icon name="volume-mute" size={14} color="currentColor" />}
      {p.serverMuted && (
        <span className="call-tile__lock" data-lock="muted" title={text('voice.micLockedByModerator')}>
          <Icon name="security" size={14} color="var(--accent-danger, #dc2626)" />
        </span>
      )}
      {p.serverDeafened && (
        <span className="call-tile__lock" data-lock="deafened" title={text('voice.soundLockedByModerator')}>
          <Icon name="volume-mute" size={14} color="var(--accent-danger, #dc2626)" />
        </span>
      )}
    </span>
  );
  const popoutAvailable = screenShareCapture().isStreamPopoutAvailable();
  const showFullscreenButton = !isAndroidShell() || (!!p.fillContainer && !inFullscreen);
  const mediaRow = !p.isCompact && (
    <div className="call-tile__media-row">
      <span className="call-tile__chip">{name}</span>
      <span className="call-tile__tools">
        {p.onRotateCamera && (
          <button type="button" className="call-tile__tool" aria-label={text('call.rotateCamera')} title={text('call.rotateCamera')} disabled={p.isRotatingCamera} onClick={(e) => (e.stopPropagation(), p.onRotateCamera?.())}>
            <Icon name="camera-rotate" size={14} color="currentColor" />
          </button>
        )}
        {p.isWatchingRemoteStream && !inFullscreen && popoutAvailable && (
          <button
            type="button"
            className="call-tile__tool"
            aria-label={text('desktop.pipOpen')}
            title={text('desktop.pipOpen')}
            onClick={(e) => {
              e.stopPropagation();
              const video = element.current?.querySelector('video') ?? null;
              const stream = video?.srcObject;
              if (stream instanceof MediaStream) void screenShareCapture().openStreamPopout(stream, name, video);
            }}
          >
            <Icon name="share" size={14} color="currentColor" />
          </button>
        )}
        {showFullscreenButton && (
          <button
            type="button"
            className="call-tile__tool call-tile__fullscreen"
            aria-label={inFullscreen ? text('voice.exitFullscreen') : text('voice.fullscreenMode')}
            title={inFullscreen ? text('voice.exitFullscreen') : text('voice.fullscreenMode')}
            onClick={(e) => (e.stopPropagation(), toggleFullscreen())}
          >
            <Icon name={inFullscreen ? 'minimize' : 'maximize'} size={14} color="currentColor" />
          </button>
        )}
      </span>
    </div>
  );
  return (
    <div
      ref={element}
      className={classes}
      data-user-id={user.id}
      data-speaking={p.isSpeaking ? 'true' : undefined}
      data-waiting={p.isWaiting ? 'true' : undefined}
      role={p.onSelect ? 'button' : undefined}
      tabIndex={p.onSelect ? 0 : undefined}
      aria-pressed={p.isCompact ? !!p.isFocused : undefined}
      onClick={onClick}
      onDoubleClick={() => {
        if (!p.isCompact) toggleFullscreen();
      }}
      onKeyDown={(e) => {
        if (p.onSelect && e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault();
          p.onSelect();
        }
      }}
      onContextMenu={(e) => {
        if (!p.onUserContextMenu) return;
        e.preventDefault();
        p.onUserContextMenu(e, user);
      }}
    >
      {p.mediaSourceControl && !p.isCompact && <div className="call-tile__switch">{p.mediaSourceControl}</div>}
      {p.showWatchStreamButton ? (
        <StreamWatchPrompt
          label={p.streamLabelText ?? ''}
          compact={p.isCompact}
          previewImageUrl={p.previewImageUrl}
          connecting={p.isScreenConnecting}
          onWatch={p.isCompact ? undefined : p.onWatchStream}
          onCancel={p.isCompact ? undefined : p.onStopWatchingStream}
        />
      ) : showsVideo ? (
        <>
          <VideoViewport
            track={p.videoTrack ?? null}
            mirror={p.mirrorVideo}
            title={p.receivedQualityHint}
            fullscreen={inFullscreen}
            fit={p.isCardLayout && !real ? 'object-contain' : real ? 'object-contain' : 'object-cover'}
            videoRef={p.videoRef}
          />
          {p.isScreenShare && !p.mediaSourceControl && (
            <span className="call-tile__badge">
              <Icon name="screen" size={12} color="currentColor" />
              {!p.isCompact && text('voice.streaming')}
            </span>
          )}
          {real ? (
            <div className="call-tile__fullscreen-stack">
              {mediaRow}
              {p.fullscreenControls}
            </div>
          ) : (
            mediaRow
          )}
          {p.isWatchingRemoteStream && !p.isCompact && p.onStopWatchingStream && !(inWindow.active && !real) && (
            <button type="button" className="call-tile__stop" aria-label={p.stopWatchingStreamText} onClick={(e) => (e.stopPropagation(), p.onStopWatchingStream?.())}>
              <Icon name="close" size={12} color="currentColor" />
            </button>
          )}
        </>
      ) : (
        <div className="call-tile__audio">
          <span onClick={p.isCardLayout ? undefined : () => p.onUserClick?.(user.id, { username: user.username, display_name: user.display_name })}>
            <StatusAvatar name={name} avatarUrl={user.avatar_url} status={p.userStatus ?? 'invisible'} size={p.isCompact ? 32 : p.isCardLayout ? 56 : 40} />
          </span>
          {!p.isCompact && (
            <span className="call-tile__name">
              {name}
              {!p.isCardLayout && user.username && <span className="call-tile__username">@{user.username}</span>}
            </span>
          )}
          {p.isCompact ? (
            <span className="call-tile__caption">
              {name}
              {user.muted && <Icon name="microphone-slash" size={10} color="currentColor" ariaLabel={text('voice.muted')} />}
            </span>
          ) : (
            states
          )}
        </div>
      )}
    </div>
  );
});

/** Measures the stage and lays the cards out in the widest 16:9 grid. */
export function ParticipantGrid({ count, children }: { count: number; children: ReactNode }) {
  const stage = useRef<HTMLDivElement | null>(null);
  const applied = useRef('');
  useLayoutEffect(() => {
    const el = stage.current;
    if (!el) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const style = getComputedStyle(el);
      const w = el.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
      const h = el.clientHeight - parseFloat(style.paddingTop || '0') - parseFloat(style.paddingBottom || '0');
      const g = participantGrid(count, w, h);
      const key = `${g.gridWidth}/${g.cardWidth}`;
      if (key === applied.current) return;
      applied.current = key;
      el.style.setProperty('--participant-grid-width', `${g.gridWidth}px`);
      el.style.setProperty('--participant-card-width', `${g.cardWidth}px`);
    };
    measure();
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(() => (frame ||= requestAnimationFrame(measure))) : null;
    observer?.observe(el);
    return () => {
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [count]);
  return (
    <div className="call-grid__stage" ref={stage}>
      <div className="call-grid">{children}</div>
    </div>
  );
}

export interface LayoutProps<T extends { id: number }> {
  participants: T[];
  expanded: boolean;
  focusedId: number | null;
  onFocus: (id: number | null) => void;
  renderTile: (p: T, form: { card: boolean; compact: boolean; fill: boolean; focused: boolean; suppress: boolean; onSelect?: () => void }) => ReactNode;
}

/** The list (collapsed panel), the grid (expanded) or the focused participant with a strip. */
export function ParticipantLayouts<T extends { id: number }>({ participants, expanded, focusedId, onFocus, renderTile }: LayoutProps<T>) {
  const text = useDictionaryText();
  if (!expanded) {
    return (
      <div className="call-list">
        <div className="call-list__heading">
          {text('voice.participants')} — {participants.length}
        </div>
        <div className="call-list__rows">{participants.map((p) => renderTile(p, { card: false, compact: false, fill: false, focused: false, suppress: false }))}</div>
      </div>
    );
  }
  if (focusedId === null) {
    return (
      <div className="call-layout is-grid">
        <div className="call-list__heading" title={text('voice.clickParticipantToEnlarge')}>
          {text('voice.participants')} — {participants.length}
        </div>
        <ParticipantGrid count={participants.length}>
          {participants.map((p) => (
            <div className="call-grid__card" key={p.id}>
              {renderTile(p, { card: true, compact: false, fill: false, focused: false, suppress: false, onSelect: () => onFocus(p.id) })}
            </div>
          ))}
        </ParticipantGrid>
      </div>
    );
  }
  const focused = participants.find((p) => p.id === focusedId);
  if (!focused) return <div className="call-layout is-focus" />;
  return (
    <div className="call-layout is-focus">
      <div className="call-focus__stage">{renderTile(focused, { card: true, compact: false, fill: true, focused: true, suppress: false, onSelect: () => onFocus(null) })}</div>
      <div className="call-focus__strip" aria-label={text('voice.participants')}>
        {participants.map((p) => (
          <div className="call-focus__thumb" key={p.id}>
            {renderTile(p, { card: true, compact: true, fill: false, focused: p.id === focusedId, suppress: p.id === focusedId, onSelect: () => onFocus(p.id) })}
          </div>
        ))}
      </div>
    </div>
  );
}

export interface ToolbarProps {
  isMuted: boolean;
  isDeafened: boolean;
  isCameraOn?: boolean;
  isScreenSharing?: boolean;
  hasVideoSupport?: boolean;
  isTogglingCamera?: boolean;
  isTogglingScreen?: boolean;
  muteLocked?: boolean;
  deafenLocked?: boolean;
  fullscreen?: boolean;
  onMuteToggle: () => void;
  onDeafenToggle: () => void;
  onCameraToggle?: () => void;
  onScreenToggle?: () => void;
  onDisconnect: () => void;
  /** The mobile shell's audio output button, when the view offers one. */
  audioTools?: ReactNode;
}

export function VoiceControlsToolbar(p: ToolbarProps) {
  const text = useDictionaryText();
  const button = (o: { cls: string; label: string; icon: string; pressed: boolean; disabled?: boolean; onClick?: () => void; danger?: boolean }) => (
    <button
      type="button"
      className={`call-controls__btn ${o.cls}${o.pressed ? ' is-on' : ''}${o.danger ? ' is-danger' : ''}`}
      aria-label={o.label}
      title={o.label}
      aria-pressed={o.danger ? undefined : o.pressed}
      disabled={o.disabled}
      onClick={o.onClick}
    >
      <Icon name={o.icon} size={18} color="currentColor" />
    </button>
  );
  return (
    <div className={`voice-channel-controls call-controls${p.fullscreen ? ' is-fullscreen' : ''}`} onClick={swallow} onDoubleClick={swallow}>
      <div role="group" aria-label={text('voice.enableSound')} className="call-controls__group">
        {button({
          cls: 'is-mic',
          label: p.muteLocked ? text('voice.micLockedByModerator') : p.isMuted ? text('voice.unmute') : text('voice.mute'),
          icon: p.isMuted ? 'microphone-slash' : 'microphone',
          pressed: p.isMuted,
          disabled: p.isDeafened || p.muteLocked,
          onClick: p.onMuteToggle,
        })}
        {button({
          cls: 'is-sound',
          label: p.deafenLocked ? text('voice.soundLockedByModerator') : p.isDeafened ? text('voice.enableSound') : text('voice.disableSound'),
          icon: p.isDeafened ? 'volume-mute' : 'volume',
          pressed: p.isDeafened,
          disabled: p.deafenLocked,
          onClick: p.onDeafenToggle,
        })}
      </div>
      {p.hasVideoSupport && (
        <div role="group" aria-label={text('voice.enableVideo')} className="call-controls__group">
          {button({
            cls: 'is-camera',
            label: p.isCameraOn ? text('voice.disableVideo') : text('voice.enableVideo'),
            icon: 'video-camera-alt',
            pressed: !!p.isCameraOn,
            disabled: p.isTogglingCamera,
            onClick: p.onCameraToggle,
          })}
          {button({
            cls: 'is-screen',
            label: p.isScreenSharing ? text('voice.stopScreenShare') : text('voice.startScreenShare'),
            icon: 'screen',
            pressed: !!p.isScreenSharing,
            disabled: p.isTogglingScreen,
            onClick: p.onScreenToggle,
          })}
        </div>
      )}
      {p.audioTools}
      {button({ cls: 'is-disconnect', label: text('voice.disconnect'), icon: 'phone-cross', pressed: false, danger: true, onClick: p.onDisconnect })}
    </div>
  );
}
