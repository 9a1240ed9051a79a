// The full-screen image viewer: one image or a chat gallery, zoom by wheel, buttons and double
// click, stepping by keys, buttons, the backdrop's halves and the dots, and the download button.
import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { getCurrentLanguage } from '../../shell/i18n';
import { attachmentSize, galleryCounter } from './mediaLayout';
import { bindViewerKeys, type GalleryImage } from './gallery';

export const ZOOM_MIN = 0.4;
export const ZOOM_MAX = 4;
const WHEEL_STEP = 1.15;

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

const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

export function ImageViewerModal(props: ImageViewerProps) {
  const { items, onClose } = props;
  const [index, setIndex] = useState(Math.min(Math.max(0, props.startIndex), Math.max(0, items.length - 1)));
  const [zoom, setZoom] = useState(1);
  const [failed, setFailed] = useState(false);
  const wheel = useRef(0);
  const frame = useRef<number | null>(null);
  const ru = getCurrentLanguage() === 'ru';
  const item = items[index];
  const several = items.length > 1;

  const go = useCallback(
    (step: number) => {
      if (!several) return;
      setIndex((i) => (i + step + items.length) % items.length);
      setZoom(1);
    },
    [several, items.length],
  );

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
  const onWheel = (e: React.WheelEvent) => {
    wheel.current += e.deltaY;
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const turns = wheel.current;
      wheel.current = 0;
      if (turns !== 0) setZoom((z) => clampZoom(turns < 0 ? z * WHEEL_STEP : z / WHEEL_STEP));
    });
  };
  return createPortal(
    <div className="image-viewer" role="dialog" aria-modal="true" aria-label={item.fileName} onWheel={onWheel}>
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
          className="image-viewer__image"
          src={item.url}
          alt={item.fileName}
          draggable={false}
          style={{ transform: `scale(${zoom})` }}
          onError={() => setFailed(true)}
          onDoubleClick={() => setZoom((z) => (z === 1 ? 2 : 1))}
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
        <button type="button" onClick={() => setZoom((z) => clampZoom(z - 0.25))}>
          −
        </button>
        <button type="button" className="image-viewer__zoom" onClick={() => setZoom(1)}>
          {Math.round(zoom * 100)}%
        </button>
        <button type="button" onClick={() => setZoom((z) => clampZoom(z + 0.25))}>
          +
        </button>
        {several && items.length <= 12 ? (
          <span className="image-viewer__dots">
            {items.map((_, i) => (
              <button key={i} type="button" className={`image-viewer__dot${i === index ? ' is-current' : ''}`} aria-label={String(i + 1)} onClick={() => setIndex(i)} />
            ))}
          </span>
        ) : null}
      </footer>
    </div>,
    document.body,
  );
}
