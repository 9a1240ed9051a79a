// The full-screen crop editor: the picture is dragged and zoomed (and, when still, turned by
// quarter turns) under a fixed frame, then drawn into a PNG of the category's size from the
// full-size image; an animated GIF is cropped frame by frame and stays animated.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  animatedCropSpec,
  clampOffset,
  clampScale,
  coverScale,
  FIRST_ZOOM_FACTOR,
  frameSize,
  MAX_ZOOM_FACTOR,
  previewSize,
  stillDrawing,
  zoomStep,
  type CropCategory,
  type Offset,
  type Size,
} from './cropGeometry';
import { useTranslation } from '../../shell/i18n';
import './crop.css';

export interface ImageCropEditorProps {
  imageUrl: string;
  category: CropCategory;
  animatedSource?: File | null;
  onResult: (image: Blob) => void;
  onError: (text: string) => void;
  onCancel: () => void;
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/** A reduced WebP copy of a large still image (the editor shows it; results use the original). */
async function makePreview(image: HTMLImageElement, size: Size): Promise<string | null> {
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const g = canvas.getContext('2d');
  if (!g) return null;
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(image, 0, 0, size.width, size.height);
  const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, 'image/webp', 0.94));
  return blob ? URL.createObjectURL(blob) : null;
}

export function ImageCropEditor({ imageUrl, category, animatedSource, onResult, onError, onCancel }: ImageCropEditorProps) {
  const { t } = useTranslation();
  const a = t.app;
  const area = useRef<HTMLDivElement>(null);
  const full = useRef<HTMLImageElement | null>(null);
  const [areaSize, setAreaSize] = useState<Size>({ width: 0, height: 0 });
  const [natural, setNatural] = useState<Size>({ width: 0, height: 0 });
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const [rotation, setRotation] = useState(0);
  const [offset, setOffset] = useState<Offset>({ x: 0, y: 0 });
  const [scale, setScale] = useState(1);
  const [preview, setPreview] = useState<{ url: string; size: Size } | null>(null);
  const [busy, setBusy] = useState(false);
  const zoomed = useRef(false);
  const animated = !!animatedSource;

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const measure = () => setAreaSize({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);

  // A new image starts over.
  useEffect(() => {
    let stop = false;
    let made: string | null = null;
    setLoaded(false);
    setFailed(false);
    setOffset({ x: 0, y: 0 });
    setScale(1);
    setRotation(0);
    setPreview(null);
    zoomed.current = false;
    const img = new Image();
    img.decoding = 'async';
    img.onload = async () => {
      if (stop) return;
      full.current = img;
      const size = { width: img.naturalWidth, height: img.naturalHeight };
      const reduced = animated ? null : previewSize(size);
      if (reduced) {
        made = await makePreview(img, reduced).catch(() => null);
        if (stop) return;
        if (made) setPreview({ url: made, size: reduced });
      }
      setNatural(size);
      setLoaded(true);
    };
    img.onerror = () => !stop && setFailed(true);
    img.src = imageUrl;
    return () => {
      stop = true;
      if (made) URL.revokeObjectURL(made);
    };
  }, [imageUrl, animated]);

  const frame = useMemo(() => frameSize(areaSize, category), [areaSize, category]);
  const minimum = loaded ? coverScale(frame, natural, rotation) : 0.5;

  // Fitting: the scale stays within its range, once per image it starts a little above cover.
  useEffect(() => {
    if (!loaded || !frame.width) return;
    const next = zoomed.current ? clampScale(scale, minimum) : FIRST_ZOOM_FACTOR * minimum;
    zoomed.current = true;
    setScale(next);
    setOffset((o) => clampOffset(o, frame, natural, rotation, next));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, frame.width, frame.height, minimum]);

  const zoomTo = (value: number) => {
    const next = clampScale(value, minimum);
    setScale(next);
    setOffset((o) => clampOffset(o, frame, natural, rotation, next));
  };

  // Dragging: one offset per animation frame, the last one applied on release.
  const drag = useRef<{ id: number; x: number; y: number; start: Offset; pending: Offset | null; frame: number } | null>(null);
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 || !loaded || busy) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, start: offset, pending: null, frame: 0 };
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    d.pending = clampOffset({ x: d.start.x + e.clientX - d.x, y: d.start.y + e.clientY - d.y }, frame, natural, rotation, scale);
    if (!d.frame)
      d.frame = requestAnimationFrame(() => {
        d.frame = 0;
        if (d.pending) setOffset(d.pending);
      });
  };
  const onPointerUp = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    if (d.frame) cancelAnimationFrame(d.frame);
    if (d.pending) setOffset(d.pending);
    drag.current = null;
  };

  const apply = async () => {
    if (busy || !loaded || !frame.width || !full.current) return;
    if (animatedSource) {
      setBusy(true);
      try {
        await nextFrame();
        const { cropAnimatedGif } = await import('./gifCrop');
        onResult(await cropAnimatedGif(animatedSource, animatedCropSpec(natural, frame, offset, scale, category)));
      } catch {
        onError(a.cropAnimationFailed);
      } finally {
        setBusy(false);
      }
      return;
    }
    const d = stillDrawing(frame, offset, scale, rotation, category);
    const canvas = document.createElement('canvas');
    canvas.width = d.output.width;
    canvas.height = d.output.height;
    const g = canvas.getContext('2d');
    if (!g) return;
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.translate(canvas.width / 2, canvas.height / 2);
    g.translate(d.shiftX, d.shiftY);
    g.rotate(d.radians);
    g.scale(d.scale, d.scale);
    g.drawImage(full.current, -natural.width / 2, -natural.height / 2, natural.width, natural.height);
    const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, 'image/png', 1));
    if (blob) onResult(blob);
  };

  const reset = () => {
    setRotation(0);
    setOffset({ x: 0, y: 0 });
    setScale(FIRST_ZOOM_FACTOR * coverScale(frame, natural, 0));
  };

  // The shown image: the preview enlarged back to the natural size, turned and scaled about its centre.
  const shown = preview ?? { url: imageUrl, size: natural };
  const enlarge = preview ? natural.width / preview.size.width : 1;
  const round = category === 'avatar';
  return (
    <div className="crop-editor__layer" role="presentation">
      <div className="crop-editor" role="dialog" aria-modal="true" aria-label={a.cropTitle} data-testid="crop-editor" data-animated={animated || undefined}>
        <header className="crop-editor__header">
          <h2>{a.cropTitle}</h2>
          <button type="button" aria-label={t.common.close} disabled={busy} onClick={onCancel}>
            ×
          </button>
        </header>
        <div
          ref={area}
          className="crop-editor__area"
          data-testid="crop-area"
          data-scale={scale}
          data-min-scale={minimum}
          data-offset={`${offset.x},${offset.y}`}
          data-preview={preview ? `${preview.size.width}x${preview.size.height}` : undefined}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
        >
          {failed ? (
            <p className="crop-editor__failed">{a.cropOpenFailed}</p>
          ) : !loaded ? (
            <span className="crop-editor__spinner" role="status" aria-label={a.cropPreparing} />
          ) : (
            <img
              className="crop-editor__image"
              src={shown.url}
              alt=""
              draggable={false}
              style={{
                width: shown.size.width,
                height: shown.size.height,
                transform: `translate(-50%, -50%) translate(${offset.x}px, ${offset.y}px) rotate(${rotation}deg) scale(${scale * enlarge})`,
              }}
            />
          )}
          {loaded && frame.width > 0 && (
            <div
              className="crop-editor__frame"
              style={{ width: frame.width, height: frame.height, borderRadius: round ? '50%' : 4 }}
              aria-hidden="true"
            />
          )}
        </div>
        <div className="crop-editor__zoom">
          <span aria-label={a.cropZoomOut}>−</span>
          <input
            type="range"
            aria-label={a.cropZoom}
            min={minimum}
            max={MAX_ZOOM_FACTOR * minimum}
            step={zoomStep(minimum)}
            value={scale}
            disabled={!loaded || busy}
            onChange={(e) => zoomTo(Number(e.target.value))}
          />
          <span aria-label={a.cropZoomIn}>+</span>
          {!animated && (
            <button
              type="button"
              title={a.cropRotate90}
              disabled={!loaded || busy}
              onClick={() => {
                setRotation((r) => (r + 90) % 360);
                setOffset({ x: 0, y: 0 });
              }}
            >
              <span aria-label={a.cropRotate}>⟳</span>
            </button>
          )}
        </div>
        {animated && <p className="crop-editor__note">{a.cropAnimationNote}</p>}
        <footer className="crop-editor__footer">
          <button type="button" disabled={!loaded || busy} onClick={reset}>
            {a.cropReset}
          </button>
          <span />
          <button type="button" disabled={busy} onClick={onCancel}>
            {t.common.cancel}
          </button>
          <button type="button" className="is-primary" disabled={busy || !loaded || !frame.width} onClick={() => void apply()}>
            {busy ? a.cropProcessing : t.messages.send}
          </button>
        </footer>
      </div>
    </div>
  );
}
