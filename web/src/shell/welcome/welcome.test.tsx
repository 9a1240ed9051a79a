import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { computeViewport } from './viewport';
import { WelcomeModal } from './WelcomeModal';
import { WELCOME_PENDING_KEY, consumeWelcomePending, markWelcomePending } from './welcomeState';
import { mountedRoot } from '../testing/mountedRoot';

describe('welcome mark', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it('is taken once', () => {
    markWelcomePending();
    expect(localStorage.getItem(WELCOME_PENDING_KEY)).toBe('1');
    expect(consumeWelcomePending()).toBe(true);
    expect(consumeWelcomePending()).toBe(false);
    localStorage.setItem(WELCOME_PENDING_KEY, 'yes');
    expect(consumeWelcomePending()).toBe(false);
  });

  it('never shows and never throws without storage', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(() => markWelcomePending()).not.toThrow();
    vi.restoreAllMocks();
    localStorage.setItem(WELCOME_PENDING_KEY, '1');
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(consumeWelcomePending()).toBe(false);
  });
});

describe('viewport record', () => {
  it.each([
    [320, 700, false, 'mobile', { isMobile: true, showDrawer: true, isLandscape: false }],
    [480, 900, false, 'mobile', { isMobile: true, showDrawer: true }],
    [481, 900, false, 'compact', { isMobile: true, showDrawer: true }],
    [768, 1000, false, 'compact', { isMobile: true, showDrawer: true }],
    [769, 1000, false, 'tablet', { isNarrow: true, showDrawer: true, isMobile: false }],
    [1024, 768, false, 'tablet', { isNarrow: true, showDrawer: true }],
    [1025, 768, false, 'desktop', { isDesktop: true, showDrawer: false, isLandscape: false }],
    [800, 400, true, 'compact', { isMobile: true, isLandscape: true }],
    [800, 400, false, 'tablet', { isNarrow: true, isLandscape: false }],
    [1000, 700, true, 'tablet', { isNarrow: true }],
  ] as const)('%i × %i (coarse %s) is %s', (width, height, coarsePointer, breakpoint, flags) => {
    const state = computeViewport({ width, height, coarsePointer });
    expect(state.breakpoint).toBe(breakpoint);
    expect(state).toMatchObject({ width, height, ...flags });
  });

  it('takes the orientation from the screen when it reports one', () => {
    expect(computeViewport({ width: 400, height: 300, coarsePointer: true, orientationType: 'portrait-primary' }).isLandscape).toBe(false);
    expect(computeViewport({ width: 300, height: 400, coarsePointer: true, orientationType: 'landscape-primary' }).isLandscape).toBe(true);
    expect(computeViewport({ width: 1200, height: 400, coarsePointer: false, orientationType: 'landscape-primary' }).isLandscape).toBe(false);
  });
});

describe('welcome dialog', () => {
  let appRoot: HTMLDivElement;

  beforeEach(() => {
    localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'en' }));
    appRoot = document.createElement('div');
    appRoot.id = 'root';
    document.body.appendChild(appRoot);
  });

  afterEach(() => {
    appRoot.remove();
    localStorage.clear();
  });
  const mounted = mountedRoot(() => appRoot);

  function open(width: number, onClose = vi.fn()) {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 900 });
    mounted.render(<WelcomeModal onClose={onClose} />);
    return onClose;
  }

  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
  const entries = () => [...document.querySelectorAll('.welcome-entry')].map((e) => e.getAttribute('data-icon'));

  it('shows six entries on a wide screen and four in compact mode', () => {
    open(1280);
    expect(entries()).toEqual(['messages', 'world', 'headphones', 'theme', 'bot', 'lock']);
    expect(dialog()?.getAttribute('aria-labelledby')).toBe('welcome-title');
    expect(document.getElementById('welcome-title')?.textContent).toBe('Welcome to Tuvimo 🎉');
    mounted.render(<></>);
    open(600);
    expect(entries()).toEqual(['messages', 'world', 'headphones', 'theme']);
    expect(document.querySelector('.welcome-tip')?.textContent).toBe('Swipe right to open the list of servers and chats.');
  });

  it('makes the page inert while open, keeps the focus inside and undoes it all on close', () => {
    const before = document.createElement('button');
    document.body.appendChild(before);
    before.focus();
    const onClose = open(1280);
    expect(appRoot.hasAttribute('inert')).toBe(true);
    expect(document.documentElement.classList.contains('welcome-open')).toBe(true);
    const close = document.querySelector<HTMLButtonElement>('.welcome-close')!;
    const start = document.querySelector<HTMLButtonElement>('.welcome-start')!;
    expect(document.activeElement).toBe(close);
    act(() => void dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true })));
    expect(document.activeElement).toBe(start);
    act(() => void dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true })));
    expect(document.activeElement).toBe(close);
    act(() => void dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
    mounted.render(<></>);
    expect(appRoot.hasAttribute('inert')).toBe(false);
    expect(document.documentElement.classList.contains('welcome-open')).toBe(false);
    expect(document.activeElement).toBe(before);
    before.remove();
  });
});
