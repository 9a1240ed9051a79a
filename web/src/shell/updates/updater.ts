// Desktop updates: asks the shell's updater whether the update manifest names a newer version,
// publishes what it found, and installs it. Installing ends the process (the shell starts the
// verified installer and exits); no restart is requested.
import { loadNativeApp, loadNativeUpdater } from '../bridge/native';
import { isInsideShell } from '../bridge/platform';

export interface AvailableUpdate {
  version: string;
  /** Release notes. */
  body: string;
  /** Downloads, verifies and installs; the process ends once the installer runs. */
  install: () => Promise<void>;
}

export type UpdateListener = (update: AvailableUpdate | null) => void;
export type InstallListener = (installing: boolean, lastError: string | null) => void;

// Manifest targets whose package address the check log names, in this order.
const LOGGED_TARGETS = ['linux-x86_64', 'windows-x86_64', 'windows-x86_64-nsis'];

let available: AvailableUpdate | null = null;
let running: Promise<void> | null = null;
let lastError: string | null = null;
const updateListeners = new Set<UpdateListener>();
const installListeners = new Set<InstallListener>();
let firstTimer: ReturnType<typeof setTimeout> | null = null;
let intervalTimer: ReturnType<typeof setInterval> | null = null;

function notifyUpdate(): void {
  for (const listener of [...updateListeners]) {
    try {
      listener(available);
    } catch (error) {
      console.error('[Updater] listener failed:', error);
    }
  }
}

function notifyInstall(): void {
  for (const listener of [...installListeners]) {
    try {
      listener(running !== null, lastError);
    } catch (error) {
      console.error('[Updater] listener failed:', error);
    }
  }
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

function platformsOf(raw: Record<string, unknown> | null): Record<string, unknown> | null {
  const platforms = raw?.platforms;
  return platforms && typeof platforms === 'object' ? (platforms as Record<string, unknown>) : null;
}

function downloadUrl(platforms: Record<string, unknown> | null): string {
  for (const target of LOGGED_TARGETS) {
    const entry = platforms?.[target] as { url?: unknown } | undefined;
    if (entry && typeof entry.url === 'string') return entry.url;
  }
  return '(see rawJson)';
}

export async function checkForUpdates(): Promise<AvailableUpdate | null> {
  if (!isInsideShell()) return null;
  try {
    const [app, updater] = await Promise.all([loadNativeApp(), loadNativeUpdater()]);
    const current = await app.getVersion();
    const update = await updater.check();
    if (update) {
      available = { version: update.version, body: update.body ?? '', install: () => update.downloadAndInstall() };
      notifyUpdate();
      const platforms = platformsOf(update.rawJson);
      const keys = platforms ? [`| rawJson platforms keys: ${Object.keys(platforms).join(', ')}`] : [];
      console.log('[Updater] Update found: current', current, '→', update.version, '| download URL:', downloadUrl(platforms), ...keys);
      return available;
    }
    available = null;
    notifyUpdate();
    console.log('[Updater] No update (current:', current, ')');
    return null;
  } catch (error) {
    // An earlier find stays available.
    console.warn('[Updater] Check failed (version or signature/network?):', error);
    return null;
  }
}

export function getAvailableUpdate(): AvailableUpdate | null {
  return available;
}

export function subscribeToUpdate(listener: UpdateListener): () => void {
  updateListeners.add(listener);
  listener(available);
  return () => updateListeners.delete(listener);
}

export function subscribeToInstallation(listener: InstallListener): () => void {
  installListeners.add(listener);
  listener(running !== null, lastError);
  return () => installListeners.delete(listener);
}

/** Installs the available update; the running install when one runs; nothing without an update. */
export function installUpdateInBackground(_update?: unknown): Promise<void> {
  if (running) return running;
  const update = available;
  if (!update) return Promise.resolve();
  lastError = null;
  const attempt = (async () => {
    try {
      await update.install();
    } catch (error) {
      // The update stays available for another attempt.
      lastError = errorText(error);
      console.error('[Updater] Install failed (signature? run as admin?):', error);
      throw error;
    } finally {
      running = null;
      notifyInstall();
    }
  })();
  running = attempt;
  notifyInstall();
  return attempt;
}

export function stopAutoUpdateCheck(): void {
  if (firstTimer !== null) clearTimeout(firstTimer);
  if (intervalTimer !== null) clearInterval(intervalTimer);
  firstTimer = null;
  intervalTimer = null;
}

export function startAutoUpdateCheck(minutes = 60): void {
  stopAutoUpdateCheck();
  if (!isInsideShell()) return;
  firstTimer = setTimeout(() => {
    firstTimer = null;
    void checkForUpdates();
  }, 500);
  intervalTimer = setInterval(() => void checkForUpdates(), minutes * 60_000);
}

/** Forgets every state (tests). */
export function resetUpdaterForTests(): void {
  stopAutoUpdateCheck();
  available = null;
  running = null;
  lastError = null;
  updateListeners.clear();
  installListeners.clear();
}
