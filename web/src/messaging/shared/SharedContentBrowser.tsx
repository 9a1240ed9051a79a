// Beside a conversation: its photos, videos, files, audio, links, voice and video messages, pins
// and messages (and the members when the caller has them) as tabs, loaded page by page, photos and
// videos opening in the viewers, anything else handed back to the caller to open.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { api } from '../../shell/api/api';
import { ApiError } from '../../shell/api/requestCore';
import { formatDate, useTranslation } from '../../shell/i18n';
import { EmptyState } from '../emptyState/EmptyState';
import { getMessagePins, type Pin } from '../extras/api';
import { getFileUrl } from '../media/fileAddress';
import type { GalleryImage, GalleryVideo } from '../media/gallery';
import { attachmentImageCache } from '../media/imageCaches';
import { ImageViewerModal } from '../media/ImageViewerModal';
import { VideoViewer } from '../media/Video';
import { readMessageList, type FileRecord, type MessageRecord } from '../records';
import {
  QUERY_DELAY_MS,
  appendPage,
  emptyPage,
  filterPins,
  imagesToWarm,
  loadSharedPage,
  pageItems,
  pinLabel,
  postersToWarm,
  sharedEntryKey,
  sharedErrorText,
  sharedPageCache,
  sharedQuery,
  sharedTabs,
  tabLabel,
  warmEach,
  type SharedCategory,
  type SharedFetch,
  type SharedItem,
  type SharedKind,
  type SharedPage,
  type SharedTab,
} from './sharedContent';
import './sharedContent.css';

export interface SharedMember {
  id: number;
  username?: string | null;
  display_name?: string | null;
}

export interface SharedContentBrowserProps {
  kind: SharedKind;
  id: number | null;
  onOpen(messageId: number): void;
  members?: SharedMember[];
  membersLabel?: string;
  /** Drawn in the members tab instead of the plain rows (a profile panel's own member list). */
  memberContent?: ReactNode;
  defaultTab?: SharedTab;
  searchQuery?: string;
  /** Drawn inside a profile card: the tab survives conversation changes. */
  profileFrame?: boolean;
  showMessages?: boolean;
  messageContent?: ReactNode;
  messageLabel?: string;
  /** The server reads (the api client unless a test hands its own). */
  fetchPage?: SharedFetch;
  readPins?: typeof getMessagePins;
}

const defaultFetch: SharedFetch = (kind, id, category, cursor, query) => api.getSharedContent(kind, id, category, cursor, query || null);
const statusOf = (error: unknown) => (error instanceof ApiError ? error.status : undefined);
const TILE_TABS = new Set<SharedTab>(['photos', 'videos', 'files']);
const SENTINEL_MARGIN = 120;
const DRAG_START = 5;

const fileAddress = (f: FileRecord) => attachmentImageCache().get(f.id) ?? getFileUrl(f);

const shownDate = (at: string | null, language: string) => (at ? formatDate(at, language, { day: 'numeric', month: 'short', year: 'numeric' }) : '');

/** The search text applied 250 ms after its last change. */
function useSettledQuery(text: string | undefined): string {
  const wanted = sharedQuery(text);
  const [settled, setSettled] = useState(wanted);
  useEffect(() => {
    if (wanted === settled) return;
    const timer = setTimeout(() => setSettled(wanted), QUERY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [wanted, settled]);
  return settled;
}

function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let node = el?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

/** A viewer's files: each once, spoilers left out except the one opened. */
const viewerFiles = (messages: MessageRecord[], category: 'photos' | 'videos', opened: number) =>
  pageItems(messages, category)
    .map((i) => i.file!)
    .filter((f, i, all) => all.findIndex((o) => o.id === f.id) === i && (!f.is_spoiler || f.id === opened));

type Viewer = { type: 'image'; items: GalleryImage[]; index: number } | { type: 'video'; items: GalleryVideo[]; index: number } | null;

export function SharedContentBrowser(props: SharedContentBrowserProps) {
  const { kind, id, onOpen, members, profileFrame = false, showMessages = true, messageContent } = props;
  const defaultTab = props.defaultTab ?? 'photos';
  const fetchPage = props.fetchPage ?? defaultFetch;
  const readPins = props.readPins ?? getMessagePins;
  const { t } = useTranslation();
  const tabs = useMemo(() => sharedTabs(!!members, showMessages), [members, showMessages]);
  const [tab, setTab] = useState<SharedTab>(tabs.includes(defaultTab) ? defaultTab : tabs[0]!);
  const query = useSettledQuery(props.searchQuery);
  const [page, setPage] = useState<SharedPage | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<{ status: number | undefined } | null>(null);
  const [pins, setPins] = useState<Pin[] | null>(null);
  const [viewer, setViewer] = useState<Viewer>(null);
  const [, setWarmed] = useState(0);
  const pageRef = useRef(page);
  pageRef.current = page;
  const loadSeq = useRef(0);
  const requested = useRef(new Set<string>());
  const failedCursor = useRef<string | null>(null);
  const conversation = `${kind}:${id ?? ''}`;
  const conversationRef = useRef(conversation);
  conversationRef.current = conversation;
  const sentinel = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLDivElement>(null);

  const custom = tab === 'messages' && messageContent !== undefined;
  const paged = tab !== 'pins' && tab !== 'members' && !custom;
  const entryKey = paged && id !== null ? sharedEntryKey(kind, id, tab, query) : null;
  const entryRef = useRef(entryKey);
  entryRef.current = entryKey;

  // A new conversation: back to the default tab (not in a profile card), nothing remembered.
  const lastConversation = useRef(conversation);
  useEffect(() => {
    if (lastConversation.current === conversation) return;
    lastConversation.current = conversation;
    if (!profileFrame) setTab(tabs.includes(defaultTab) ? defaultTab : tabs[0]!);
    requested.current.clear();
    setPins(null);
    setViewer(null);
  }, [conversation, profileFrame, defaultTab, tabs]);

  const warm = useCallback((messages: MessageRecord[]) => {
    const at = conversationRef.current;
    void warmEach(
      imagesToWarm(messages),
      (f) => attachmentImageCache().getOrFetch(f.id, getFileUrl(f)).then(() => setWarmed((n) => n + 1)),
      () => conversationRef.current !== at,
    );
  }, []);

  const load = useCallback(
    (cursor: string | null) => {
      if (!paged || !entryKey) return;
      const category = tab as SharedCategory;
      const record = `${entryKey}\n${cursor ?? ''}`;
      if (cursor === null) {
        for (const r of [...requested.current]) if (r.startsWith(`${entryKey}\n`)) requested.current.delete(r);
      } else if (requested.current.has(record)) return;
      requested.current.add(record);
      const seq = ++loadSeq.current;
      const key = entryKey;
      const conversationId = id!;
      setLoading(true);
      loadSharedPage(fetchPage, readMessageList, kind, conversationId, category, cursor, query).then(
        (reply) => {
          if (seq !== loadSeq.current || entryRef.current !== key) return;
          const before = cursor === null ? null : pageRef.current;
          const next: SharedPage = {
            messages: before ? appendPage(before.messages, reply.messages) : reply.messages,
            cursor: reply.cursor,
            more: reply.cursor !== null,
            savedAt: Date.now(),
          };
          sharedPageCache.set(key, next);
          setPage(next);
          setError(null);
          setLoading(false);
          failedCursor.current = null;
          warm(reply.messages);
          // The messages tab brings the photos along for later.
          if (category === 'messages' && cursor === null && !query) {
            const photosKey = sharedEntryKey(kind, conversationId, 'photos', '');
            if (!sharedPageCache.get(photosKey)) {
              loadSharedPage(fetchPage, readMessageList, kind, conversationId, 'photos', null, '')
                .then((r) => {
                  if (!sharedPageCache.get(photosKey)) sharedPageCache.set(photosKey, { messages: r.messages, cursor: r.cursor, more: r.cursor !== null, savedAt: Date.now() });
                })
                .catch(() => {});
            }
          }
        },
        (err: unknown) => {
          if (seq !== loadSeq.current || entryRef.current !== key) return;
          console.warn('[Shared] load failed', err);
          failedCursor.current = cursor;
          requested.current.delete(record);
          setError({ status: statusOf(err) });
          setLoading(false);
        },
      );
    },
    [paged, entryKey, tab, id, kind, query, fetchPage, warm],
  );

  // Each tab, search or conversation: the cached page at once, else the first page.
  useEffect(() => {
    if (!paged) return;
    setError(null);
    if (id === null) {
      loadSeq.current += 1;
      setPage(emptyPage());
      setLoading(false);
      return;
    }
    const cached = sharedPageCache.get(entryKey!);
    if (cached) {
      loadSeq.current += 1;
      setPage(cached);
      setLoading(false);
      warm(cached.messages);
      return;
    }
    setPage(null);
    load(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entryKey, paged, id]);

  // Pins: read again each time the tab is chosen.
  const [pinsError, setPinsError] = useState<{ status: number | undefined } | null>(null);
  const [pinsRound, setPinsRound] = useState(0);
  useEffect(() => {
    if (tab !== 'pins' || id === null) return;
    const at = conversation;
    setPinsError(null);
    readPins(kind, id).then(
      (list) => conversationRef.current === at && setPins(list.pins),
      (err: unknown) => {
        if (conversationRef.current !== at) return;
        console.warn('[Shared] pins failed', err);
        setPinsError({ status: statusOf(err) });
      },
    );
  }, [tab, conversation, pinsRound, kind, id, readPins]);

  const retry = () => {
    if (tab === 'pins') setPinsRound((n) => n + 1);
    else load(page && page.messages.length > 0 ? failedCursor.current : null);
  };

  // The next page only on a downward gesture while the sentinel is near.
  const canMore = paged && !!page?.more && !loading && !error;
  const canMoreRef = useRef(false);
  canMoreRef.current = canMore;
  useEffect(() => {
    const mark = sentinel.current;
    if (!mark) return;
    const area = scrollParent(mark);
    const near = () => {
      const bottom = area ? area.getBoundingClientRect().bottom : window.innerHeight;
      return mark.getBoundingClientRect().top <= bottom + SENTINEL_MARGIN;
    };
    const more = () => {
      if (canMoreRef.current && near() && pageRef.current?.cursor) load(pageRef.current.cursor);
    };
    let lastTop = area ? area.scrollTop : window.scrollY;
    let touchY: number | null = null;
    const onScroll = () => {
      const top = area ? area.scrollTop : window.scrollY;
      if (top > lastTop) more();
      lastTop = top;
    };
    const onWheel = (e: Event) => {
      if ((e as WheelEvent).deltaY > 0) more();
    };
    const onTouchStart = (e: Event) => {
      touchY = (e as TouchEvent).touches[0]?.clientY ?? null;
    };
    const onTouchMove = (e: Event) => {
      const y = (e as TouchEvent).touches[0]?.clientY;
      if (touchY !== null && y !== undefined && touchY - y > 2) {
        touchY = y;
        more();
      }
    };
    const target: HTMLElement | Window = area ?? window;
    target.addEventListener('scroll', onScroll, { passive: true });
    target.addEventListener('wheel', onWheel, { passive: true });
    target.addEventListener('touchstart', onTouchStart, { passive: true });
    target.addEventListener('touchmove', onTouchMove, { passive: true });
    return () => {
      target.removeEventListener('scroll', onScroll);
      target.removeEventListener('wheel', onWheel);
      target.removeEventListener('touchstart', onTouchStart);
      target.removeEventListener('touchmove', onTouchMove);
    };
  }, [load, tab]);

  // The tab strip: the wheel scrolls it sideways, the mouse drags it, the chosen tab stays in view.
  const drag = useRef<{ x: number; left: number; moved: boolean } | null>(null);
  const swallowClick = useRef(false);
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth) return;
      const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      el.scrollLeft += delta;
      e.preventDefault();
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);
  useEffect(() => {
    strip.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [tab]);

  const items: SharedItem[] = paged && page ? pageItems(page.messages, tab as SharedCategory) : [];

  const openItem = (item: SharedItem) => {
    const file = item.file;
    if (tab === 'photos' && file) {
      const photos = viewerFiles(page?.messages ?? [], 'photos', file.id);
      const list = photos.map((f, i): GalleryImage => ({ url: fileAddress(f), fileName: f.file_name, fileSize: f.file_size, attachment: f, albumIndex: i, albumCount: photos.length }));
      setViewer({ type: 'image', items: list, index: Math.max(0, photos.findIndex((f) => f.id === file.id)) });
    } else if (tab === 'videos' && file) {
      const videos = viewerFiles(page?.messages ?? [], 'videos', file.id);
      setViewer({ type: 'video', items: videos.map((f) => ({ file: f, url: getFileUrl(f) })), index: Math.max(0, videos.findIndex((f) => f.id === file.id)) });
    } else onOpen(item.id);
  };

  const shownPins = tab === 'pins' && pins ? filterPins(pins, query) : [];
  const customMembers = tab === 'members' && props.memberContent !== undefined;
  const memberRows = tab === 'members' && !customMembers ? (members ?? []) : [];
  const failure = tab === 'pins' ? pinsError : paged ? error : null;
  const empty =
    (paged && page !== null && items.length === 0 && !loading && !error) ||
    (tab === 'pins' && pins !== null && shownPins.length === 0 && !pinsError) ||
    (tab === 'members' && !customMembers && memberRows.length === 0);

  const label = (tab: SharedTab) =>
    tab === 'messages' && props.messageLabel ? props.messageLabel : tab === 'members' && props.membersLabel ? props.membersLabel : tabLabel(tab, t);

  return (
    <div className={`shared-content${profileFrame ? ' is-profile' : ''}`} data-tab={tab}>
      <div
        ref={strip}
        className="shared-content__tabs"
        role="tablist"
        aria-label={t.messages.shared.title}
        onMouseDown={(e) => {
          if (e.button === 0) drag.current = { x: e.clientX, left: strip.current?.scrollLeft ?? 0, moved: false };
        }}
        onMouseMove={(e) => {
          const d = drag.current;
          if (!d || !strip.current) return;
          if (!d.moved && Math.abs(e.clientX - d.x) > DRAG_START) d.moved = true;
          if (d.moved) strip.current.scrollLeft = d.left - (e.clientX - d.x);
        }}
        onMouseUp={() => {
          swallowClick.current = !!drag.current?.moved;
          drag.current = null;
        }}
        onMouseLeave={() => (drag.current = null)}
        onClickCapture={(e) => {
          if (swallowClick.current) {
            swallowClick.current = false;
            e.stopPropagation();
            e.preventDefault();
          }
        }}
      >
        {tabs.map((each) => (
          <button key={each} type="button" role="tab" className="shared-content__tab" data-tab={each} aria-selected={each === tab} onClick={() => setTab(each)}>
            {label(each)}
          </button>
        ))}
      </div>
      <div className="shared-content__body" role="tabpanel" aria-busy={loading}>
        {custom && messageContent}
        {customMembers && props.memberContent}
        {failure && (
          <div className="shared-content__error" role="alert">
            <span>{sharedErrorText(failure.status, t)}</span>
            <button type="button" onClick={retry}>
              {t.messages.shared.retry}
            </button>
          </div>
        )}
        {empty && !failure && <EmptyState kind={query && tab !== 'members' ? 'search' : tab === 'members' ? 'messages' : tab} compact />}
        {paged && TILE_TABS.has(tab) && items.length > 0 && (
          <ul className={`shared-content__grid is-${tab}`}>
            {items.map((item) => (
              <li key={`${item.id}:${item.key}`}>
                <Tile item={item} tab={tab} onOpen={() => openItem(item)} />
              </li>
            ))}
          </ul>
        )}
        {paged && !TILE_TABS.has(tab) && items.length > 0 && (
          <ul className="shared-content__rows">
            {items.map((item) => (
              <li key={`${item.id}:${item.key}`}>
                <Row label={item.label} at={item.created_at} onOpen={() => openItem(item)} />
              </li>
            ))}
          </ul>
        )}
        {tab === 'pins' && shownPins.length > 0 && (
          <ul className="shared-content__rows">
            {shownPins.map((pin) => (
              <li key={`${pin.scope}:${pin.id}`}>
                <Row label={pinLabel(pin, t)} at={pin.created_at} onOpen={() => onOpen(pin.id)} />
              </li>
            ))}
          </ul>
        )}
        {memberRows.length > 0 && (
          <ul className="shared-content__rows">
            {memberRows.map((m) => (
              <li key={m.id} className="shared-content__member">
                {m.display_name || m.username || `#${m.id}`}
              </li>
            ))}
          </ul>
        )}
        {loading && <div className="shared-content__loading" aria-hidden="true" />}
        <div ref={sentinel} className="shared-content__sentinel" data-more={canMore ? 'true' : 'false'} />
        {paged && tab !== 'videos' && page && <PosterWarmers files={postersToWarm(page.messages)} />}
      </div>
      {viewer?.type === 'image' && <ImageViewerModal items={viewer.items} startIndex={viewer.index} chatGallery onClose={() => setViewer(null)} />}
      {viewer?.type === 'video' && <VideoViewer items={viewer.items} startIndex={viewer.index} onClose={() => setViewer(null)} />}
    </div>
  );
}

function Row({ label, at, onOpen }: { label: string; at: string | null; onOpen(): void }) {
  const { t, language } = useTranslation();
  return (
    <button type="button" className="shared-content__row" onClick={onOpen}>
      <span className="shared-content__row-label">{label || t.messages.pin.attachment}</span>
      <time className="shared-content__row-date" dateTime={at ?? undefined}>
        {shownDate(at, language)}
      </time>
    </button>
  );
}

function Tile({ item, tab, onOpen }: { item: SharedItem; tab: SharedTab; onOpen(): void }) {
  const file = item.file!;
  const spoiler = file.is_spoiler;
  const [src, setSrc] = useState<string | null>(() => (tab === 'photos' ? attachmentImageCache().get(file.id) : null));
  useEffect(() => {
    if (tab !== 'photos' || spoiler || src) return;
    let live = true;
    attachmentImageCache()
      .getOrFetch(file.id, getFileUrl(file))
      .then((url) => live && setSrc(url))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [file, tab, spoiler, src]);
  return (
    <button type="button" className={`shared-content__tile is-${tab}${spoiler ? ' is-spoiler' : ''}`} data-file-id={file.id} title={file.file_name} onClick={onOpen}>
      {spoiler ? (
        <span className="shared-content__icon" aria-hidden="true">
          👁
        </span>
      ) : tab === 'photos' ? (
        src ? (
          <img src={src} alt={file.file_name} draggable={false} />
        ) : (
          <span className="shared-content__icon" aria-hidden="true">
            📷
          </span>
        )
      ) : tab === 'videos' ? (
        <>
          <video src={getFileUrl(file)} preload="metadata" muted playsInline />
          <span className="shared-content__play" aria-hidden="true">
            ▶
          </span>
        </>
      ) : (
        <>
          <span className="shared-content__icon" aria-hidden="true">
            📎
          </span>
          <span className="shared-content__name">{file.file_name}</span>
        </>
      )}
    </button>
  );
}

/** Hidden videos that fetch their first frames, so the videos tab opens with its posters. */
function PosterWarmers({ files }: { files: FileRecord[] }) {
  if (files.length === 0) return null;
  return (
    <div className="shared-content__warmers" hidden>
      {files.map((f) => (
        <video key={f.id} src={getFileUrl(f)} preload="metadata" muted />
      ))}
    </div>
  );
}
