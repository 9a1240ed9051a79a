// Blurs a chat background off the page's thread: {source, blur, width, height} in, {dataUrl} out
// (null on any failure, which leaves the page to the CSS blur filter).
import { acceptableBlurSource, BLUR_MAX_OUTPUT, BLUR_MAX_PIXELS, blurCanvasSize, canvasBlurRadius } from './imageChecks';

export interface BlurRequest {
  source: string;
  blur: number;
  width: number;
  height: number;
}

async function dataUrlOf(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return `data:${blob.type};base64,${btoa(text)}`;
}

export async function blurInWorker(request: BlurRequest): Promise<string | null> {
  const { source, blur, width, height } = request;
  if (typeof source !== 'string' || !(source.startsWith('blob:') || source.startsWith('data:'))) return null;
  const answer = await fetch(source);
  if (!answer.ok) return null;
  const file = await answer.blob();
  // Checked before decoding, so an animation or an oversized picture is never decoded here.
  if (!acceptableBlurSource(new Uint8Array(await file.arrayBuffer()))) return null;
  const bitmap = await createImageBitmap(file);
  try {
    if (bitmap.width * bitmap.height > BLUR_MAX_PIXELS) return null;
    const size = blurCanvasSize(bitmap.width, bitmap.height);
    const canvas = new OffscreenCanvas(size.width, size.height);
    const context = canvas.getContext('2d');
    if (!context || typeof context.filter !== 'string') return null;
    const radius = canvasBlurRadius(blur, { width, height }, size);
    context.filter = `blur(${radius}px)`;
    if (context.filter === 'none') return null;
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    const out = await canvas.convertToBlob({ type: 'image/webp', quality: 0.93 });
    if (!out.type.startsWith('image/') || out.size > BLUR_MAX_OUTPUT) return null;
    // The result must itself decode.
    (await createImageBitmap(out)).close();
    return await dataUrlOf(out);
  } finally {
    bitmap.close();
  }
}

self.onmessage = async (event: MessageEvent<BlurRequest>) => {
  let dataUrl: string | null = null;
  try {
    dataUrl = await blurInWorker(event.data);
  } catch {
    dataUrl = null;
  }
  self.postMessage({ dataUrl });
};
