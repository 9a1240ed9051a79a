// Layout adaptation to the on-screen keyboard and the visible viewport: the Android shell (with
// the window insets it reports) and mobile browsers. On the desktop both installers do nothing.
import { getPlatformName, isAndroidShell } from '../bridge/platform';
import { getAndroidWindowInsets, requestAndroidWindowInsets } from './androidBridge';

const px = (n: number) => `${Math.round(n * 100) / 100}px`;

function isEditable(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLElement && el.isContentEditable) return true;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement;
}

export function installMobileWebViewport(): () => void {
  const vv = typeof window === 'undefined' ? undefined : window.visualViewport;
  if (!vv || getPlatformName() !== 'MobileWeb') return () => {};
  const root = document.documentElement;
  let frame = 0;
  const update = () => {
    frame = 0;
    if (Math.abs(vv.scale - 1) > 0.01) return;
    const top = Math.max(0, vv.offsetTop);
    const height = Math.max(1, vv.height);
    const bottom = Math.max(0, window.innerHeight - height - top);
    root.classList.add('mobile-web');
    root.style.setProperty('--mobile-web-viewport-top', px(top));
    root.style.setProperty('--mobile-web-viewport-height', px(height));
    root.style.setProperty('--mobile-web-bottom-inset', px(bottom));
    root.classList.toggle('mobile-web-keyboard-open', isEditable(document.activeElement) && window.innerHeight - vv.height > 120);
  };
  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(update);
  };
  vv.addEventListener('resize', schedule);
  vv.addEventListener('scroll', schedule);
  window.addEventListener('resize', schedule, { passive: true });
  window.addEventListener('orientationchange', schedule);
  document.addEventListener('focusin', schedule);
  document.addEventListener('focusout', schedule);
  update();
  return () => {
    if (frame) cancelAnimationFrame(frame);
    vv.removeEventListener('resize', schedule);
    vv.removeEventListener('scroll', schedule);
    window.removeEventListener('resize', schedule);
    window.removeEventListener('orientationchange', schedule);
    document.removeEventListener('focusin', schedule);
    document.removeEventListener('focusout', schedule);
    root.classList.remove('mobile-web', 'mobile-web-keyboard-open');
    for (const v of ['--mobile-web-viewport-top', '--mobile-web-viewport-height', '--mobile-web-bottom-inset']) root.style.removeProperty(v);
  };
}

interface WindowInsets {
  imeBottom: number;
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
  animating?: boolean;
}

const COMPOSER = '.message-input-container.fixed';
const MESSAGE_VIEWPORT = '.chat-messages-viewport, .public-messages-viewport, .public-comments-viewport';
const SCROLL_TRACK = '.chat-messages-scroll-area > .scroll-area-track-vertical, .public-messages-scroll-area > .scroll-area-track-vertical';
const ROOT_CLASSES = ['android-visual-viewport', 'android-keyboard-open', 'android-ime-animating', 'android-ime-composited'];
const ROOT_VARS = [
  '--app-safe-area-top', '--app-safe-area-bottom', '--app-safe-area-left', '--app-safe-area-right',
  '--app-viewport-offset-top', '--app-viewport-height', '--app-ime-inset',
];

function finite(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

export function installAndroidViewport(): () => void {
  const vv = typeof window === 'undefined' ? undefined : window.visualViewport;
  if (!vv || !isAndroidShell()) return () => {};
  const root = document.documentElement;
  const has = (c: string) => root.classList.contains(c);
  const panelOpen = () => has('android-composer-panel-open');
  const restoring = () => has('android-composer-restoring-keyboard');
  const searching = () => has('android-composer-searching');
  const resizing = () => has('android-composer-resizing');

  let fullHeight = Math.max(window.innerHeight, vv.height);
  let inset = 0;
  let native = false;
  let animating = false;
  let keyboardOpen = false;
  let baseBottom: number | null = null;
  let transformBase = 0;
  let anchored = false;
  let basePadding: number | null = null;
  let baseComposerHeight = 0;
  let lastPadding = 0;
  let composer: HTMLElement | null = null;
  let composerObserver: ResizeObserver | null = null;
  let lastOffset = '';
  let lastRise = '';
  let frame = 0;
  let pendingInset = 0;
  const safeArea: Record<string, string> = {};

  const rise = (r: number) => (baseBottom === null ? Math.max(0, r) : Math.max(0, r + 2 - baseBottom));
  const messageViewport = () => document.querySelector<HTMLElement>(MESSAGE_VIEWPORT);
  const isAnchored = (el: HTMLElement | null) => !!el && el.scrollHeight - el.scrollTop - el.clientHeight < 120;
  const composerHeightWithoutPanel = () => {
    const c = composer;
    if (!c) return 0;
    const panel = c.querySelector<HTMLElement>('.mobile-composer-panel');
    return c.getBoundingClientRect().height - (panel ? panel.getBoundingClientRect().height : 0);
  };

  const writeOffset = () => {
    const value = px(inset > 1 ? Math.max(0, vv.offsetTop) : 0);
    if (value !== lastOffset) {
      lastOffset = value;
      root.style.setProperty('--app-viewport-offset-top', value);
    }
  };

  const dropComposerLift = () => {
    root.classList.remove('android-ime-composited');
    composer?.style.removeProperty('--message-input-ime-base-bottom');
    composer?.style.removeProperty('--message-input-ime-rise');
    baseBottom = null;
    lastRise = '';
  };

  const findComposer = () => {
    if (composer && composer.isConnected) return composer;
    composerObserver?.disconnect();
    composer = document.querySelector<HTMLElement>(COMPOSER);
    baseBottom = null;
    lastRise = '';
    if (composer && typeof ResizeObserver !== 'undefined') {
      composerObserver = new ResizeObserver(() => {
        if (inset > 1 && !animating && !restoring() && !resizing() && !panelOpen()) {
          anchored = isAnchored(messageViewport());
          applyInset(inset, true);
        }
      });
      composerObserver.observe(composer);
    }
    return composer;
  };

  const liftComposer = (r: number) => {
    const c = findComposer();
    if (!c) return;
    const holdPanel = panelOpen() && !restoring() && !searching();
    c.style.setProperty('--message-input-ime-inset', px(holdPanel ? 0 : r));
    if ((panelOpen() && !searching()) || restoring() || !native || (r <= 1 && !animating)) {
      dropComposerLift();
      return;
    }
    if (baseBottom === null) {
      const wasOpen = has('android-keyboard-open');
      root.classList.remove('android-keyboard-open');
      const measured = parseFloat(getComputedStyle(c).bottom);
      if (wasOpen) root.classList.add('android-keyboard-open');
      const safeBottom = parseFloat(safeArea['--app-safe-area-bottom'] ?? '0') || 0;
      baseBottom = Number.isFinite(measured) ? measured : safeBottom + 2;
      c.style.setProperty('--message-input-ime-base-bottom', px(baseBottom));
      root.classList.add('android-ime-composited');
    }
    const value = px(Math.max(0, r + 2 - baseBottom) - Math.max(0, Math.round(fullHeight) - window.innerHeight));
    if (value !== lastRise) {
      lastRise = value;
      c.style.setProperty('--message-input-ime-rise', value);
    }
  };

  const releasePadding = () => {
    const vp = messageViewport();
    if (vp) {
      vp.classList.remove('android-ime-message-padding');
      vp.style.removeProperty('--app-ime-messages-padding');
      if (anchored) vp.scrollTop -= lastPadding;
    }
    basePadding = null;
    lastPadding = 0;
  };

  const moveContent = (r: number) => {
    if (panelOpen() || restoring() || !anchored) return;
    const child = messageViewport()?.firstElementChild as HTMLElement | null;
    if (!child) return;
    child.style.transition = 'none';
    child.style.transform = `translateY(${transformBase - rise(r)}px)`;
  };

  const clearTransform = () => {
    const child = messageViewport()?.firstElementChild as HTMLElement | null;
    if (child) {
      child.style.removeProperty('transform');
      child.style.removeProperty('transition');
    }
  };

  function applyInsetNow(r: number) {
    if (restoring()) return;
    if (animating) {
      moveContent(r);
      return;
    }
    liftComposer(r);
    const effective = panelOpen() ? 0 : r;
    const track = document.querySelector<HTMLElement>(SCROLL_TRACK);
    track?.style.setProperty('bottom', px(effective), 'important');
    const vp = messageViewport();
    if (vp && effective > 1) {
      if (basePadding === null) {
        anchored = isAnchored(vp);
        basePadding = parseFloat(getComputedStyle(vp).paddingBottom) || 0;
        baseComposerHeight = composerHeightWithoutPanel();
      }
      const padding = basePadding + rise(effective) + (composerHeightWithoutPanel() - baseComposerHeight);
      vp.style.setProperty('--app-ime-messages-padding', px(padding));
      vp.classList.add('android-ime-message-padding');
      if (anchored) vp.scrollTop += padding - lastPadding;
      lastPadding = padding;
    }
    window.dispatchEvent(new Event('tuvimo:chat-scroll-boundary-change'));
  }

  function applyInset(r: number, immediate: boolean) {
    if (immediate) {
      applyInsetNow(r);
      return;
    }
    pendingInset = r;
    if (!frame) frame = requestAnimationFrame(() => {
      frame = 0;
      applyInsetNow(pendingInset);
    });
  }

  const viewportUpdate = () => {
    if (native) {
      writeOffset();
      if (animating) return;
      root.style.setProperty('--app-viewport-height', px(fullHeight));
      root.style.setProperty('--app-ime-inset', px(inset));
      root.classList.add('android-visual-viewport');
      root.classList.toggle('android-keyboard-open', inset > 1);
      applyInset(inset, true);
      if (inset <= 1) fullHeight = Math.max(window.innerHeight, vv.height);
      return;
    }
    const offset = Math.max(0, vv.offsetTop);
    const h = Math.max(1, window.innerHeight);
    const v = Math.max(1, vv.height);
    const height = fullHeight - h > 80 || fullHeight - v > 80 ? Math.min(h, v) : Math.min(v, Math.max(1, h - offset));
    keyboardOpen = (offset > 1 || fullHeight - height > 80) && (isEditable(document.activeElement) || keyboardOpen);
    root.style.setProperty('--app-viewport-offset-top', px(offset));
    root.style.setProperty('--app-viewport-height', px(height));
    root.style.setProperty('--app-ime-inset', '0px');
    applyInset(0, true);
    root.classList.add('android-visual-viewport');
    root.classList.toggle('android-keyboard-open', keyboardOpen);
    if (!keyboardOpen && offset <= 1) fullHeight = Math.max(h, v);
  };

  const onInsets = (record: unknown) => {
    const r = record as Partial<WindowInsets> | null;
    const ime = finite(r?.imeBottom);
    if (!r || ime === null || ime < 0) return;
    for (const [name, value] of [
      ['--app-safe-area-top', finite(r.top) ?? 0],
      ['--app-safe-area-bottom', finite(r.bottom) ?? 0],
      ['--app-safe-area-left', finite(r.left) ?? 0],
      ['--app-safe-area-right', finite(r.right) ?? 0],
    ] as const) {
      const text = px(Math.max(0, value));
      if (safeArea[name] !== text) {
        safeArea[name] = text;
        root.style.setProperty(name, text);
      }
    }
    native = true;
    inset = ime;
    animating = r.animating === true;
    root.classList.toggle('android-ime-animating', animating);
    fullHeight = Math.max(fullHeight, window.innerHeight, vv.height);
    writeOffset();
    if (animating) {
      moveContent(inset);
      root.classList.add('android-visual-viewport');
      if (inset > 1) root.classList.add('android-keyboard-open');
      return;
    }
    viewportUpdate();
    if (inset <= 1) releasePadding();
    clearTransform();
    transformBase = panelOpen() || inset <= 1 ? 0 : rise(inset);
  };

  const onInsetsEvent = (e: Event) => onInsets((e as CustomEvent).detail);
  const onFocusIn = (e: FocusEvent) => {
    if (isEditable(e.target as Element)) requestAndroidWindowInsets();
  };
  let snapshot: { scrollTop: number; padding: number; anchored: boolean } | null = null;
  const onPanelChange = () => {
    const vp = messageViewport();
    if (restoring()) {
      if (!snapshot && vp) snapshot = { scrollTop: vp.scrollTop, padding: lastPadding, anchored: isAnchored(vp) };
      liftComposer(inset);
      return;
    }
    if (panelOpen()) releasePadding();
    else dropComposerLift();
    applyInset(inset, true);
    if (snapshot && vp) {
      vp.scrollTop = snapshot.scrollTop + (snapshot.anchored ? lastPadding - snapshot.padding : 0);
    }
    snapshot = null;
  };
  const onAnimationStart = () => {
    if (panelOpen()) return;
    const vp = messageViewport();
    anchored = isAnchored(vp);
    if (inset <= 1 && vp) {
      basePadding = parseFloat(getComputedStyle(vp).paddingBottom) || 0;
      baseComposerHeight = composerHeightWithoutPanel();
    }
    root.classList.add('android-ime-animating');
  };

  window.addEventListener('tuvimo:window-insets', onInsetsEvent);
  window.addEventListener('tuvimo:composer-panel-change', onPanelChange);
  window.addEventListener('tuvimo:ime-animation-start', onAnimationStart);
  vv.addEventListener('resize', viewportUpdate);
  vv.addEventListener('scroll', viewportUpdate);
  window.addEventListener('resize', viewportUpdate);
  document.addEventListener('focusin', onFocusIn);
  document.addEventListener('focusout', viewportUpdate);

  const initial = getAndroidWindowInsets() ?? window.__tuvimoWindowInsets;
  if (initial) onInsets(initial);
  if (!native) viewportUpdate();

  return () => {
    if (frame) cancelAnimationFrame(frame);
    window.removeEventListener('tuvimo:window-insets', onInsetsEvent);
    window.removeEventListener('tuvimo:composer-panel-change', onPanelChange);
    window.removeEventListener('tuvimo:ime-animation-start', onAnimationStart);
    vv.removeEventListener('resize', viewportUpdate);
    vv.removeEventListener('scroll', viewportUpdate);
    window.removeEventListener('resize', viewportUpdate);
    document.removeEventListener('focusin', onFocusIn);
    document.removeEventListener('focusout', viewportUpdate);
    composerObserver?.disconnect();
    releasePadding();
    dropComposerLift();
    clearTransform();
    composer?.style.removeProperty('--message-input-ime-inset');
    document.querySelector<HTMLElement>(SCROLL_TRACK)?.style.removeProperty('bottom');
    root.classList.remove(...ROOT_CLASSES);
    for (const v of ROOT_VARS) root.style.removeProperty(v);
  };
}
