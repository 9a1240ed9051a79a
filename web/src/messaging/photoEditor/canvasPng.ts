// A canvas saved as PNG by a few workers at once, one row band each (the browser's own encoder
// takes one thread and most of a large picture's save). Where workers cannot run or one fails,
// the browser's encoder does it instead: the same pixels either way.
import { bandRows, pngParts, type Channels, type EncodedBand } from './pngEncode';

/** The canvas as a PNG by the browser's own encoder. */
export function browserPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('encode failed'))), 'image/png'));
}

// Below this many pixels a band is not worth a worker.
const BAND_PIXELS = 512 * 1024;

type Reply = { encoded?: EncodedBand; channels?: Channels; error?: string };

const newWorker = () => new Worker(new URL('./pngEncode.worker.ts', import.meta.url), { type: 'module', name: 'pngEncode.worker' });
const cores = () => Math.min(8, Math.max(1, navigator.hardwareConcurrency || 2));

/** Encodes in `bands` workers (by default one a core, for a picture large enough); `ready` are workers already started. */
export async function workerPng(canvas: HTMLCanvasElement, bands?: number, ready: Worker[] = []): Promise<Blob> {
  const { width, height } = canvas;
  const workers = ready;
  try {
    if (width < 1 || height < 1) throw new Error(`cannot save an empty ${width} × ${height} picture`);
    const spans = bandRows(height, bands ?? Math.min(Math.max(workers.length, cores()), Math.ceil((width * height) / BAND_PIXELS)));
    while (workers.length < spans.length) workers.push(newWorker());
    // Each worker's next reply, or its failure (one that failed loading, before it was asked, too).
    const replies = workers.map((w) => {
      const queue: ((r: Reply) => void)[] = [];
      let failure: string | null = null;
      const fail = (message: string) => {
        failure = message;
        queue.splice(0).forEach((f) => f({ error: message }));
      };
      w.onmessage = (e: MessageEvent<Reply>) => queue.shift()?.(e.data);
      w.onerror = (e) => (e.preventDefault(), fail(e.message || 'PNG band worker failed'));
      w.onmessageerror = () => fail('PNG band worker: unreadable message');
      return () => new Promise<Reply>((resolve) => (failure ? resolve({ error: failure }) : queue.push(resolve)));
    });
    const ask = async (i: number, message: unknown, transfer: Transferable[] = []) => {
      const reply = replies[i]!();
      workers[i]!.postMessage(message, transfer);
      const r = await reply;
      if (r.error) throw new Error(r.error);
      return r;
    };
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no 2d context');
    // Each band with the row above it (its filter needs it), read straight into its worker, which
    // starts at once: as RGB if the band is opaque.
    const first = await Promise.all(
      spans.map(({ y, rows }, i) => {
        const top = i > 0 ? y - 1 : y;
        const rgba = ctx.getImageData(0, top, width, y + rows - top).data.buffer;
        return ask(i, { band: { rgba, width, rows, hasPrevious: i > 0, first: i === 0, last: i === spans.length - 1 } }, [rgba]);
      }),
    );
    // Some band has alpha: the opaque ones are encoded again with it.
    const channels: Channels = first.every((r) => r.channels === 3) ? 3 : 4;
    const encoded = await Promise.all(
      first.map(async (r, i) => {
        const done = r.channels === channels ? r : await ask(i, { channels });
        if (!done.encoded || done.channels !== channels) throw new Error('PNG band worker: no band came back');
        return done.encoded;
      }),
    );
    return new Blob(pngParts(width, height, channels, encoded) as BlobPart[], { type: 'image/png' });
  } finally {
    for (const w of workers) w.terminate();
  }
}

/** The canvas as a PNG blob; `ready` are band workers already started. */
export async function canvasToPng(canvas: HTMLCanvasElement, ready: Worker[] = []): Promise<Blob> {
  if (typeof Worker !== 'function') return browserPng(canvas);
  try {
    return await workerPng(canvas, undefined, ready);
  } catch (err) {
    console.warn('PNG workers failed; the browser encodes instead', err);
    return browserPng(canvas);
  }
}

/** Renders and saves as PNG, the band workers starting while the picture renders. */
export function savePng(render: () => HTMLCanvasElement): Promise<Blob> {
  const ready: Worker[] = [];
  try {
    if (typeof Worker === 'function') for (let i = cores(); i > 0; i--) ready.push(newWorker());
  } catch {
    // Workers refused here: the browser encodes.
  }
  let canvas: HTMLCanvasElement;
  try {
    canvas = render();
  } catch (err) {
    for (const w of ready) w.terminate();
    throw err;
  }
  return canvasToPng(canvas, ready);
}
