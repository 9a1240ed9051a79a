// What browser tests and the GIF bench drive the crop through: the editor mounted on a file, the
// worker crop of an animated GIF, and what an output holds.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { canvasScaler, cropAnimatedGif } from './gifCrop';
import { cropGifBytes, encodeGif, scanGif, type GifCropSpec } from './gifCodec';
import { ImageCropEditor } from './ImageCropEditor';

export interface OpenCropEditor {
  results: Blob[];
  errors: string[];
  close(): void;
}

export function openCropEditor(file: File, category: 'avatar' | 'banner'): OpenCropEditor {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  const url = URL.createObjectURL(file);
  const results: Blob[] = [];
  const errors: string[] = [];
  const close = () => {
    root.unmount();
    host.remove();
    URL.revokeObjectURL(url);
  };
  root.render(
    createElement(ImageCropEditor, {
      imageUrl: url,
      category,
      animatedSource: file.type === 'image/gif' ? file : null,
      onResult: (b: Blob) => results.push(b),
      onError: (text: string) => errors.push(text),
      onCancel: close,
    }),
  );
  return { results, errors, close };
}

/** A picture's type and size as the browser decodes it; a GIF also tells its frame count. */
export async function describe(blob: Blob): Promise<{ type: string; width: number; height: number; frames: number }> {
  if (blob.type === 'image/gif') {
    const scan = scanGif(new Uint8Array(await blob.arrayBuffer()));
    return { type: blob.type, width: scan.width, height: scan.height, frames: scan.frames.length };
  }
  const bitmap = await createImageBitmap(blob);
  const out = { type: blob.type, width: bitmap.width, height: bitmap.height, frames: 1 };
  bitmap.close();
  return out;
}

/** The same crop on the page with every frame put and drawn whole: what the worker's partial redraws must equal. */
export async function cropDrawingWhole(source: Blob, spec: GifCropSpec): Promise<Blob> {
  const scale = canvasScaler();
  const out = cropGifBytes(new Uint8Array(await source.arrayBuffer()), spec, (screen, W, H, s) => scale(screen, W, H, s));
  return new Blob([out as BlobPart], { type: 'image/gif' });
}

export { cropAnimatedGif, encodeGif };
