// The full-screen image viewer: one image or a chat gallery, zoom by wheel, buttons, double
// click and pinch, panning once zoomed, stepping by keys, buttons, the backdrop's halves, the
// dots and a horizontal swipe, and the download button.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { createPortal } from 'react-dom';
import { getCurrentLanguage } from '../../shell/i18n';
import { attachmentSize, galleryCounter } from './mediaLayout';
import { bindViewerKeys, type GalleryImage } from './gallery';
import { usePanZoom, viewTransform, type Wheel } from './usePanZoom';
import { IMAGE_BUTTON_STEP, IMAGE_WHEEL_STEP, IMAGE_ZOOM, galleryFollow, gallerySwipeStep } from './viewerGestures';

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
  onDownload?(item: GalleryImage): Promise<boolean> | void;
  downloadLabel?: string;
  busy?: boolean;
  hideDownload?: boolean;
}

export function ImageViewerModal(props: ImageViewerProps) {
  const { items, onClose } = props;
  const [index, setIndex] = useState(Math.min(Math.max(0, props.startIndex), Math.max(0, items.length - 1)));
  const [failed, setFailed] = useState(false);
  const [follow, setFollow] = useState(0);
  const [slide, setSlide] = useState<{ from: -1 | 1; at: number } | null>(null);
  const ru = getCurrentLanguage() === 'ru';
  const item = items[index];
  const several = items.length > 1;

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
      move: (dx: number, _dy: number, axis: 'x' | 'y') => axis === 'x' && setFollow(galleryFollow(dx, several)),
      end: (dx: number, _dy: number, ms: number, axis: 'x' | 'y') => {
        setFollow(0);
        const step = axis === 'x' && several ? gallerySwipeStep(dx, ms) : 0;
        if (step) go(step);
      },
    }),
    [go, several],
  );
  const zoom = usePanZoom({ limits: imageLimits, wheel: imageWheel, swipe });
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
        onClose();
      } else if (e.key === 'ArrowLeft') go(-1);
      else if (e.key === 'ArrowRight') go(1);
    }, onClose);
    return () => {
      document.body.style.overflow = overflow;
      unbind();
    };
  }, [go, onClose]);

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
  return createPortal(
    <div className="image-viewer" role="dialog" aria-modal="true" aria-label={item.fileName} {...zoom.bind}>
      <div
        className="image-viewer__backdrop"
        onClick={(e) => {
          if (!several) return onClose();
          go(e.clientX < window.innerWidth / 2 ? -1 : 1);
        }}
      />
      <header className="image-viewer__header">
        <div className="image-viewer__title">
          <span className="image-viewer__name">{item.fileName}</span>
          {item.fileSize > 0 ? <span className="image-viewer__size">{attachmentSize(item.fileSize)}</span> : null}
          {props.chatGallery && several ? <span className="image-viewer__counter">{galleryCounter(index + 1, items.length, ru)}</span> : null}
        </div>
        {!props.hideDownload && props.onDownload ? (
          <button type="button" className="image-viewer__download" disabled={props.busy} onClick={() => void props.onDownload?.(item)}>
            {props.downloadLabel ?? 'Скачать'}
          </button>
        ) : null}
        <button type="button" className="image-viewer__close" aria-label={ru ? 'Закрыть' : 'Close'} onClick={onClose}>
          ✕
        </button>
      </header>
      {failed ? (
        <p className="image-viewer__error">{ru ? 'Не удалось загрузить изображение' : 'Could not load the image'}</p>
      ) : (
        <img
          key={index}
          className={`image-viewer__image${zoom.moving || follow ? ' is-moving' : ''}${slide ? ` is-sliding-from-${slide.from > 0 ? 'next' : 'prev'}` : ''}`}
          src={item.url}
          alt={item.fileName}
          draggable={false}
          data-scale={scale}
          style={{ transform: `translateX(${follow}px) ${viewTransform(zoom.view)}`, cursor: scale > 1 ? 'grab' : undefined }}
          onError={() => setFailed(true)}
          onDoubleClick={(e) => zoom.toggleAt(e)}
        />
      )}
      {several ? (
        <>
          <button type="button" className="image-viewer__nav image-viewer__nav--prev" aria-label={ru ? 'Предыдущее' : 'Previous'} onClick={() => go(-1)}>
            ‹
          </button>
          <button type="button" className="image-viewer__nav image-viewer__nav--next" aria-label={ru ? 'Следующее' : 'Next'} onClick={() => go(1)}>
            ›
          </button>
        </>
      ) : null}
      <footer className="image-viewer__toolbar">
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
