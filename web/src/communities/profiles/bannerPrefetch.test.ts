import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../shell/api/api';
import * as images from '../../messaging/media/imageCaches';
import * as snapshots from '../../shell/api/snapshotCache';
import { BANNER_MARKS, prefetchMemberBanners, profileBannerPrefetch, resetBannerPrefetchForTests } from './bannerPrefetch';

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

/** Profile reads that answer only when the test says so. */
function heldProfiles() {
  const pending: { id: number; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const spy = vi.spyOn(api, 'getUserProfile').mockImplementation(
    (id: number | string) => new Promise((resolve, reject) => pending.push({ id: Number(id), resolve, reject })),
  );
  return { pending, spy };
}

let account = 'a';
beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-01T10:00:00Z') });
  account = 'a';
  vi.spyOn(snapshots, 'accountCacheKey').mockImplementation(() => account);
  vi.spyOn(images, 'preloadImages').mockImplementation(() => {});
});
afterEach(() => {
  resetBannerPrefetchForTests();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('banner prefetch', () => {
  it('shares a request in flight, asks again only after 5 minutes, and 30 seconds after a failure', async () => {
    const { pending, spy } = heldProfiles();
    const first = profileBannerPrefetch(7);
    const second = profileBannerPrefetch(7);
    expect(second).toBe(first);
    pending[0].resolve({ profile: { banner_url: '/b7.png' } });
    await first;
    expect(images.preloadImages).toHaveBeenCalledWith(['/b7.png']);

    await profileBannerPrefetch(7);
    vi.advanceTimersByTime(5 * 60_000 - 1);
    await profileBannerPrefetch(7);
    expect(spy).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    void profileBannerPrefetch(7);
    expect(spy).toHaveBeenCalledTimes(2);

    pending[1].reject(new Error('offline'));
    await flush();
    vi.advanceTimersByTime(29_999);
    await profileBannerPrefetch(7);
    expect(spy).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    void profileBannerPrefetch(7);
    expect(spy).toHaveBeenCalledTimes(3);
  });

  it('another account asks for itself, and a job whose account changed while queued does nothing', async () => {
    const { pending, spy } = heldProfiles();
    for (const id of [1, 2, 3, 4]) void profileBannerPrefetch(id);
    expect(spy).toHaveBeenCalledTimes(3);
    account = 'b';
    pending[0].resolve({});
    await flush();
    // The fourth started under account "a" and ends without a request.
    expect(spy).toHaveBeenCalledTimes(3);
    void profileBannerPrefetch(1);
    expect(spy).toHaveBeenCalledTimes(4);
  });

  it('ten members without known banners: at most three requests at once, null banners skipped, stopped when the list goes', async () => {
    const { pending, spy } = heldProfiles();
    let current = true;
    const members = [...Array.from({ length: 10 }, (_, i) => ({ user_id: i + 1 })), { user_id: 99, banner_url: null }];
    const done = prefetchMemberBanners(members, () => current);
    let most = 0;
    for (let round = 0; round < 3; round++) {
      await flush();
      most = Math.max(most, pending.filter(Boolean).length);
      for (let i = 0; i < pending.length; i++) {
        if (!pending[i]) continue;
        pending[i].resolve({});
        delete pending[i];
      }
    }
    current = false;
    await flush();
    for (const p of pending) p?.resolve({});
    await done;
    expect(most).toBe(3);
    expect(spy.mock.calls.map((c) => Number(c[0]))).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });

  it('keeps at most 300 marks, the oldest dropped first', async () => {
    const spy = vi.spyOn(api, 'getUserProfile').mockResolvedValue({});
    for (let id = 1; id <= BANNER_MARKS + 1; id++) await profileBannerPrefetch(id);
    spy.mockClear();
    await profileBannerPrefetch(2);
    expect(spy).not.toHaveBeenCalled();
    await profileBannerPrefetch(1);
    expect(spy).toHaveBeenCalledTimes(1);
  });
});
