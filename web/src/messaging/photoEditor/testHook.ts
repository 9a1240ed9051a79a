// What browser tests drive the photo editor through: mounting it on a file, rendering a state
// straight into a PNG, and reading a saved PNG's pixels back.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { PhotoEditor } from './PhotoEditor';
import { initialPhotoEditState, type PhotoEditState } from './photoEditState';
import { canvasToPng, renderPhotoEdit } from './renderPhotoEdit';

export interface OpenEditor {
  /** Every file "Done" handed over, in order. */
  saves: File[];
  closed: () => boolean;
  close(): void;
}

export function openEditor(file: File, ru = true): OpenEditor {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    root.unmount();
    host.remove();
  };
  const saves: File[] = [];
  root.render(createElement(PhotoEditor, { file, ru, onSave: (f: File) => saves.push(f), onClose: close }));
  return { saves, closed: () => closed, close };
}

/** Renders `patch` over the default state for a decoded picture. */
export async function renderToPng(picture: Blob, patch: Partial<PhotoEditState>): Promise<Blob> {
  const bitmap = await createImageBitmap(picture);
  const canvas = renderPhotoEdit(document.createElement('canvas'), bitmap, { ...initialPhotoEditState(), ...patch });
  return canvasToPng(canvas);
}

/** A PNG's size and RGBA bytes. */
export async function pixels(png: Blob): Promise<{ width: number; height: number; data: Uint8ClampedArray }> {
  const bitmap = await createImageBitmap(png);
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
  ctx.drawImage(bitmap, 0, 0);
  return { width: bitmap.width, height: bitmap.height, data: ctx.getImageData(0, 0, bitmap.width, bitmap.height).data };
}

/** A picture's size, decoded but never read back. */
export async function size(picture: Blob): Promise<{ width: number; height: number }> {
  const bitmap = await createImageBitmap(picture);
  const out = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return out;
}
