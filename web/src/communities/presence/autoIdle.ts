// Automatic idle: after `idleTimeoutMinutes` without input (in the page, or anywhere in the
// system when the shell can tell) an "online" user becomes "idle", and input brings them back.
// Only an idle status this logic set is lifted by it; "dnd" and "invisible" are never touched.
import { getSystemIdleMs } from '../../shell/idle/systemIdle';
import { IDLE_TIMEOUT_CHOICES, loadDesktopPrefs } from '../../shell/core/desktopPrefs';
import { getCurrentUserStatus, setCurrentUserStatus, type Status } from './ownStatus';

export const FIRST_CHECK_MS = 3000;
export const CHECK_INTERVAL_MS = 15000;
export const SLEEP_GAP_MS = 60000;
export const IDLE_TIMEOUTS = IDLE_TIMEOUT_CHOICES;

/** The desktop preference; anything outside the list reads as 10. */
export function idleTimeoutMinutes(): number {
  return loadDesktopPrefs().idleTimeoutMinutes;
}

export interface AutoIdleDeps {
  updateStatus: (status: Status) => Promise<unknown>;
  systemIdleMs: () => Promise<number | null>;
  timeoutMinutes: () => number;
}

const ACTIVITY_EVENTS = ['mousedown', 'mousemove', 'keydown', 'scroll', 'touchstart', 'click', 'focus'] as const;

export class AutoIdle {
  private lastActivity = Date.now();
  private lastCheck = Date.now();
  private autoIdled = false;
  private checking = false;
  private keepActive = false;
  private timers: ReturnType<typeof setTimeout>[] = [];
  private stopped = false;
  private readonly onActivity = () => {
    this.lastActivity = Date.now();
    this.leave();
  };
  private readonly onVisible = () => {
    if (document.visibilityState === 'visible') this.onActivity();
  };

  constructor(private readonly deps: AutoIdleDeps) {}

  start(): void {
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, this.onActivity, { passive: true });
    document.addEventListener('visibilitychange', this.onVisible);
    this.lastCheck = Date.now();
    this.timers.push(
      setTimeout(() => {
        void this.check();
        this.timers.push(setInterval(() => void this.check(), CHECK_INTERVAL_MS));
      }, FIRST_CHECK_MS),
    );
  }

  stop(): void {
    this.stopped = true;
    for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, this.onActivity);
    document.removeEventListener('visibilitychange', this.onVisible);
    for (const t of this.timers) {
      clearTimeout(t);
      clearInterval(t);
    }
    this.timers = [];
  }

  /** True while the user is in a call or a voice channel: counts as activity. */
  setKeepActive(value: boolean): void {
    const was = this.keepActive;
    this.keepActive = value;
    if (value && !was) this.onActivity();
  }

  async check(): Promise<void> {
    if (this.checking || this.stopped) return;
    this.checking = true;
    try {
      const now = Date.now();
      if (now - this.lastCheck > SLEEP_GAP_MS) this.lastActivity = now;
      this.lastCheck = now;
      const status = getCurrentUserStatus();
      if (status === 'dnd' || status === 'invisible') return;
      if (this.keepActive) {
        this.lastActivity = now;
        this.leave();
        return;
      }
      const timeout = this.deps.timeoutMinutes() * 60000;
      if (timeout <= 0) {
        this.leave();
        return;
      }
      const system = await this.deps.systemIdleMs();
      const at = Date.now();
      if (system !== null && system < timeout) this.lastActivity = Math.max(this.lastActivity, at - system);
      if (at - this.lastActivity >= timeout) this.enter();
      else this.leave();
    } finally {
      this.checking = false;
    }
  }

  private enter(): void {
    if (this.autoIdled || getCurrentUserStatus() !== 'online') return;
    this.autoIdled = true;
    this.deps.updateStatus('idle').then(
      () => setCurrentUserStatus('idle'),
      () => (this.autoIdled = false),
    );
  }

  private leave(): void {
    if (!this.autoIdled) return;
    this.autoIdled = false;
    const status = getCurrentUserStatus();
    if (status !== 'idle' && status !== null) return;
    this.deps.updateStatus('online').then(
      () => setCurrentUserStatus('online'),
      () => {},
    );
  }
}

export function defaultAutoIdleDeps(updateStatus: AutoIdleDeps['updateStatus']): AutoIdleDeps {
  return { updateStatus, systemIdleMs: getSystemIdleMs, timeoutMinutes: idleTimeoutMinutes };
}
