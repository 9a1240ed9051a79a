// The attachment panel of the mobile composer: the device's recent photos and videos (through the
// Android shell's media bridge when present, else the files picked in the page), a live camera
// tile, the sources row, the gallery search, and the editors opened on an item.
import { Icon } from '../../shell/kit/Icon';
import { Suspense, lazy, useEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { countText, formatNumber, useTranslation, type CountedKeys } from '../../shell/i18n';
import { getDraft, loadDraftAttachments, recentAttachmentsKey, subscribeDraft } from '../composer/drafts';
import {
  MEDIA_LONG_TIMEOUT_MS,
  deviceReferenceFile,
  hasMediaBridge,
  isAbort,
  mediaRequest,
  readDeviceFile,
  readDeviceItem,
  videoEditingLevel,
  type DeviceMediaItem,
} from './mediaBridge';
import { GallerySearch, useGalleryFilter, type DeviceFolder } from './GallerySearch';
import { isFiltered, matchesGalleryFilter, type GalleryFilter, type GalleryItemFacts } from './gallerySearch';
import './attachmentPanel.css';

export const MAX_FILES_AT_ONCE = 10;
const PICK_LIMIT = { One: 'messages.attachPanel.pickLimitOne', Few: 'messages.attachPanel.pickLimitFew', Many: 'messages.attachPanel.pickLimitMany' } as const;
const FILE_LIMIT = { One: 'messages.attachPanel.fileLimitOne', Few: 'messages.attachPanel.fileLimitFew', Many: 'messages.attachPanel.fileLimitMany' } as const;

// The editors load when first opened.
const VideoEditor = lazy(() => import('../videoEditor/VideoEditor').then((m) => ({ default: m.VideoEditor })));
const PhotoEditor = lazy(() => import('../photoEditor/PhotoEditor').then((m) => ({ default: m.PhotoEditor })));

export interface PanelItem {
  key: string;
  name: string;
  preview: string | null;
  video: boolean;
  media?: DeviceMediaItem;
  file?: File;
}

export interface AttachmentPanelProps {
  onAttach(files: File[]): void;
  onRemove(index: number): void;
  /** Puts an edited file in place of the one at `index`; without it the edit is removed and attached. */
  onReplace?(index: number, file: File): void;
  files: readonly File[];
  onPreparingChange?(count: number): void;
  active: boolean;
  onCreatePoll?(): void;
  /** The panel is low: the search fields fold away. */
  compact?: boolean;
}

export const pageFileKey = (file: File) => `file:${file.name}:${file.size}:${file.lastModified}`;
const isVisual = (type: string) => type.startsWith('image/') || type.startsWith('video/');

/** The size with at most one decimal, the video's length and the dimensions, joined by " · ". */
export function tileDetail(item: { size?: number; duration?: number; width?: number; height?: number; video: boolean }, locale: string): string {
  const parts: string[] = [];
  if (typeof item.size === 'number' && item.size >= 0) {
    const units = ['B', 'KB', 'MB', 'GB'];
    let value = item.size;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    parts.push(`${new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(value)} ${units[unit]}`);
  }
  if (item.video && typeof item.duration === 'number' && item.duration >= 0) {
    const s = Math.floor(item.duration / 1000);
    parts.push(`${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`);
  }
  if (item.width && item.height) parts.push(`${item.width}×${item.height}`);
  return parts.join(' · ');
}

function facts(item: PanelItem): GalleryItemFacts {
  const m = item.media;
  if (m) return { name: m.name, mime: m.mime, video: item.video, size: m.size, time: m.addedAt || undefined, duration: m.duration, width: m.width, height: m.height, folderId: m.folderId, folderName: m.folderName, folderPath: m.folderPath };
  const f = item.file!;
  return { name: f.name, mime: f.type, video: item.video, size: f.size, time: f.lastModified };
}

function fileItem(file: File): PanelItem {
  return { key: pageFileKey(file), name: file.name, preview: file.type.startsWith('image/') ? URL.createObjectURL(file) : null, video: file.type.startsWith('video/'), file };
}

function deviceItem(media: DeviceMediaItem): PanelItem {
  return { key: media.uri, name: media.name, preview: media.thumbnail ?? null, video: media.mime.startsWith('video/'), media };
}

export function AttachmentPanel(props: AttachmentPanelProps) {
  const text = useDictionaryText();
  const { t: dictionary, language, format } = useTranslation();
  const words = dictionary.messages.attachPanel;
  const limitText = (keys: CountedKeys) => countText(MAX_FILES_AT_ONCE, language, keys, text);
  const bridge = useMemo(() => hasMediaBridge(), []);
  const [items, setItems] = useState<PanelItem[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [access, setAccess] = useState<'granted' | 'limited' | 'denied' | null>(null);
  const [hasMore, setHasMore] = useState(false);
  const [loading, setLoading] = useState(false);
  const [reading, setReading] = useState<ReadonlySet<string>>(new Set());
  const [showRecent, setShowRecent] = useState(false);
  const [picking, setPicking] = useState(false);
  const [editing, setEditing] = useState<{ item: PanelItem; file: File } | null>(null);
  const [folders, setFolders] = useState<DeviceFolder[]>([]);
  const search = useGalleryFilter();
  const attachedKeys = useRef(new Map<string, File>());
  const readers = useRef(new Map<string, AbortController>());
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const gallery = useRef<AbortController | null>(null);
  const scroller = useRef<HTMLDivElement | null>(null);
  const sentinel = useRef<HTMLDivElement | null>(null);
  const galleryInput = useRef<HTMLInputElement | null>(null);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const cameraInput = useRef<HTMLInputElement | null>(null);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => props.onPreparingChange?.(reading.size), [reading.size]);
  useEffect(
    () => () => {
      for (const r of readers.current.values()) r.abort();
      gallery.current?.abort();
    },
    [],
  );

  // The recently sent attachments, read from their draft store once shown.
  const recentKey = recentAttachmentsKey();
  const [recent, setRecent] = useState<File[]>(() => getDraft(recentKey).files);
  useEffect(() => {
    if (!showRecent) return;
    void loadDraftAttachments(recentKey).catch(() => {});
    setRecent(getDraft(recentKey).files);
    return subscribeDraft(recentKey, () => setRecent(getDraft(recentKey).files));
  }, [showRecent, recentKey]);

  /** The composer index of an item we attached, or -1. */
  const attachedIndex = (key: string) => {
    const file = attachedKeys.current.get(key);
    return file ? props.files.indexOf(file) : -1;
  };

  // Gallery pages through the bridge: from 0 on activation and on each filter change.
  const loadGallery = (offset: number, requestAccess = false, filter: GalleryFilter = search.filter) => {
    if (!bridge) return;
    if (offset === 0) gallery.current?.abort();
    const abort = new AbortController();
    gallery.current = abort;
    setLoading(true);
    mediaRequest<{ access?: unknown; items?: unknown; hasMore?: unknown }>('gallery', { offset, requestAccess, filter }, { signal: abort.signal, timeoutMs: requestAccess ? MEDIA_LONG_TIMEOUT_MS : undefined })
      .then((answer) => {
        if (abort.signal.aborted) return;
        const got = (Array.isArray(answer?.items) ? answer.items : []).map(readDeviceItem).filter((m): m is DeviceMediaItem => m !== null);
        setAccess(answer?.access === 'limited' || answer?.access === 'denied' ? answer.access : 'granted');
        setHasMore(answer?.hasMore === true);
        setItems((old) => {
          const base = offset === 0 ? old.filter((i) => !i.media || attachedKeys.current.has(i.key)) : old;
          const seen = new Set(base.map((i) => i.key));
          return [...base, ...got.filter((m) => !seen.has(m.uri)).map(deviceItem)];
        });
      })
      .catch((e: unknown) => {
        if (!isAbort(e) && !abort.signal.aborted) setError(text('app.couldNotOpenGalleryTry'));
      })
      .finally(() => {
        if (gallery.current === abort) setLoading(false);
      });
  };

  const started = useRef(false);
  useEffect(() => {
    if (!props.active || !bridge) return;
    if (!started.current) {
      started.current = true;
      mediaRequest<{ folders?: unknown }>('galleryFolders')
        .then((answer) => setFolders(readFolders(answer?.folders)))
        .catch(() => {});
    }
    loadGallery(0);
  }, [props.active, search.key]);

  // The next page when the sentinel comes within 120 px of the scroll end.
  useEffect(() => {
    const target = sentinel.current;
    if (!bridge || !hasMore || !target || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting) && !loading) loadGallery(items.filter((i) => i.media).length);
      },
      { root: scroller.current, rootMargin: '0px 0px 120px 0px' },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [hasMore, loading, items.length]);

  const attach = (key: string, file: File) => {
    attachedKeys.current.set(key, file);
    latest.current.onAttach([file]);
  };

  /** Files picked, dropped or pasted in the page: at most 10 at a time, each attached. */
  const addPicked = (picked: File[]) => {
    setError(null);
    if (picked.length === 0) return;
    let chosen = picked;
    if (picked.length > MAX_FILES_AT_ONCE) {
      chosen = picked.slice(0, MAX_FILES_AT_ONCE);
      setError(limitText(PICK_LIMIT));
    }
    const room = Math.max(0, MAX_FILES_AT_ONCE - props.files.length - reading.size);
    if (chosen.length > room) {
      chosen = chosen.slice(0, room);
      setError(limitText(FILE_LIMIT));
    }
    const added = chosen.map(fileItem);
    setItems((old) => [...added.filter((a) => !old.some((o) => o.key === a.key)), ...old]);
    for (const item of added) attachedKeys.current.set(item.key, item.file!);
    if (chosen.length > 0) latest.current.onAttach(chosen);
  };

  const setReadingKey = (key: string, on: boolean) =>
    setReading((old) => {
      const next = new Set(old);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });

  /** Reads a device item into a File, one read after another. */
  const readItem = (item: PanelItem, byReference = false): Promise<File> => {
    if (item.file) return Promise.resolve(item.file);
    const media = item.media!;
    if (byReference) return Promise.resolve(deviceReferenceFile(media));
    const abort = new AbortController();
    readers.current.set(item.key, abort);
    setReadingKey(item.key, true);
    const run = queue.current.then(() => (abort.signal.aborted ? Promise.reject(new DOMException('Aborted', 'AbortError')) : readDeviceFile(media, abort.signal)));
    queue.current = run.catch(() => {});
    return run.finally(() => {
      readers.current.delete(item.key);
      setReadingKey(item.key, false);
    });
  };

  const choose = (item: PanelItem) => {
    setError(null);
    const at = attachedIndex(item.key);
    if (at >= 0) {
      attachedKeys.current.delete(item.key);
      props.onRemove(at);
      return;
    }
    const reader = readers.current.get(item.key);
    if (reader) {
      reader.abort();
      return;
    }
    if (props.files.length + reading.size >= MAX_FILES_AT_ONCE) {
      setError(limitText(FILE_LIMIT));
      return;
    }
    readItem(item).then(
      (file) => attach(item.key, file),
      (e: unknown) => !isAbort(e) && setError(text('app.couldNotReadFileSelect')),
    );
  };

  const edit = (item: PanelItem) => {
    setError(null);
    const byReference = item.video && !!item.media && videoEditingLevel() >= 3;
    readItem(item, byReference).then(
      (file) => setEditing({ item, file }),
      (e: unknown) => !isAbort(e) && setError(text('app.couldNotReadFileSelect')),
    );
  };

  const saveEdit = (result: File) => {
    const target = editing;
    setEditing(null);
    if (!target) return;
    const at = attachedIndex(target.item.key);
    const replaced = fileItem(result);
    setItems((old) => old.map((i) => (i.key === target.item.key ? replaced : i)));
    attachedKeys.current.delete(target.item.key);
    attachedKeys.current.set(replaced.key, result);
    if (at >= 0 && props.onReplace) props.onReplace(at, result);
    else {
      if (at >= 0) props.onRemove(at);
      props.onAttach([result]);
    }
  };

  const takePicture = () => {
    setError(null);
    if (!bridge) {
      cameraInput.current?.click();
      return;
    }
    if (props.files.length + reading.size >= MAX_FILES_AT_ONCE) {
      setError(limitText(FILE_LIMIT));
      return;
    }
    mediaRequest('camera', {}, { timeoutMs: MEDIA_LONG_TIMEOUT_MS })
      .then((raw) => {
        const media = readDeviceItem(raw);
        if (!media) throw new Error('camera');
        const item = deviceItem(media);
        setItems((old) => [item, ...old.filter((i) => i.key !== item.key)]);
        return readItem(item).then((file) => attach(item.key, file));
      })
      .catch((e: unknown) => !isAbort(e) && setError(text('app.couldNotOpenCameraCheck')));
  };

  const openPicker = (input: HTMLInputElement | null) => {
    setError(null);
    setPicking(true);
    input?.click();
    // The picker gives no word when dismissed; the page taking the focus back ends it.
    const back = () => {
      setPicking(false);
      window.removeEventListener('focus', back);
    };
    window.addEventListener('focus', back);
  };
  const picked = (input: HTMLInputElement) => {
    const files = Array.from(input.files ?? []);
    input.value = '';
    setPicking(false);
    addPicked(files);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    const files = Array.from(event.dataTransfer?.files ?? []);
    if (files.length === 0) return;
    event.preventDefault();
    event.stopPropagation();
    addPicked(files);
  };
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const files = Array.from(event.clipboardData?.files ?? []);
    if (files.length === 0) return;
    event.preventDefault();
    addPicked(files);
  };

  const filtered = isFiltered(search.filter) || !!search.filter.mediaType;
  const visible = items.filter((i) => matchesGalleryFilter(facts(i), search.filter));
  const cameraLive = props.active && !picking && reading.size === 0 && !editing && !showRecent;
  const order = (key: string) => {
    const at = attachedIndex(key);
    return at >= 0 ? at + 1 : 0;
  };

  return (
    <div className="attachment-panel" onDragOver={(e) => e.preventDefault()} onDrop={onDrop} onPaste={onPaste}>
      <div className="attachment-panel__sources" role="group" aria-label={words.sources}>
        <button type="button" onClick={() => (showRecent ? setShowRecent(false) : openPicker(galleryInput.current))}>
          {text('app.gallery')}
        </button>
        <button type="button" onClick={() => openPicker(fileInput.current)}>
          {words.file}
        </button>
        <button type="button" aria-pressed={showRecent} onClick={() => setShowRecent((r) => !r)}>
          {words.recent}
        </button>
        {props.onCreatePoll && (
          <button type="button" onClick={props.onCreatePoll}>
            {dictionary.messages.poll.poll}
          </button>
        )}
        {reading.size > 0 && (
          <span className="attachment-panel__preparing" role="status">
            {format(words.preparing, { n: formatNumber(reading.size, language) })}
          </span>
        )}
        <input ref={galleryInput} type="file" accept="image/*,video/*" multiple hidden onChange={(e) => picked(e.currentTarget)} />
        <input ref={fileInput} type="file" multiple hidden onChange={(e) => picked(e.currentTarget)} />
        <input ref={cameraInput} type="file" accept="image/*" capture="environment" hidden onChange={(e) => picked(e.currentTarget)} />
      </div>
      {!showRecent && <GallerySearch search={search} folders={folders} compact={!!props.compact} />}
      <div ref={scroller} className="attachment-panel__scroll">
        {showRecent ? (
          recent.length === 0 ? (
            <p className="attachment-panel__empty">{words.recentEmpty}</p>
          ) : (
            <div className="attachment-panel__grid">
              {recent.map((file, i) => (
                <button key={`${i}:${file.name}`} type="button" className="attachment-panel__tile" onClick={() => addPicked([file])}>
                  <span className="attachment-panel__name">{file.name}</span>
                </button>
              ))}
            </div>
          )
        ) : (
          <>
            {bridge && (access === 'denied' || access === 'limited') && (
              <button type="button" className="attachment-panel__access" onClick={() => loadGallery(0, true)}>
                {access === 'limited' ? words.allowMore : words.showDevice}
              </button>
            )}
            <div className="attachment-panel__grid">
              <CameraTile live={cameraLive} label={text('app.camera')} onPress={takePicture} onError={() => setError(text('app.couldNotOpenCameraCheck'))} />
              {visible.map((item) => {
                const n = order(item.key);
                const mime = item.media?.mime ?? item.file?.type ?? '';
                const editable = isVisual(mime);
                return (
                  <div key={item.key} className={`attachment-panel__tile${n ? ' is-selected' : ''}${reading.has(item.key) ? ' is-reading' : ''}`} data-key={item.key}>
                    <button type="button" className="attachment-panel__pick" aria-pressed={n > 0} aria-label={item.name} onClick={() => choose(item)}>
                      {item.preview ? <img src={item.preview} alt="" draggable={false} /> : <span className="attachment-panel__icon">{item.video ? '🎞' : '📄'}</span>}
                      {item.video && <span className="attachment-panel__play">▶</span>}
                      {n > 0 && <span className="attachment-panel__order">{n}</span>}
                      <span className="attachment-panel__detail">{tileDetail({ ...facts(item), video: item.video }, language)}</span>
                    </button>
                    {editable && (
                      <button type="button" className="attachment-panel__edit" aria-label={format(words.editItem, { name: item.name })} onClick={() => edit(item)}>
                        <Icon name="edit" size={14} color="currentColor" />
                      </button>
                    )}
                  </div>
                );
              })}
            </div>
            {!bridge && items.length === 0 && !filtered && <p className="attachment-panel__empty">{text('app.choosePhotosTakeNewPicture')}</p>}
            {filtered && visible.length === 0 && !loading && <p className="attachment-panel__empty">{words.noResults}</p>}
            {loading && <p className="attachment-panel__empty">{text('app.loadingPhotos')}</p>}
            <div ref={sentinel} className="attachment-panel__sentinel" />
          </>
        )}
      </div>
      {error && (
        <p className="attachment-panel__error" role="alert">
          {error}
        </p>
      )}
      {editing && (
        <Suspense fallback={null}>
          {editing.item.video ? (
            <VideoEditor file={editing.file} durationHint={editing.item.media?.duration ? editing.item.media.duration / 1000 : undefined} onSave={saveEdit} onClose={() => setEditing(null)} />
          ) : (
            <PhotoEditor file={editing.file} onSave={saveEdit} onClose={() => setEditing(null)} />
          )}
        </Suspense>
      )}
    </div>
  );
}

function readFolders(raw: unknown): DeviceFolder[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((f): DeviceFolder[] => {
    if (!f || typeof f !== 'object') return [];
    const r = f as Record<string, unknown>;
    const id = typeof r.id === 'string' ? r.id : typeof r.id === 'number' ? String(r.id) : '';
    if (!id) return [];
    return [{ id, name: typeof r.name === 'string' ? r.name : '', path: typeof r.path === 'string' ? r.path : '', count: typeof r.count === 'number' ? r.count : undefined }];
  });
}

/** The back camera's live picture while nothing else is in the way; a press takes a picture. */
function CameraTile({ live, label, onPress, onError }: { live: boolean; label: string; onPress(): void; onError(): void }) {
  const video = useRef<HTMLVideoElement | null>(null);
  const [visible, setVisible] = useState(() => typeof document === 'undefined' || document.visibilityState !== 'hidden');
  // A camera that failed once is not asked again while the panel lives, nor reported twice.
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const follow = () => setVisible(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', follow);
    return () => document.removeEventListener('visibilitychange', follow);
  }, []);
  useEffect(() => {
    if (!live || !visible || failed || !navigator.mediaDevices?.getUserMedia) return;
    let stream: MediaStream | null = null;
    let gone = false;
    const timer = setTimeout(() => {
      navigator.mediaDevices
        .getUserMedia({ video: { facingMode: 'environment', width: { ideal: 320 }, height: { ideal: 320 }, frameRate: { ideal: 12, max: 15 } }, audio: false })
        .then((s) => {
          if (gone) return s.getTracks().forEach((t) => t.stop());
          stream = s;
          if (video.current) {
            video.current.srcObject = s;
            void video.current.play().catch(() => {});
          }
        })
        .catch(() => {
          if (gone) return;
          setFailed(true);
          onError();
        });
    }, 180);
    return () => {
      gone = true;
      clearTimeout(timer);
      stream?.getTracks().forEach((t) => t.stop());
      if (video.current) video.current.srcObject = null;
    };
  }, [live, visible, failed]);
  return (
    <button type="button" className="attachment-panel__tile attachment-panel__camera" aria-label={label} onClick={onPress}>
      <video ref={video} muted playsInline />
      <span className="attachment-panel__camera-label">📷</span>
    </button>
  );
}
