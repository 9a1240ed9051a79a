// How the panel follows jobs: the 2 s polling of the current job and what each answer leads to,
// and the bounded waits of the admin-panel and web-app tasks.

import { isActive, type ProvisionJob } from './provisioning';

export const JOB_POLL_INTERVAL_MS = 2000;
export const PANEL_POLL_INTERVAL_MS = 2500;
export const WEB_UI_POLL_INTERVAL_MS = 2000;
export const TASK_WAIT_LIMIT_MS = 300_000;

export interface PollOutcome {
  /** Read the job again after the interval. */
  keepPolling: boolean;
  /** The install started in this panel has finished: open its host. */
  openHost: boolean;
  /** The job has ended: refresh the job list. */
  refreshList: boolean;
  /** The job still to open when it succeeds (the one submitted here), or null. */
  remembered: number | null;
}

/** What a fresh read of the current job means, given the job remembered at submit. */
export function afterPoll(job: ProvisionJob, remembered: number | null): PollOutcome {
  if (isActive(job)) return { keepPolling: true, openHost: false, refreshList: false, remembered };
  const opens = job.status === 'succeeded' && remembered !== null && job.id === remembered;
  return { keepPolling: false, openHost: opens, refreshList: true, remembered: opens ? null : remembered };
}

export interface WaitOptions {
  read: () => Promise<ProvisionJob>;
  /** Each read becomes the current job. */
  onJob?: (job: ProvisionJob) => void;
  intervalMs: number;
  limitMs?: number;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
  /** Stops the wait early (the panel went away); answers null. */
  cancelled?: () => boolean;
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Reads a job after each interval until it is neither pending nor running; answers that job, or
 * null when the limit ran out first. A failed read rejects.
 */
export async function waitForJobEnd(options: WaitOptions): Promise<ProvisionJob | null> {
  const sleep = options.sleep ?? defaultSleep;
  const now = options.now ?? Date.now;
  const limit = options.limitMs ?? TASK_WAIT_LIMIT_MS;
  const started = now();
  for (;;) {
    if (now() - started + options.intervalMs > limit) return null;
    await sleep(options.intervalMs);
    if (options.cancelled?.()) return null;
    const job = await options.read();
    options.onJob?.(job);
    if (!isActive(job)) return job;
  }
}

/** The line shown while the admin panel installs: the log's last line without its trace prefix. */
export function panelProgressLine(job: ProvisionJob | null): string {
  const log = typeof job?.progressLog === 'string' ? job.progressLog : '';
  const lines = log.split('\n').filter((line) => line.trim() !== '');
  const last = lines.at(-1) ?? '';
  return last.startsWith('TUVIMO_PANEL_TRACE: ') ? last.slice('TUVIMO_PANEL_TRACE: '.length) : last;
}
