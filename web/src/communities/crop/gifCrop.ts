// Crops an animated GIF: in the module worker "gifCrop.worker" when workers and off-screen
// canvases exist, else (or when the worker cannot start) on the page with the same steps.
import { cropGifBytes, GIF_TEXTS, GifError, type FrameScaler, type GifCropSpec } from './gifCodec';

export const WORKER_FAILURE = 'gif_crop_failed';

type AnyCanvas = OffscreenCanvas | HTMLCanvasElement;

function makeCanvas(width: number, height: number): AnyCanvas {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

/**
 * Scales through two canvases (the screen and the output), smoothing at high quality. The screen
 * canvas keeps the last screen, so only the part that changed since is put again.
 */
export function canvasScaler(): FrameScaler {
  let source: { canvas: AnyCanvas; g: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D } | null = null;
  let output: { canvas: AnyCanvas; g: OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D } | null = null;
  const context = (canvas: AnyCanvas) => {
    const g = canvas.getContext('2d') as OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D | null;
    if (!g) throw new GifError(GIF_TEXTS.noCanvas);
    return g;
  };
  return (screen, W, H, spec, changed) => {
    let whole = !changed;
    if (!source || source.canvas.width !== W || source.canvas.height !== H) {
      const canvas = makeCanvas(W, H);
      source = { canvas, g: context(canvas) };
      whole = true;
    }
    if (!output || output.canvas.width !== spec.outputWidth || output.canvas.height !== spec.outputHeight) {
      const canvas = makeCanvas(spec.outputWidth, spec.outputHeight);
      output = { canvas, g: context(canvas) };
    }
    const image = new ImageData(screen as Uint8ClampedArray<ArrayBuffer>, W, H);
    if (whole) source.g.putImageData(image, 0, 0);
    else if (changed!.x1 > changed!.x0 && changed!.y1 > changed!.y0) source.g.putImageData(image, 0, 0, changed!.x0, changed!.y0, changed!.x1 - changed!.x0, changed!.y1 - changed!.y0);
    const g = output.g;
    g.clearRect(0, 0, spec.outputWidth, spec.outputHeight);
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(source.canvas as CanvasImageSource, spec.left, spec.top, spec.width, spec.height, 0, 0, spec.outputWidth, spec.outputHeight);
    return g.getImageData(0, 0, spec.outputWidth, spec.outputHeight).data;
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
