// Blurred copies of custom chat backgrounds, made by the module worker once per image, blur and
// window size class and kept for the page: at most 4 results (a failure too), 2 workers at once,
// one shared job per request, 10 s at most.

export const BLUR_CACHE_LIMIT = 4;
export const BLUR_WORKER_LIMIT = 2;
export const BLUR_TIMEOUT_MS = 10_000;

export interface BlurSize {
  width: number;
  height: number;
}

export interface BlurWorker {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

const defaultWorker = (): BlurWorker =>
  new Worker(new URL('./chatBackgroundBlur.worker.ts', import.meta.url), { type: 'module', name: 'chatBackgroundBlur.worker' }) as unknown as BlurWorker;

let makeWorker: () => BlurWorker = defaultWorker;
const results = new Map<string, string | null>();
const running = new Map<string, Promise<string | null>>();
let workers = 0;

const canBlur = () => typeof Worker === 'function' && typeof OffscreenCanvas === 'function';

function remember(key: string, value: string | null): void {
  results.delete(key);
  results.set(key, value);
  while (results.size > BLUR_CACHE_LIMIT) results.delete(results.keys().next().value as string);
}

function runJob(key: string, source: string, blur: number, size: BlurSize): Promise<string | null> {
  workers += 1;
  return new Promise<string | null>((resolve) => {
    let worker: BlurWorker | null = null;
    let settled = false;
    const finish = (value: string | null) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      try {
        worker?.terminate();
      } catch {
        // Already gone.
      }
      workers -= 1;
      remember(key, value);
      running.delete(key);
      resolve(value);
    };
    const timer = setTimeout(() => finish(null), BLUR_TIMEOUT_MS);
    try {
      worker = makeWorker();
      worker.onmessage = (event) => {
        const answer = (event.data as { dataUrl?: unknown } | null)?.dataUrl;
        finish(typeof answer === 'string' && answer.startsWith('data:image/') ? answer : null);
      };
      worker.onerror = () => finish(null);
      worker.postMessage({ source, blur, width: size.width, height: size.height });
    } catch {
      finish(null);
    }
  });
}

/** A data address of the blurred copy, or null (then the layer blurs with CSS). */
export function blurBackgroundImage(source: string | null | undefined, blur: number, size: BlurSize): Promise<string | null> {
  if (!source || !(blur > 0) || !canBlur() || !(source.startsWith('blob:') || source.startsWith('data:'))) return Promise.resolve(null);
  const key = JSON.stringify([source, blur, size.width, size.height]);
  if (results.has(key)) {
    const value = results.get(key) ?? null;
    remember(key, value);
    return Promise.resolve(value);
  }
  const job = running.get(key);
  if (job) return job;
  // Two workers busy: no copy now, and nothing cached, so a later request tries again.
  if (workers >= BLUR_WORKER_LIMIT) return Promise.resolve(null);
  const started = runJob(key, source, blur, size);
  // A job that settled synchronously has already left the running list.
  if (results.has(key) && !running.has(key)) return started;
  running.set(key, started);
  return started;
}

/** A cached copy without starting a job (undefined when there is none). */
export function cachedBlur(source: string, blur: number, size: BlurSize): string | null | undefined {
  const key = JSON.stringify([source, blur, size.width, size.height]);
  return results.has(key) ? (results.get(key) ?? null) : undefined;
}

export function setBlurWorkerFactoryForTests(factory: (() => BlurWorker) | null): void {
  makeWorker = factory ?? defaultWorker;
  results.clear();
  running.clear();
  workers = 0;
}
