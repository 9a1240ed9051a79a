// The pictures the editor works on: the decoded source with its filter thumbnail, stickers, and the
// saved file's name.
import { fitSize } from './photoMath';

export interface Loaded {
  source: HTMLCanvasElement;
  thumb: string;
}

/** Decodes a picture file into a canvas whose longer side is at most 4096 px, and a filter thumbnail. */
export async function loadEditorSource(file: Blob): Promise<Loaded> {
  const bitmap = await createImageBitmap(file);
  try {
    const { width, height } = fitSize(bitmap.width, bitmap.height);
    const source = document.createElement('canvas');
    source.width = width;
    source.height = height;
    const ctx = source.getContext('2d')!;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(bitmap, 0, 0, width, height);
    const thumb = document.createElement('canvas');
    thumb.width = 160;
    thumb.height = Math.max(1, Math.round((160 * height) / width));
    thumb.getContext('2d')!.drawImage(source, 0, 0, thumb.width, thumb.height);
    return { source, thumb: thumb.toDataURL('image/jpeg', 0.7) };
  } finally {
    bitmap.close();
  }
}

/** The saved file's name: the source's name without its extension, "-edited-", the time, ".png". */
export const editedFileName = (name: string, now = Date.now()) => `${name.replace(/\.[^./\\]*$/, '') || 'photo'}-edited-${now}.png`;

/** A picture for a sticker element: addresses are read into a blob (so the canvas stays readable), emoji drawn. */
export async function stickerPicture(value: string): Promise<{ address: string; picture: HTMLImageElement | HTMLCanvasElement }> {
  if (/^https?:\/\//i.test(value) || value.startsWith('blob:') || value.startsWith('data:')) {
    const blob = await (await fetch(value)).blob();
    const address = URL.createObjectURL(blob);
    const picture = new Image();
    picture.src = address;
    await picture.decode();
    return { address, picture };
  }
  const canvas = document.createElement('canvas');
  canvas.width = 256;
  canvas.height = 256;
  const ctx = canvas.getContext('2d')!;
  ctx.font = '200px sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(value, 128, 140);
  return { address: canvas.toDataURL('image/png'), picture: canvas };
}
