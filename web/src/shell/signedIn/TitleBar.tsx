// The frameless main window's own title bar: moves the window when dragged, maximises or
// restores it on a double press, shows where the user is, offers a pending update and holds the
// window buttons. Only inside the desktop shell.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { WINDOW_DRAG_ATTRIBUTE } from '../boot/StartupScreen';
import { loadNativeWindow } from '../bridge/native';
import { TITLEBAR_STRIP_HEIGHT, isDesktopShell, isInsideShell } from '../bridge/platform';
import { useTranslation } from '../i18n';
import { CachedAvatarImg } from '../kit/CachedAvatarImg';
import { Icon, TuvimoLogo } from '../kit/Icon';
import { useUpdateInstaller } from './useUpdateInstaller';

export interface TitleBarGuild {
  name?: string | null;
  avatar_url?: string | null;
}

export interface TitleBarProps {
  guild: TitleBarGuild | null;
  isDirectMessagesMode: boolean;
  showFriendsView?: boolean;
  showGlobalSearch?: boolean;
}

const RESIZE_REREAD_MS = 50;
const VERIFY_AT_MS = [50, 200];
const VERIFY_RETRIES = 3;
const DRAG_SLOP_PX = 3;

async function currentWindow() {
  const { getCurrentWindow } = await loadNativeWindow();
  return getCurrentWindow();
}

/** isMaximized kept true to the window: read on mount and 50 ms after each resize. */
function useMaximized(): [boolean, (value: boolean) => void, (expected: boolean) => void] {
  const [isMaximized, setIsMaximized] = useState(false);
  const alive = useRef(true);

  const read = useCallback(async () => {
    try {
      const value = await (await currentWindow()).isMaximized();
      if (alive.current && typeof value === 'boolean') setIsMaximized(value);
      return value;
    } catch {
      return null;
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    if (!isInsideShell()) return;
    void read();
    let unlisten: (() => void) | null = null;
    const timers = new Set<number>();
    currentWindow()
      .then((win) =>
        win.onResized(() => {
          const timer = window.setTimeout(() => {
            timers.delete(timer);
            void read();
          }, RESIZE_REREAD_MS);
          timers.add(timer);
        }),
      )
      .then((stop) => {
        if (alive.current) unlisten = stop;
        else stop();
      })
      .catch(() => {});
    return () => {
      alive.current = false;
      unlisten?.();
      timers.forEach((t) => window.clearTimeout(t));
    };
  }, [read]);

  // After a maximise or restore the window manager takes a moment: read again until it agrees.
  const verify = useCallback(
    (expected: boolean) => {
      for (const at of VERIFY_AT_MS) {
        window.setTimeout(async () => {
          for (let attempt = 0; attempt <= VERIFY_RETRIES; attempt++) {
            if (!alive.current) return;
            const value = await read();
            if (value === expected || value === null) return;
            await new Promise((r) => window.setTimeout(r, RESIZE_REREAD_MS));
          }
        }, at);
      }
    },
    [read],
  );

  return [isMaximized, setIsMaximized, verify];
}

function swallow(event: ReactMouseEvent) {
  event.stopPropagation();
}

function GuildMark({ guild }: { guild: TitleBarGuild }) {
  const [failed, setFailed] = useState<string | null>(null);
  const avatar = guild.avatar_url || null;
  const letter = (guild.name ?? '').trim().charAt(0).toUpperCase() || '?';
  if (avatar && failed !== avatar) {
    return <CachedAvatarImg src={avatar} className="titlebar-guild-avatar" alt="" onError={() => setFailed(avatar)} />;
  }
  return (
    <span className="titlebar-guild-letter" aria-hidden="true">
      {letter}
    </span>
  );
}

export function TitleBar({ guild, isDirectMessagesMode, showFriendsView = false, showGlobalSearch = false }: TitleBarProps) {
  if (!isDesktopShell()) return null;
  return (
    <TitleBarContent guild={guild} isDirectMessagesMode={isDirectMessagesMode} showFriendsView={showFriendsView} showGlobalSearch={showGlobalSearch} />
  );
}

function TitleBarContent({ guild, isDirectMessagesMode, showFriendsView, showGlobalSearch }: Required<TitleBarProps>) {
  const { t } = useTranslation();
  const inside = isInsideShell();
  const [isMaximized, setIsMaximized, verify] = useMaximized();
  const maximized = useRef(isMaximized);
  maximized.current = isMaximized;
  const { update, installing, installError, installInBackground } = useUpdateInstaller();
  const pendingDrag = useRef<{ x: number; y: number } | null>(null);

  useEffect(() => {
    if (!inside) return;
    const onMove = (event: MouseEvent) => {
      const from = pendingDrag.current;
      if (!from) return;
      if ((event.buttons & 1) === 0) {
        pendingDrag.current = null;
        return;
      }
      if (Math.abs(event.clientX - from.x) < DRAG_SLOP_PX && Math.abs(event.clientY - from.y) < DRAG_SLOP_PX) return;
      pendingDrag.current = null;
      currentWindow()
        .then((win) => win.startDragging())
        .catch(() => {});
    };
    const onUp = () => {
      pendingDrag.current = null;
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [inside]);

  const toggleMaximize = useCallback(async () => {
    const was = maximized.current;
    const expected = !was;
    setIsMaximized(expected);
    try {
      const win = await currentWindow();
      if (was) await win.unmaximize();
      else await win.maximize();
      verify(expected);
    } catch {
      setIsMaximized(was);
    }
  }, [setIsMaximized, verify]);

  const windowAction = (action: 'minimize' | 'close') => (event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    currentWindow()
      .then((win) => (action === 'minimize' ? win.minimize() : win.close()))
      .catch(() => {});
  };

  let centre;
  if (showFriendsView) {
    centre = (
      <>
        <Icon name="friends" size={20} variant="muted" color="var(--text-secondary)" />
        <span className="titlebar-title">{t.app?.friends}</span>
      </>
    );
  } else if (showGlobalSearch) {
    centre = (
      <>
        <Icon name="search" size={20} color="var(--text-secondary)" />
        <span className="titlebar-title">{t.app?.search}</span>
      </>
    );
  } else if (isDirectMessagesMode || !guild) {
    centre = (
      <>
        <TuvimoLogo className="titlebar-logo" colorVar="var(--text-secondary)" size={20} />
        <span className="titlebar-title">{t.guilds?.directMessages}</span>
      </>
    );
  } else {
    centre = (
      <>
        <GuildMark key={guild.avatar_url ?? ''} guild={guild} />
        <span className="titlebar-title titlebar-guild-name">{guild.name}</span>
      </>
    );
  }

  const installLabel: string = t.app?.installUpdate ?? '';
  const errorLabel: string = t.app?.updateInstallError ?? '';
  const drag = inside ? { [WINDOW_DRAG_ATTRIBUTE]: '' } : {};
  return (
    <div
      className="titlebar"
      {...drag}
      style={{ WebkitAppRegion: inside ? 'drag' : 'auto' } as React.CSSProperties}
      onMouseDown={(event) => {
        // Presses on the strip itself (the centre lets the pointer through). The window manager
        // takes the pointer once a move starts, so the move waits for the pointer to travel and
        // a double press stays a double press.
        if (!inside || event.button !== 0 || event.target !== event.currentTarget) return;
        event.stopPropagation();
        if (event.detail >= 2) {
          pendingDrag.current = null;
          void toggleMaximize();
          return;
        }
        pendingDrag.current = { x: event.clientX, y: event.clientY };
      }}
    >
      <div className="titlebar-centre">{centre}</div>
      {inside && (
        <div className="titlebar-controls" data-no-drag="" onMouseDown={swallow}>
          {update != null && (
            <>
              {installError && (
                <span className="titlebar-update-error" title={installError}>
                  {errorLabel}
                </span>
              )}
              <button
                type="button"
                className="titlebar-button titlebar-update"
                aria-label={installLabel}
                title={installError ? `${errorLabel}: ${installError}` : installLabel}
                disabled={installing}
                onMouseDown={swallow}
                onClick={(event) => {
                  event.preventDefault();
                  event.stopPropagation();
                  if (!installing) installInBackground();
                }}
              >
                {installing ? (
                  <>
                    <span className="titlebar-spinner" aria-hidden="true" />
                    <span>{t.common?.loading}</span>
                  </>
                ) : (
                  <>
                    <Icon name="download" size={14} color="currentColor" />
                    <span>{t.app?.updateAvailable}</span>
                  </>
                )}
              </button>
              <span className="titlebar-separator" aria-hidden="true" />
            </>
          )}
          <button type="button" className="titlebar-button titlebar-window-button" aria-label={t.desktop.windowMinimize} title={t.desktop.windowMinimize} onMouseDown={swallow} onClick={windowAction('minimize')}>
            <Icon name="minimize" size={16} color="currentColor" />
          </button>
          <button
            type="button"
            className="titlebar-button titlebar-window-button"
            aria-label={isMaximized ? t.desktop.windowRestore : t.desktop.windowMaximize}
            title={isMaximized ? t.desktop.windowRestore : t.desktop.windowMaximize}
            onMouseDown={swallow}
            onClick={(event) => {
              event.preventDefault();
              event.stopPropagation();
              void toggleMaximize();
            }}
          >
            <Icon name={isMaximized ? 'restore' : 'maximize'} size={16} color="currentColor" />
          </button>
          <button type="button" className="titlebar-button titlebar-window-button titlebar-button-close" aria-label={t.desktop.windowClose} title={t.desktop.windowClose} onMouseDown={swallow} onClick={windowAction('close')}>
            <Icon name="close" size={16} color="currentColor" />
          </button>
        </div>
      )}
    </div>
  );
}

/** What full-page views and overlays keep free at the top while the title bar strip is shown. */
const TOP_INSET_VARIABLE = '--app-top-inset';

/**
 * The title bar in its fixed strip over the top of the window (what signed-in views render).
 * While it shows, the page's top inset is the strip's height, so that views drawn over the whole
 * window (the friends page, the media viewer, dialogs) start below it.
 */
export function DesktopTitleBar(props: TitleBarProps) {
  const shown = isDesktopShell();
  useEffect(() => {
    if (!shown) return undefined;
    const root = document.documentElement.style;
    root.setProperty(TOP_INSET_VARIABLE, TITLEBAR_STRIP_HEIGHT);
    return () => void root.removeProperty(TOP_INSET_VARIABLE);
  }, [shown]);
  if (!shown) return null;
  return createPortal(
    <div className="app-titlebar-strip" style={{ height: TITLEBAR_STRIP_HEIGHT }}>
      <TitleBar {...props} />
    </div>,
    document.body,
  );
}
