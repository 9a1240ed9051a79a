// The activity publisher: polls the detection, applies the user's activity settings and sends
// the list to the server when it changed (or once a minute while something is published).
import type { ActivitySettings } from '../../shell/core/settings';
import { activitiesChanged, fetchCurrentActivities, toPublished, type CustomActivities, type DetectedActivity, type PublishedActivity } from './activityClient';
import { hasMusicBridge, MUSIC_ACTIVITY_CHANGED_EVENT, musicRequest } from './musicBridge';

export const FIRST_RUN_MS = 2000;
export const ACTIVE_MS = 2000;
export const IDLE_MS = 6000;
export const HIDDEN_MS = 20000;
export const DISABLED_MS = 30000;
export const WATCHED_MS = 60000;
export const REPUBLISH_MS = 60000;

export interface PublisherDeps {
  /** Server address and user id; null when not signed in. */
  account: () => { apiBase: string; userId: string } | null;
  settings: () => ActivitySettings;
  fetch: (custom: CustomActivities | null) => Promise<DetectedActivity[] | null>;
  publish: (activities: PublishedActivity[], signal: AbortSignal) => Promise<unknown>;
  hidden: () => boolean;
  android: () => boolean;
  watch: (enabled: boolean) => Promise<unknown>;
}

function customMap(settings: ActivitySettings): CustomActivities | null {
  const out: CustomActivities = {};
  for (const [key, value] of Object.entries(settings.customActivities ?? {})) {
    if (typeof value === 'string') out[key] = value;
  }
  return Object.keys(out).length > 0 ? out : null;
}

export class ActivityPublisher {
  private disposed = false;
  private running = false;
  private rerun = false;
  private generation = 0;
  private emptyCount = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private inFlight: AbortController | null = null;
  private lastPublished: PublishedActivity[] | null = null;
  private lastPublishedAt = 0;
  private accountKey: string | null = null;
  private settingsText: string;
  private watching = false;
  private readonly listeners: Array<[EventTarget, string, EventListener]> = [];

  constructor(private readonly deps: PublisherDeps) {
    this.settingsText = JSON.stringify(deps.settings());
  }

  start(): void {
    if (this.deps.android()) {
      void this.deps.watch(this.deps.settings().enabled).then(
        () => (this.watching = true),
        () => (this.watching = false),
      );
    }
    const listen = (target: EventTarget, name: string, handler: () => void) => {
      target.addEventListener(name, handler);
      this.listeners.push([target, name, handler]);
    };
    listen(window, 'tuvimo_settings_changed', () => {
      const text = JSON.stringify(this.deps.settings());
      if (text === this.settingsText) return;
      this.settingsText = text;
      if (this.deps.android()) void this.deps.watch(this.deps.settings().enabled).catch(() => {});
      this.invalidate();
      this.runNow();
    });
    listen(window, 'tuvimo_host_will_change', () => this.invalidate());
    const afresh = () => {
      this.invalidate();
      this.forget();
      this.runNow();
    };
    for (const name of ['tuvimo_host_changed', 'online', 'tuvimo_presence_connected']) listen(window, name, afresh);
    listen(document, 'visibilitychange', () => {
      if (!this.deps.hidden()) afresh();
    });
    listen(window, MUSIC_ACTIVITY_CHANGED_EVENT, () => {
      this.invalidate();
      this.clearTimer();
      this.runNow();
    });
    listen(window, 'tuvimo:android-resume', () => {
      if (this.deps.android()) void this.deps.watch(this.deps.settings().enabled).catch(() => {});
      afresh();
    });
    this.schedule(FIRST_RUN_MS);
  }

  stop(): void {
    this.disposed = true;
    this.invalidate();
    this.clearTimer();
    for (const [target, name, handler] of this.listeners) target.removeEventListener(name, handler);
    this.listeners.length = 0;
    if (this.deps.android()) void this.deps.watch(false).catch(() => {});
  }

  private invalidate(): void {
    this.generation += 1;
    this.inFlight?.abort();
    this.inFlight = null;
  }

  private forget(): void {
    this.lastPublished = null;
    this.lastPublishedAt = 0;
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(ms: number): void {
    this.clearTimer();
    if (this.disposed) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.runNow();
    }, ms);
  }

  private runNow(): void {
    if (this.disposed) return;
    if (this.running) {
      this.rerun = true;
      return;
    }
    this.running = true;
    void this.run().finally(() => {
      this.running = false;
      if (this.disposed) return;
      if (this.rerun) {
        this.rerun = false;
        this.runNow();
        return;
      }
      this.schedule(this.nextDelay());
    });
  }

  private nextDelay(): number {
    if (!this.deps.settings().enabled) return DISABLED_MS;
    if (this.deps.android() && this.watching) return WATCHED_MS;
    if (this.deps.hidden()) return HIDDEN_MS;
    return this.lastPublished && this.lastPublished.length > 0 ? ACTIVE_MS : IDLE_MS;
  }

  private async run(): Promise<void> {
    try {
      const account = this.deps.account();
      const key = account ? `${account.apiBase}|${account.userId}` : null;
      if (key !== this.accountKey) {
        this.accountKey = key;
        this.forget();
        this.emptyCount = 0;
      }
      if (!account) return;
      const generation = this.generation;
      const stale = () => this.disposed || this.generation !== generation || this.currentKey() !== key;
      const settings = this.deps.settings();
      if (!settings.enabled) {
        if (this.lastPublished === null || this.lastPublished.length > 0) await this.send([], stale);
        return;
      }
      const detected = await this.deps.fetch(customMap(settings));
      if (!detected || stale()) return;
      const now = Math.floor(Date.now() / 1000);
      const list = toPublished(
        detected,
        {
          disabledActivityNames: Array.isArray(settings.disabledActivityNames) ? settings.disabledActivityNames : [],
          shareTrackDetails: settings.shareTrackDetails !== false,
        },
        now,
      );
      if (list.length === 0 && this.lastPublished && this.lastPublished.length > 0) {
        this.emptyCount += 1;
        if (this.emptyCount < 2) return;
      } else if (list.length > 0) {
        this.emptyCount = 0;
      }
      const due =
        activitiesChanged(this.lastPublished, list, now) ||
        (list.length > 0 && Date.now() - this.lastPublishedAt >= REPUBLISH_MS);
      if (due) await this.send(list, stale);
    } catch {
      // Errors of a run are dropped; the next run tries again.
    }
  }

  private currentKey(): string | null {
    const account = this.deps.account();
    return account ? `${account.apiBase}|${account.userId}` : null;
  }

  private async send(list: PublishedActivity[], stale: () => boolean): Promise<void> {
    if (stale()) return;
    const controller = new AbortController();
    this.inFlight = controller;
    try {
      await this.deps.publish(list, controller.signal);
      if (!stale()) {
        this.lastPublished = list;
        this.lastPublishedAt = Date.now();
      }
    } catch {
      // A failed or aborted publication leaves the last list as it was.
    } finally {
      if (this.inFlight === controller) this.inFlight = null;
    }
  }
}

/** The dependencies of the running client. */
export function defaultPublisherDeps(parts: {
  account: PublisherDeps['account'];
  settings: PublisherDeps['settings'];
  publish: PublisherDeps['publish'];
}): PublisherDeps {
  return {
    ...parts,
    fetch: fetchCurrentActivities,
    hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
    android: hasMusicBridge,
    watch: (enabled) => musicRequest('watchActivities', { enabled }),
  };
}
