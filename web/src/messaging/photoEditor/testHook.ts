// What browser tests drive the photo editor through: mounting it on a file, rendering a state
// straight into a PNG, and reading a saved PNG's pixels back.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { PhotoEditor } from './PhotoEditor';
import { initialPhotoEditState, newEdit, type PhotoEditState } from './photoEditState';
import { browserPng, savePng, workerPng } from './canvasPng';
import { renderPhotoEdit, type PhotoPartCache } from './renderPhotoEdit';

export interface OpenEditor {
  /** Every file "Done" handed over, in order. */
  saves: File[];
  closed: () => boolean;
  close(): void;
}

/** Mounts the editor on `file`; it speaks the interface language, as in the composer. */
export function openEditor(file: File): OpenEditor {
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
  root.render(createElement(PhotoEditor, { file, onSave: (f: File) => saves.push(f), onClose: close }));
  return { saves, closed: () => closed, close };
}

/** Renders `patch` over the default state for a decoded picture. */
export async function renderToPng(picture: Blob, patch: Partial<PhotoEditState>): Promise<Blob> {
  const bitmap = await createImageBitmap(picture);
  return savePng(() => renderPhotoEdit(document.createElement('canvas'), bitmap, { ...initialPhotoEditState(), ...patch }));
}

/** `patch` rendered over a decoded picture, saved by the band workers (in `bands` bands) and by the browser's own encoder. */
export async function renderToBothPngs(picture: Blob, patch: Partial<PhotoEditState>, bands: number): Promise<{ workers: Blob; browser: Blob }> {
  const bitmap = await createImageBitmap(picture);
  const canvas = renderPhotoEdit(document.createElement('canvas'), bitmap, { ...initialPhotoEditState(), ...patch });
  return { workers: await workerPng(canvas, bands), browser: await browserPng(canvas) };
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

/** The benchmarks' scene: a 4096 px photo holding 150 elements with every adjustment on. */
function benchScene(): { source: HTMLCanvasElement; state: PhotoEditState } {
  const source = document.createElement('canvas');
  source.width = 4096;
  source.height = 2731;
  const sctx = source.getContext('2d')!;
  const gradient = sctx.createLinearGradient(0, 0, 4096, 2731);
  gradient.addColorStop(0, '#204080');
  gradient.addColorStop(1, '#e0a040');
  sctx.fillStyle = gradient;
  sctx.fillRect(0, 0, 4096, 2731);
  const kinds = ['draw', 'arrow', 'shape', 'text', 'hide'] as const;
  const edits = Array.from({ length: 150 }, (_, i) => {
    const x = 100 + (i % 15) * 260;
    const y = 100 + Math.floor(i / 15) * 250;
    const kind = kinds[i % kinds.length]!;
    const points = kind === 'draw' ? Array.from({ length: 20 }, (_, k) => ({ x: x + k * 8, y: y + Math.sin(k) * 30 })) : [{ x, y }, { x: x + 160, y: y + 120 }];
    return { ...newEdit(kind, points, { size: 12, brush: 'pen', text: 'Tuvimo', shape: 'ellipse', hide: 'pixelate', arrow: 'straight' }), id: `bench-${i}` };
  });
  const state: PhotoEditState = {
    ...initialPhotoEditState(),
    filter: 'vivid',
    adjustments: { exposure: 10, contrast: 10, saturation: 10, warmth: 10, shadows: 10, highlights: 10, fade: 10, vignette: 10 },
    curves: { rgb: [{ x: 0, y: 0 }, { x: 0.5, y: 0.6 }, { x: 1, y: 1 }] },
    edits,
  };
  return { source, state };
}

/** The stage's redraw after moving an element of a 4096 px photo with 150 elements and every adjustment on, its save, and a plain draw of the photo (milliseconds, medians). */
export async function benchStage(rounds = 7): Promise<{ plain: number; redraw: number; save: number; render: number; encode: number; browserEncode: number }> {
  const { source, state } = benchScene();
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const time = (f: () => void) => {
    const t0 = performance.now();
    f();
    return performance.now() - t0;
  };
  const out = document.createElement('canvas');
  const plainOut = document.createElement('canvas');
  plainOut.width = 4096;
  plainOut.height = 2731;
  const pctx = plainOut.getContext('2d')!;
  const cache: PhotoPartCache = { key: '', canvas: null };
  renderPhotoEdit(out, source, state, { cache, longest: 2048 });
  const plain: number[] = [];
  const redraw: number[] = [];
  for (let r = 0; r < rounds; r++) {
    plain.push(time(() => (pctx.drawImage(source, 0, 0), pctx.getImageData(0, 0, 1, 1))));
    const moved = { ...state, edits: state.edits.map((e, i) => (i === 0 ? { ...e, points: e.points.map((p) => ({ x: p.x + r + 1, y: p.y })) } : e)) };
    redraw.push(time(() => (renderPhotoEdit(out, source, moved, { cache, longest: 2048 }), out.getContext('2d')!.getImageData(0, 0, 1, 1))));
  }
  // As the editor saves: the encoder's workers start, then the picture renders.
  let full: HTMLCanvasElement | null = null;
  let t1 = 0;
  const t0 = performance.now();
  await savePng(() => {
    full = renderPhotoEdit(document.createElement('canvas'), source, state);
    full.getContext('2d')!.getImageData(0, 0, 1, 1);
    t1 = performance.now();
    return full;
  });
  const t2 = performance.now();
  await browserPng(full!);
  const t3 = performance.now();
  return { plain: median(plain), redraw: median(redraw), save: t2 - t0, render: t1 - t0, encode: t2 - t1, browserEncode: t3 - t2 };
}
