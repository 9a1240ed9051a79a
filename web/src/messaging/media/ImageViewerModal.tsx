// The full-screen image viewer: one image or a chat gallery, opening from the pressed thumbnail and
// closing back into it, zoom by wheel, buttons, double click and pinch, panning once zoomed,
// stepping by keys, buttons, the backdrop's halves, the dots and a horizontal swipe, and the
// download button. In the Android app a tap shows or hides the controls, a double tap zooms and a
// vertical swipe closes.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { isAndroidShell } from '../../shell/bridge/platform';
import { useTranslation } from '../../shell/i18n/useTranslation';
import { prefersReducedMotion } from '../list/motion';
import { downloadLabel, downloadMode, useFileDownload, videoDownloadKey } from './downloads';
import { attachmentSize, galleryCounter } from './mediaLayout';
import { bindViewerKeys, type GalleryImage } from './gallery';
import { DOUBLE_TAP_VIEWER_PX, useTapGestures } from './tapGestures';
import { usePanZoom, viewTransform, type Wheel } from './usePanZoom';
import { IMAGE_BUTTON_STEP, IMAGE_WHEEL_STEP, IMAGE_ZOOM, galleryFollow, gallerySwipeStep, imageSwipeCloses, imageSwipeDownLook } from './viewerGestures';
import { onScreen, thumbnailOnScreen, useViewerTransition, type Rect } from './viewerTransition';

export const ZOOM_MIN = IMAGE_ZOOM.min;
export const ZOOM_MAX = IMAGE_ZOOM.max;
const SLIDE_MS = 220;

const imageWheel: Wheel = { perFrame: true, scale: (scale, deltaY) => (deltaY < 0 ? scale * IMAGE_WHEEL_STEP : scale / IMAGE_WHEEL_STEP) };
const imageLimits = () => IMAGE_ZOOM;

export interface ImageViewerProps {
  items: GalleryImage[];
  startIndex: number;
  /** A chat gallery shows "В чате: n из m". */
  chatGallery?: boolean;
  onClose(): void;
  /** Downloads the shown attachment; the button then reads that file's state in the download table. */
  onDownload?(item: GalleryImage): void;
  hideDownload?: boolean;
  /** The thumbnail pressed to open the viewer. */
  origin?: Rect | null;
  /** A GIF kept as a video: shown looping and muted, labelled "GIF", with no flight from the thumbnail. */
  animatedVideo?: boolean;
  /** Where the picture comes from: the file name links there. */
  sourceUrl?: string;
}

export function ImageViewerModal(props: ImageViewerProps) {
  const { items, onClose, animatedVideo = false } = props;
  const origin = animatedVideo ? null : props.origin;
  const first = Math.min(Math.max(0, props.startIndex), Math.max(0, items.length - 1));
  const [index, setIndex] = useState(first);
  const [failed, setFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [follow, setFollow] = useState(0);
  const [slide, setSlide] = useState<{ from: -1 | 1; at: number } | null>(null);
  // A vertical drag of the image (Android), and its slide out once it closes.
  const [drop, setDrop] = useState<{ y: number; ms: number; out?: boolean } | null>(null);
  const [chrome, setChrome] = useState(true);
  const stage = useRef<HTMLDivElement>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const leaving = useRef<ReturnType<typeof setTimeout> | null>(null);
  const android = isAndroidShell();
  const item = items[index];
  const several = items.length > 1;
  const { t, language } = useTranslation();
  const download = useFileDownload(item?.attachment ? videoDownloadKey(item.attachment.id, item.attachment.file_name) : '');
  const downloadAs = downloadMode(download.stored, download.openFailed);

  const closeTarget = () => {
    const id = item?.attachment?.id;
    const live = id !== undefined ? thumbnailOnScreen(`[data-image-file="${id}"]`) : null;
    if (live) return live;
    return index === first && origin && onScreen(origin, window.innerWidth, window.innerHeight) ? origin : null;
  };
  const transition = useViewerTransition({ origin, stage, backdrop, ready: loaded || failed, closeTarget });
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const { close: animateClose } = transition;
  const requestClose = useCallback(() => animateClose(() => closeRef.current()), [animateClose]);
  useEffect(() => () => void (leaving.current && clearTimeout(leaving.current)), []);

  const go = useCallback(
    (step: number) => {
      if (!several) return;
      setIndex((i) => (i + step + items.length) % items.length);
      setSlide({ from: step > 0 ? 1 : -1, at: performance.now() });
    },
    [several, items.length],
  );
  const swipe = useMemo(
    () => ({
      after: 10,
      move: (dx: number, dy: number, axis: 'x' | 'y') => {
        if (axis === 'x') setFollow(galleryFollow(dx, several));
        else if (android) setDrop({ y: dy, ms: 0 });
      },
      end: (dx: number, dy: number, ms: number, axis: 'x' | 'y') => {
        setFollow(0);
        if (axis === 'x') {
          const step = several ? gallerySwipeStep(dx, ms) : 0;
          if (step) go(step);
          return;
        }
        if (!android) return;
        const still = prefersReducedMotion();
        if (!imageSwipeCloses(dy)) return setDrop({ y: 0, ms: still ? 0 : SLIDE_MS });
        if (still) return closeRef.current();
        setDrop({ y: (dy < 0 ? -1 : 1) * window.innerHeight, ms: SLIDE_MS, out: true });
        leaving.current ??= setTimeout(() => closeRef.current(), SLIDE_MS);
      },
    }),
    [go, several, android],
  );
  const taps = useTapGestures(android, DOUBLE_TAP_VIEWER_PX, {
    single: () => setChrome((shown) => !shown),
    double: (at) => zoom.toggleAt({ clientX: at.x, clientY: at.y }),
  });
  const zoom = usePanZoom({ limits: imageLimits, wheel: imageWheel, swipe, taps });
  const { reset } = zoom;
  useEffect(() => reset(), [index, reset]);
  useEffect(() => {
    if (!slide) return;
    const timer = setTimeout(() => setSlide(null), SLIDE_MS);
    return () => clearTimeout(timer);
  }, [slide]);

  useEffect(() => {
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const unbind = bindViewerKeys((e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        requestClose();
      } else if (e.key === 'ArrowLeft') go(-1);
      else if (e.key === 'ArrowRight') go(1);
      else if (e.key === 'Tab') setChrome(true);
    }, requestClose);
    return () => {
      document.body.style.overflow = overflow;
      unbind();
    };
  }, [go, requestClose]);

  // The two neighbours load ahead.
  useEffect(() => {
    if (!several) return;
    for (const step of [-1, 1]) {
      const n = items[(index + step + items.length) % items.length];
      if (n) new Image().src = n.url;
    }
  }, [index, items, several]);

  useEffect(() => setFailed(false), [index]);

  if (!item) return null;
  const scale = zoom.view.scale;
  const look = drop && !drop.out ? imageSwipeDownLook(drop.y, window.innerHeight) : null;
  const controls = `${chrome ? '' : ' is-hidden'}`;
  const eased = drop?.ms ? `opacity ${drop.ms}ms ease` : undefined;
  const controlsStyle = look ? { opacity: look.controls, transition: eased } : undefined;
  // What the picture element takes, as an image or as a looping GIF video.
  const picture = {
    className: `image-viewer__image${zoom.moving || follow ? ' is-moving' : ''}${slide ? ` is-sliding-from-${slide.from > 0 ? 'next' : 'prev'}` : ''}`,
    src: item.url,
    'data-scale': scale,
    style: { transform: `translateX(${follow}px) ${viewTransform(zoom.view)}`, cursor: scale > 1 ? 'grab' : undefined },
    onDoubleClick: (e: { clientX: number; clientY: number }) => zoom.toggleAt(e),
  };
  return createPortal(
    <div
      className="image-viewer"
      role="dialog"
      aria-modal="true"
      aria-label={item.fileName}
      data-phase={transition.phase}
      data-chrome={chrome ? 'shown' : 'hidden'}
      style={drop?.out ? { opacity: 0, transition: eased } : undefined}
      {...zoom.bind}
    >
      <div
        ref={backdrop}
        className="image-viewer__backdrop"
        style={look ? { opacity: look.backdrop, transition: eased } : undefined}
        onClick={(e) => {
          if (!several) return requestClose();
          go(e.clientX < window.innerWidth / 2 ? -1 : 1);
        }}
      />
      <header className={`image-viewer__header${controls}`} style={controlsStyle}>
        <div className="image-viewer__title">
          {props.sourceUrl && /^https?:\/\//i.test(props.sourceUrl) ? (
            <a className="image-viewer__name" href={props.sourceUrl} target="_blank" rel="noopener noreferrer">
              {item.fileName}
            </a>
          ) : (
            <span className="image-viewer__name">{item.fileName}</span>
          )}
          {animatedVideo ? <span className="image-viewer__gif">GIF</span> : null}
          {item.fileSize > 0 ? <span className="image-viewer__size">{attachmentSize(item.fileSize)}</span> : null}
          {props.chatGallery && several ? <span className="image-viewer__counter">{galleryCounter(index + 1, items.length, t.media.galleryCounter, language)}</span> : null}
        </div>
        {!props.hideDownload && props.onDownload ? (
          <>
            {download.failed ? (
              <span className="image-viewer__download-failed" role="alert">
                {t.media.downloadFailed}
              </span>
            ) : null}
            <button
              type="button"
              className="image-viewer__download"
              data-mode={downloadAs}
              disabled={download.busy || downloadAs === 'saved'}
              onClick={() => props.onDownload?.(item)}
            >
              {downloadLabel(t, downloadAs, download.busy)}
            </button>
          </>
        ) : null}
        <button type="button" className="image-viewer__close" aria-label={t.common.close} onClick={requestClose}>
          ✕
        </button>
      </header>
      <div
        ref={stage}
        className="image-viewer__stage"
        style={drop ? { transform: `translateY(${drop.y}px)`, transition: drop.ms ? `transform ${drop.ms}ms ease` : undefined } : undefined}
      >
        {failed ? (
          <p className="image-viewer__error">{t.media.imageLoadFailed}</p>
        ) : (
          animatedVideo ? (
            <video
              key={index}
              {...picture}
              className={`${picture.className} image-viewer__video`}
              aria-label={item.fileName}
              loop
              muted
              autoPlay
              playsInline
              onLoadedData={() => setLoaded(true)}
              onError={() => setFailed(true)}
            />
          ) : (
            <img key={index} {...picture} alt={item.fileName} draggable={false} onLoad={() => setLoaded(true)} onError={() => setFailed(true)} />
          )
        )}
      </div>
      {several ? (
        <>
          <button type="button" className={`image-viewer__nav image-viewer__nav--prev${controls}`} style={controlsStyle} aria-label={t.media.previousItem} onClick={() => go(-1)}>
            ‹
          </button>
          <button type="button" className={`image-viewer__nav image-viewer__nav--next${controls}`} style={controlsStyle} aria-label={t.media.nextItem} onClick={() => go(1)}>
            ›
          </button>
        </>
      ) : null}
      <footer className={`image-viewer__toolbar${controls}`} style={controlsStyle}>
        <button type="button" className="image-viewer__zoom-out" onClick={() => zoom.setScale(scale - IMAGE_BUTTON_STEP)}>
          −
        </button>
        <button type="button" className="image-viewer__zoom" onClick={reset}>
          {Math.round(scale * 100)}%
        </button>
        <button type="button" className="image-viewer__zoom-in" onClick={() => zoom.setScale(scale + IMAGE_BUTTON_STEP)}>
          +
        </button>
        {several && items.length <= 12 ? (
          <span className="image-viewer__dots">
            {items.map((_, i) => (
              <button key={i} type="button" className={`image-viewer__dot${i === index ? ' is-current' : ''}`} aria-label={String(i + 1)} onClick={() => i !== index && go(i - index)} />
            ))}
          </span>
        ) : null}
      </footer>
    </div>,
    document.body,
  );
}
