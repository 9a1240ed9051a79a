import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/api';
import { getHostReadiness, subscribeHostReadiness } from './hostReadiness';
import { OnboardingHint, useOnboardingHints } from './onboarding';
import { pullDistance, PULL_TRIGGER_PX } from './pullToRefresh';
import { MessageListSkeleton } from './skeletons';
import { mountedRoot } from '../testing/mountedRoot';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('host readiness', () => {
  afterEach(() => vi.restoreAllMocks());

  it('takes only well-formed answers of the current host and resets on a host switch', async () => {
    const answers = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    let call = 0;
    vi.spyOn(api, 'getHostReadiness').mockImplementation(() => answers[call++].promise as never);
    const seen: unknown[] = [];
    const stop = subscribeHostReadiness(() => seen.push(getHostReadiness()));

    answers[0].resolve({ installing: true, files: false, media: false });
    await Promise.resolve();
    await Promise.resolve();
    expect(getHostReadiness()).toEqual({ installing: true, files: false, media: false });

    // The host changes while its poll is out: reset at once, the old answer is dropped.
    window.dispatchEvent(new Event('tuvimo_host_session_ready'));
    expect(getHostReadiness()).toEqual({ installing: false, files: true, media: true });
    answers[1].resolve({ installing: true, files: 'no', media: false }); // not booleans: ignored
    answers[2].resolve({ installing: false, files: true, media: true });
    await new Promise((r) => setTimeout(r, 0));
    expect(getHostReadiness()).toEqual({ installing: false, files: true, media: true });
    expect(seen).toHaveLength(2);
    stop();
  });
});

describe('shared view pieces', () => {
  beforeEach(() => {
    localStorage.clear();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const mounted = mountedRoot();

  it('draws messages 1, 2, 4 and 5 of the default list as consecutive', () => {
    mounted.render(<MessageListSkeleton />);
    const rows = Array.from(mounted.container.querySelectorAll('.skeleton-message'));
    expect(rows.map((row) => row.hasAttribute('data-consecutive'))).toEqual([false, true, true, false, true, true]);
    expect(rows.map((row) => (row.querySelector('.skeleton-message__bubble') as HTMLElement).style.width)).toEqual(
      ['320px', '240px', '360px', '280px', '200px', '300px'],
    );
    expect(mounted.container.querySelector('.skeleton-list')?.getAttribute('aria-hidden')).toBe('true');
  });

  it('pulls 0.55 px per px up to 90, refreshing from 55', () => {
    expect(pullDistance(100)).toBeCloseTo(55);
    expect(pullDistance(100) >= PULL_TRIGGER_PX).toBe(true);
    expect(pullDistance(99)).toBeCloseTo(54.45);
    expect(pullDistance(99) < PULL_TRIGGER_PX).toBe(true);
    expect(pullDistance(1000)).toBe(90);
    expect(pullDistance(-5)).toBe(0);
  });

  it('shows "createServer" once "welcome" is dismissed; hiding all hides every hint until reset', () => {
    vi.useFakeTimers();
    let hints!: ReturnType<typeof useOnboardingHints>;
    function Hints() {
      hints = useOnboardingHints();
      const id = hints.isVisible('welcome') ? 'welcome' : 'createServer';
      return <OnboardingHint id={id} visible={hints.isVisible(id)} onDismiss={hints.dismiss} onDismissAll={hints.dismissAll} steps={['a', 'b', 'c']} />;
    }
    mounted.render(<Hints />);
    const title = () => mounted.container.querySelector('.onboarding-hint__title')?.textContent;
    expect(title()).toBe('Добро пожаловать в Tuvimo!');
    expect(mounted.container.querySelectorAll('.onboarding-hint__steps li')).toHaveLength(3);
    act(() => mounted.container.querySelector<HTMLButtonElement>('.kit-button--primary')!.click());
    act(() => vi.advanceTimersByTime(250));
    expect(title()).toBe('Создайте свой сервер');
    expect(localStorage.getItem('tuvimo_onboarding_seen')).toBe('["welcome"]');

    act(() => mounted.container.querySelector<HTMLButtonElement>('.kit-button--link')!.click());
    act(() => vi.advanceTimersByTime(250));
    expect(mounted.container.querySelector('.onboarding-hint')).toBeNull();
    expect(hints.dismissedAll).toBe(true);
    act(() => hints.reset());
    expect(title()).toBe('Добро пожаловать в Tuvimo!');
  });
});
