// Background reads of other users' banners for lists that show them behind rows: at most three
// profile requests at once, a user asked again no sooner than 5 minutes after a success and
// 30 seconds after a failure, and a job whose account changed while it waited does nothing.
import { api } from '../../shell/api/api';
import { accountCacheKey } from '../../shell/api/snapshotCache';
import { preloadImages } from '../../messaging/media/imageCaches';

export const BANNER_FRESH_MS = 5 * 60_000;
export const BANNER_RETRY_MS = 30_000;
export const BANNER_MARKS = 300;
export const BANNER_JOBS = 3;

interface Job {
  key: string;
  account: string;
  userId: number;
  done: () => void;
}

// Insertion order is age: the first key is the oldest mark.
const nextAllowed = new Map<string, number>();
const inFlight = new Map<string, Promise<void>>();
const queue: Job[] = [];
let running = 0;

const keyOf = (account: string, userId: number) => `${account}:profile-banner:${userId}`;

function mark(key: string, until: number): void {
  nextAllowed.delete(key);
  nextAllowed.set(key, until);
  while (nextAllowed.size > BANNER_MARKS) nextAllowed.delete(nextAllowed.keys().next().value as string);
}

function bannerOf(answer: unknown): string | null {
  const profile = answer && typeof answer === 'object' ? (answer as { profile?: { banner_url?: unknown } }).profile : null;
  return typeof profile?.banner_url === 'string' && profile.banner_url ? profile.banner_url : null;
}

async function run(job: Job): Promise<void> {
  if (accountCacheKey() !== job.account) return;
  try {
    const answer = await api.getUserProfile(job.userId);
    const banner = bannerOf(answer);
    if (banner) preloadImages([banner]);
    mark(job.key, Date.now() + BANNER_FRESH_MS);
  } catch {
    mark(job.key, Date.now() + BANNER_RETRY_MS);
  }
}

function pump(): void {
  while (running < BANNER_JOBS && queue.length > 0) {
    const job = queue.shift()!;
    running += 1;
    void run(job).finally(() => {
      running -= 1;
      inFlight.delete(job.key);
      job.done();
      pump();
    });
  }
}

/** Reads one user's profile for its banner, unless marked or already under way (then shared). */
export function profileBannerPrefetch(userId: number): Promise<void> {
  const account = accountCacheKey();
  const key = keyOf(account, userId);
  if ((nextAllowed.get(key) ?? 0) > Date.now()) return Promise.resolve();
  const shared = inFlight.get(key);
  if (shared) return shared;
  const promise = new Promise<void>((done) => queue.push({ key, account, userId, done }));
  inFlight.set(key, promise);
  pump();
  return promise;
}

/** The members whose banner is unknown (absent, not null), read one after another by three workers. */
export async function prefetchMemberBanners(members: readonly { user_id: number; banner_url?: string | null }[], isCurrent: () => boolean): Promise<void> {
  const unknown = members.filter((m) => !('banner_url' in m));
  let next = 0;
  const worker = async () => {
    while (isCurrent() && next < unknown.length) await profileBannerPrefetch(unknown[next++].user_id);
  };
  await Promise.all(Array.from({ length: BANNER_JOBS }, worker));
}

export function resetBannerPrefetchForTests(): void {
  nextAllowed.clear();
  inFlight.clear();
  queue.length = 0;
  running = 0;
}
