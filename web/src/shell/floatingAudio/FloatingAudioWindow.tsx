// The page of the floating audio player: shows the state `main` sends and sends the user's actions
// back. Playback stays in main; this window only renders and reports.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { getWindowLabel } from '../bridge/platform';
import { applyTheme } from '../core/theme';
import { ExtraWindow, MAIN_WINDOW_LABEL, emitToWindow, listenEvent, type ResizeDirection } from '../extraWindows/nativeWindows';
import { formatBytes, formatDate, useTranslation } from '../i18n';
import { Icon } from '../kit/Icon';
import {
  FLOATING_AUDIO_ACTION_EVENT,
  FLOATING_AUDIO_DATA_EVENT,
  type FloatingAudioActionType,
  type FloatingAudioState,
  type FloatingQueueEntry,
} from './floatingAudioProtocol';
import { useAudioPlayerSurface } from './playerSurface';
import './floatingAudio.css';

/** The page shows the queue below the bar while the window is taller than this (CSS pixels). */
export const EXPANDED_MIN_HEIGHT = 80;
const LOAD_MORE_SCROLL_TOP = 100;
const UNSCROLLABLE_SLACK = 20;

type Shown = FloatingAudioState & { artwork: string | null; queue: FloatingQueueEntry[] };

/** A state message applied over the last one: left-out cover and queue stay as they were. */
export function mergeFloatingState(previous: Shown | null, incoming: FloatingAudioState): Shown {
  return {
    ...incoming,
    artwork: 'artwork' in incoming ? (incoming.artwork ?? null) : (previous?.artwork ?? null),
    queue: 'queue' in incoming && Array.isArray(incoming.queue) ? incoming.queue : (previous?.queue ?? []),
  };
}

export function queueLine(entry: FloatingQueueEntry, language: string): string {
  const parts: string[] = [];
  if (entry.subtitle) parts.push(entry.subtitle);
  const date = entry.createdAt ? formatDate(entry.createdAt, language) : '';
  if (date) parts.push(date);
  if (entry.size > 0) parts.push(formatBytes(entry.size, language));
  return parts.join(' · ');
}

function useWindowHeight(): number {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const update = () => setHeight(window.innerHeight);
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return height;
}

const HANDLES: { direction: ResizeDirection; className: string }[] = [
  { direction: 'West', className: 'tuvimo-floating-audio__handle--west' },
  { direction: 'East', className: 'tuvimo-floating-audio__handle--east' },
  { direction: 'South', className: 'tuvimo-floating-audio__handle--south' },
  { direction: 'SouthWest', className: 'tuvimo-floating-audio__handle--south-west' },
  { direction: 'SouthEast', className: 'tuvimo-floating-audio__handle--south-east' },
];

interface QueueListProps {
  state: Shown;
  language: string;
  send: (type: FloatingAudioActionType, extra?: Record<string, unknown>) => void;
}

function entryKey(entry: FloatingQueueEntry | undefined): string {
  return entry ? `${entry.messageId}:${entry.id}` : '';
}

function QueueList({ state, language, send }: QueueListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const anchor = useRef<{ key: string; height: number; top: number } | null>(null);
  const requested = useRef(false);
  const canLoad = state.queueMore && !state.queueLoading && !state.queueError;
  const firstKey = entryKey(state.queue[0]);

  // A new answer from main may ask again.
  useEffect(() => {
    requested.current = false;
  }, [state.queue, state.queueLoading, state.queueError]);

  // A new detach or a failure drops the remembered position.
  useEffect(() => {
    anchor.current = null;
  }, [state.session, state.queueError]);

  const loadMore = useCallback(() => {
    if (requested.current) return;
    requested.current = true;
    send('loadMore');
  }, [send]);

  // While the list cannot scroll, older tracks are fetched until it can.
  useEffect(() => {
    const list = listRef.current;
    if (!list || !canLoad) return undefined;
    const check = () => {
      if (list.scrollHeight - list.clientHeight <= UNSCROLLABLE_SLACK) loadMore();
    };
    check();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(check);
    observer?.observe(list);
    return () => observer?.disconnect();
  }, [canLoad, loadMore, state.queue.length]);

  // Older tracks arrive above: keep the same tracks in view.
  useLayoutEffect(() => {
    const list = listRef.current;
    const kept = anchor.current;
    if (!list || !kept || kept.key === firstKey) return;
    list.scrollTop = kept.top + list.scrollHeight - kept.height;
    anchor.current = null;
  }, [firstKey]);

  const onScroll = () => {
    const list = listRef.current;
    if (!list || !canLoad || list.scrollTop >= LOAD_MORE_SCROLL_TOP) return;
    anchor.current = { key: firstKey, height: list.scrollHeight, top: list.scrollTop };
    loadMore();
  };

  const { t } = useTranslation();
  const texts = { heading: t.media.chatTracks, loading: t.media.tracksLoading, retry: t.media.tracksRetry, empty: t.media.noTracks };

  return (
    <div className="tuvimo-floating-audio__queue">
      <div className="tuvimo-floating-audio__heading">{texts.heading}</div>
      <div ref={listRef} className="tuvimo-floating-audio__list" data-queue-list="" onScroll={onScroll}>
        {state.queueLoading ? <div className="tuvimo-floating-audio__note">{texts.loading}</div> : null}
        {state.queueError ? (
          <button type="button" className="tuvimo-floating-audio__retry" onClick={() => send('loadMore')}>
            {texts.retry}
          </button>
        ) : null}
        {!state.queueLoading && !state.queueError && state.queue.length === 0 ? (
          <div className="tuvimo-floating-audio__note">{texts.empty}</div>
        ) : null}
        {state.queue.map((entry) => {
          const active = entry.id === state.trackId && entry.messageId === state.messageId;
          return (
            <button
              key={entryKey(entry)}
              type="button"
              className={`tuvimo-floating-audio__track${active ? ' tuvimo-floating-audio__track--active' : ''}`}
              aria-current={active ? 'true' : undefined}
              onClick={() => send('select', { value: entry.id, messageId: entry.messageId })}
            >
              <Icon name={active && state.isPlaying ? 'pause' : 'music-alt'} color="currentColor" />
              <span className="tuvimo-floating-audio__track-text">
                <span className="tuvimo-floating-audio__track-title">{entry.title}</span>
                <span className="tuvimo-floating-audio__track-line">{queueLine(entry, language)}</span>
              </span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function FloatingAudioWindow() {
  const [state, setState] = useState<Shown | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;
  const lastTheme = useRef('');
  const announced = useRef<string | null>(null);
  const height = useWindowHeight();
  const expanded = height > EXPANDED_MIN_HEIGHT;
  const { language } = useTranslation();
  const Surface = useAudioPlayerSurface();
  const self = useRef(new ExtraWindow(getWindowLabel())).current;

  const send = useCallback((type: FloatingAudioActionType, extra: Record<string, unknown> = {}) => {
    const session = stateRef.current?.session;
    if (!session) return;
    emitToWindow(MAIN_WINDOW_LABEL, FLOATING_AUDIO_ACTION_EVENT, { type, session, ...extra }).catch(() => undefined);
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    listenEvent<FloatingAudioState>(FLOATING_AUDIO_DATA_EVENT, (incoming) => {
      if (!incoming || typeof incoming.session !== 'string' || !incoming.session) return;
      if (incoming.theme) {
        const text = JSON.stringify(incoming.theme);
        if (text !== lastTheme.current) {
          lastTheme.current = text;
          applyTheme(incoming.theme);
        }
      }
      setState((previous) => mergeFloatingState(previous, incoming));
    })
      .then((stop) => {
        if (gone) {
          stop();
          return;
        }
        unlisten = stop;
        return emitToWindow(MAIN_WINDOW_LABEL, FLOATING_AUDIO_ACTION_EVENT, { type: 'ready' });
      })
      .catch((error) => console.error('[FloatingAudio] Connection failed', error));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  // A state of a new detach is on screen: main may show the window now.
  useEffect(() => {
    const session = state?.session;
    if (!session || session === announced.current) return;
    announced.current = session;
    send('presented');
  }, [state?.session, send]);

  // Moving the window by any press that is not on a control, a resize handle or the list's bar.
  const onMouseDown = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const target = event.target as HTMLElement;
    if (target.closest('button, input, select, a, [data-resize-handle]')) return;
    const list = target.closest<HTMLElement>('[data-queue-list]');
    if (list && target === list && event.nativeEvent.offsetX >= list.clientWidth) return;
    event.preventDefault();
    self.startDragging().catch(() => undefined);
  };

  const className = [
    'tuvimo-floating-audio',
    expanded ? 'tuvimo-floating-audio--expanded' : '',
    state?.disableTransparency ? 'tuvimo-floating-audio--opaque' : '',
  ]
    .filter(Boolean)
    .join(' ');

  return (
    <div className={className} onMouseDown={onMouseDown} onContextMenu={(event) => event.preventDefault()}>
      {state ? (
        <>
          <div className="tuvimo-floating-audio__bar">
            <Surface
              state={state}
              windowButton="reattach"
              disableTransparency={state.disableTransparency}
              onPause={() => send('pause')}
              onResume={() => send('resume')}
              onStop={() => send('stop')}
              onToggleMute={() => send('mute')}
              onSeek={(value) => send('seek', { value })}
              onVolume={(value) => send('volume', { value })}
              onWindowButton={() => send('reattach')}
              onPrevious={() => send('previous')}
              onNext={() => send('next')}
              onTitleClick={() => send('navigate')}
            />
          </div>
          {expanded ? <QueueList state={state} language={language} send={send} /> : null}
        </>
      ) : null}
      {HANDLES.map(({ direction, className: handleClass }) => (
        <div
          key={direction}
          className={`tuvimo-floating-audio__handle ${handleClass}`}
          data-resize-handle={direction}
          onMouseDown={(event) => {
            if (event.button !== 0) return;
            event.preventDefault();
            event.stopPropagation();
            self.startResizeDragging(direction).catch(() => undefined);
          }}
        />
      ))}
    </div>
  );
}

export default FloatingAudioWindow;
