// The GIF crop off the page's thread: {source, spec} in, {blob} or {error: "gif_crop_failed"} out.
import { cropOnPage, WORKER_FAILURE } from './gifCrop';
import type { GifCropSpec } from './gifCodec';

self.onmessage = async (e: MessageEvent<{ source: Blob; spec: GifCropSpec }>) => {
  try {
    const blob = await cropOnPage(e.data.source, e.data.spec);
    self.postMessage({ blob });
  } catch {
    self.postMessage({ error: WORKER_FAILURE });
  }
};
