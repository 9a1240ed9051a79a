// Crops an animated GIF: in the module worker "gifCrop.worker" when workers and off-screen
// canvases exist, else (or when the worker cannot start) on the page with the same steps.
import { cropGifBytes, GIF_TEXTS, GifError, type FrameScaler, type GifCropSpec, type Rect } from './gifCodec';

export const WORKER_FAILURE = 'gif_crop_failed';

type AnyCanvas = OffscreenCanvas | HTMLCanvasElement;

function makeCanvas(width: number, height: number): AnyCanvas {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

/** The output pixels a change of the screen can reach: mapped through the scale, widened by the smoothing's reach. */
export function outputRegion(changed: Rect, spec: GifCropSpec): Rect {
  const sx = spec.width / spec.outputWidth;
  const sy = spec.height / spec.outputHeight;
  const margin = 3 + 2 * Math.ceil(Math.max(sx, sy));
  const clamp = (v: number, max: number) => Math.max(0, Math.min(max, v));
  return {
    x0: clamp(Math.floor((changed.x0 - spec.left) / sx) - margin, spec.outputWidth),
    y0: clamp(Math.floor((changed.y0 - spec.top) / sy) - margin, spec.outputHeight),
    x1: clamp(Math.ceil((changed.x1 - spec.left) / sx) + margin, spec.outputWidth),
    y1: clamp(Math.ceil((changed.y1 - spec.top) / sy) + margin, spec.outputHeight),
  };
}

/**
 * Scales through two canvases (the screen and the output), smoothing at high quality. Both keep
 * what they last showed: only the part of the screen that changed is put again, and only the
 * output pixels it can reach are drawn (the same draw, clipped) and read back.
 */
export function canvasScaler(): FrameScaler {
  let source: { canvas: AnyCanvas; g: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D } | null = null;
  let output: { canvas: AnyCanvas; g: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D } | null = null;
  let pixels: Uint8ClampedArray | null = null;
  let lastSpec = '';
  const context = (canvas: AnyCanvas) => {
    const g = canvas.getContext('2d') as OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D | null;
    if (!g) throw new GifError(GIF_TEXTS.noCanvas);
    return g;
  };
  return (screen, W, H, spec, changed) => {
    let whole = !changed || JSON.stringify(spec) !== lastSpec;
    lastSpec = JSON.stringify(spec);
    if (!source || source.canvas.width !== W || source.canvas.height !== H) {
      const canvas = makeCanvas(W, H);
      source = { canvas, g: context(canvas) };
      whole = true;
    }
    const oW = spec.outputWidth;
    const oH = spec.outputHeight;
    if (!output || output.canvas.width !== oW || output.canvas.height !== oH || !pixels) {
      const canvas = makeCanvas(oW, oH);
      output = { canvas, g: context(canvas) };
      pixels = new Uint8ClampedArray(oW * oH * 4);
      whole = true;
    }
    const image = new ImageData(screen as Uint8ClampedArray<ArrayBuffer>, W, H);
    let region: Rect = { x0: 0, y0: 0, x1: oW, y1: oH };
    if (whole) {
      source.g.putImageData(image, 0, 0);
    } else {
      const c = changed!;
      if (c.x1 <= c.x0 || c.y1 <= c.y0) return pixels.slice();
      source.g.putImageData(image, 0, 0, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
      region = outputRegion(c, spec);
      if (region.x1 <= region.x0 || region.y1 <= region.y0) return pixels.slice();
    }
    const w = region.x1 - region.x0;
    const h = region.y1 - region.y0;
    const g = output.g;
    g.save();
    g.beginPath();
    g.rect(region.x0, region.y0, w, h);
    g.clip();
    g.clearRect(region.x0, region.y0, w, h);
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(source.canvas as CanvasImageSource, spec.left, spec.top, spec.width, spec.height, 0, 0, oW, oH);
    g.restore();
    const part = g.getImageData(region.x0, region.y0, w, h).data;
    for (let y = 0; y < h; y++) pixels.set(part.subarray(y * w * 4, (y + 1) * w * 4), ((region.y0 + y) * oW + region.x0) * 4);
    return pixels.slice();
  };
}

export async function cropOnPage(source: Blob, spec: GifCropSpec): Promise<Blob> {
  const bytes = new Uint8Array(await source.arrayBuffer());
  const out = cropGifBytes(bytes, spec, canvasScaler());
  return new Blob([out as BlobPart], { type: 'image/gif' });
}

export function cropAnimatedGif(source: Blob, spec: GifCropSpec): Promise<Blob> {
  if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') return cropOnPage(source, spec);
  let worker: Worker;
  try {
    worker = new Worker(new URL('./gifCrop.worker.ts', import.meta.url), { type: 'module', name: 'gifCrop.worker' });
  } catch {
    return cropOnPage(source, spec);
  }
  return new Promise<Blob>((resolve, reject) => {
    worker.onmessage = (e: MessageEvent<{ blob?: Blob; error?: string }>) => {
      worker.terminate();
      if (e.data?.blob instanceof Blob) resolve(e.data.blob);
      else reject(new Error(e.data?.error || WORKER_FAILURE));
    };
    worker.onerror = () => {
      worker.terminate();
      reject(new Error(WORKER_FAILURE));
    };
    worker.postMessage({ source, spec });
  });
}
