// Whether the user's server can take files and media yet (a freshly installed host cannot): a
// store polled while anyone subscribes, reset when the host session changes.
import { useSyncExternalStore } from 'react';
import { api } from '../api/api';

export interface HostReadiness {
  installing: boolean;
  files: boolean;
  media: boolean;
}

export const DEFAULT_HOST_READINESS: HostReadiness = Object.freeze({ installing: false, files: true, media: true });
export const HOST_READINESS_POLL_MS = 5000;
const SESSION_READY_EVENT = 'tuvimo_host_session_ready';

let record: HostReadiness = DEFAULT_HOST_READINESS;
let generation = 0;
let inFlight: number | null = null;
let timer: ReturnType<typeof setInterval> | null = null;
const subscribers = new Set<() => void>();

function tell(): void {
  for (const subscriber of [...subscribers]) subscriber();
}

function visible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

async function fetchReadiness(): Promise<void> {
  const asked = generation;
  if (inFlight === asked) return;
  inFlight = asked;
  try {
    const answer = (await api.getHostReadiness()) as Partial<HostReadiness> | null;
    if (asked !== generation || !answer || typeof answer.files !== 'boolean' || typeof answer.media !== 'boolean') return;
    const next: HostReadiness = { installing: answer.installing === true, files: answer.files, media: answer.media };
    if (next.installing === record.installing && next.files === record.files && next.media === record.media) return;
    record = next;
    tell();
  } catch {
    // the next poll asks again
  } finally {
    if (inFlight === asked) inFlight = null;
  }
}

function onVisibility(): void {
  if (visible()) void fetchReadiness();
}

function onSessionReady(): void {
  generation += 1;
  record = DEFAULT_HOST_READINESS;
  tell();
  void fetchReadiness();
}

function start(): void {
  void fetchReadiness();
  timer = setInterval(() => {
    if (visible()) void fetchReadiness();
  }, HOST_READINESS_POLL_MS);
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener(SESSION_READY_EVENT, onSessionReady);
}

function stop(): void {
  if (timer !== null) clearInterval(timer);
  timer = null;
  generation += 1;
  inFlight = null;
  record = DEFAULT_HOST_READINESS;
  document.removeEventListener('visibilitychange', onVisibility);
  window.removeEventListener(SESSION_READY_EVENT, onSessionReady);
}

export function subscribeHostReadiness(listener: () => void): () => void {
  subscribers.add(listener);
  if (subscribers.size === 1) start();
  return () => {
    if (!subscribers.delete(listener)) return;
    if (subscribers.size === 0) stop();
  };
}

export function getHostReadiness(): HostReadiness {
  return record;
}

export function useHostReadiness(): HostReadiness {
  return useSyncExternalStore(subscribeHostReadiness, getHostReadiness, getHostReadiness);
}
