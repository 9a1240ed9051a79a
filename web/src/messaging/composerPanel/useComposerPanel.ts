// The mobile composer's panel under the input (emoji or attachments) in place of the on-screen
// keyboard: opening and closing, its height, Back, Escape and taps on the messages, and handing
// its space back to the keyboard so that the slide follows the keyboard's own motion.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { hideAndroidKeyboard, hasWindowInsetsBridge } from '../../shell/mobile/androidBridge';
import { hasPriorityBackHandler } from '../../shell/mobile/backNavigation';
import {
  KEYBOARD_SEEN,
  PANEL_DEFAULT,
  PANEL_FALLBACK,
  composerPanelBounds,
  openingHeight,
  retargetFrames,
  styleNumber,
  type ComposerPanelKind,
} from './panelModel';

export const PANEL_CLASS = 'mobile-composer-panel';
export const OPEN_CLASS = 'android-composer-panel-open';
export const RESTORING_CLASS = 'android-composer-restoring-keyboard';
export const RESIZING_CLASS = 'android-composer-resizing';
export const SEARCHING_CLASS = 'android-composer-searching';
export const PANEL_CHANGE_EVENT = 'tuvimo:composer-panel-change';
export const RESIZE_END_EVENT = 'tuvimo:composer-resize-end';
export const CLOSE_COMPOSER_EVENT = 'tuvimo:close-composer';
// Our message list's scroller is ".message-list"; the other three are the viewports' own names.
const MESSAGE_VIEWPORTS = '.chat-messages-viewport, .public-messages-viewport, .public-comments-viewport, .message-list';
const INTERACTIVE = 'button, a, input, textarea, video, audio, [role="button"], [contenteditable=""], [contenteditable="true"]';
const SLIDE_EASING = 'cubic-bezier(.2,.8,.2,1)';

/** One keyboard height for the page: the last one above 100 px the controller saw. */
let lastKeyboardHeight = 0;

export function rememberedKeyboardHeight(): number {
  return lastKeyboardHeight;
}

/** Forgets the remembered keyboard height (tests). */
export function resetComposerPanelMemory(): void {
  lastKeyboardHeight = 0;
}

const root = () => document.documentElement;
const announce = (name: string, detail?: unknown) => window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
const reducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
const canAnimate = (el: Element | null): el is HTMLElement => !!el && typeof (el as HTMLElement).animate === 'function';

/** The present vertical offset of an element's transform. */
function translateY(el: HTMLElement): number {
  const value = getComputedStyle(el).transform;
  if (!value || value === 'none') return 0;
  const m = /matrix(3d)?\(([^)]+)\)/.exec(value);
  if (!m) return 0;
  const parts = m[2]!.split(',').map(Number);
  const y = m[1] ? parts[13] : parts[5];
  return Number.isFinite(y) ? y! : 0;
}

interface RestorePlan {
  panelHeight: number;
  target: number;
  safeBottom: number;
  viewportHeight: number;
}

export interface ComposerPanelController {
  panel: ComposerPanelKind;
  height: number;
  setHeight(height: number): void;
  open(kind: Exclude<ComposerPanelKind, 'none'>): void;
  close(): void;
  restoreKeyboard(): void;
  onEditorPointerDown(event: ReactPointerEvent<HTMLElement>): void;
  onEditorPointerUp(event: ReactPointerEvent<HTMLElement>): void;
  onEditorPointerCancel(event: ReactPointerEvent<HTMLElement>): void;
  containerRef: RefObject<HTMLDivElement | null>;
}

export function useComposerPanel(enabled: boolean, input: HTMLElement | null): ComposerPanelController {
  const [panel, setPanel] = useState<ComposerPanelKind>('none');
  const [height, setHeightState] = useState(PANEL_DEFAULT);
  const containerRef = useRef<HTMLDivElement | null>(null);
  const s = useRef({
    open: false,
    kind: 'none' as ComposerPanelKind,
    height: PANEL_DEFAULT,
    restoring: false,
    mayFinish: false,
    plan: null as RestorePlan | null,
    timer: 0 as ReturnType<typeof setTimeout> | 0,
    slide: null as Animation | null,
    restore: null as Animation | null,
    restoreResize: '',
    tap: null as { id: number; x: number; y: number } | null,
    guard: null as (() => void) | null,
    enabled,
    input,
  }).current;
  s.enabled = enabled;
  s.input = input;

  const setHeight = useCallback((h: number) => {
    s.height = h;
    setHeightState(h);
  }, []);

  const panelElement = () => containerRef.current?.querySelector<HTMLElement>(`.${PANEL_CLASS}`) ?? null;

  const clearRestore = () => {
    if (s.timer) clearTimeout(s.timer);
    s.timer = 0;
    s.plan = null;
    s.restore?.cancel();
    s.restore = null;
    const c = containerRef.current;
    if (c) {
      c.style.removeProperty('transform');
      c.style.removeProperty('--composer-restore-resize');
    }
    s.restoreResize = '';
  };

  const close = useCallback(() => {
    if (!s.open) return;
    const c = containerRef.current;
    const oldTop = c?.getBoundingClientRect().top ?? 0;
    const wasRestoring = s.restoring;
    const doc = root();
    const wasSearching = doc.classList.contains(SEARCHING_CLASS);
    const el = panelElement();
    if (el) el.hidden = true;
    s.open = false;
    s.restoring = false;
    s.mayFinish = false;
    clearRestore();
    s.slide?.cancel();
    s.slide = null;
    c?.style.setProperty('--composer-panel-height', `${s.height}px`);
    if (s.input) delete s.input.dataset.composerPanelOpen;
    doc.classList.remove(OPEN_CLASS, RESTORING_CLASS, RESIZING_CLASS, SEARCHING_CLASS);
    doc.style.removeProperty('--app-composer-occlusion');
    s.kind = 'none';
    setPanel('none');
    if (wasSearching) announce(PANEL_CHANGE_EVENT);
    if (!wasRestoring && !reducedMotion() && canAnimate(c)) {
      const moved = oldTop - c.getBoundingClientRect().top;
      if (Math.abs(moved) > 1) {
        s.slide = c.animate([{ transform: `translateY(${moved}px)` }, { transform: 'translateY(0px)' }], { duration: 200, easing: SLIDE_EASING });
        s.slide.onfinish = () => (s.slide = null);
      }
    }
    if (!wasSearching) announce(PANEL_CHANGE_EVENT);
  }, []);

  const finish = () => {
    if (s.restoring && !(s.restore && s.restore.playState === 'running')) close();
  };

  const open = useCallback((kind: Exclude<ComposerPanelKind, 'none'>) => {
    if (!s.enabled) return;
    const c = containerRef.current;
    const doc = root();
    announce(CLOSE_COMPOSER_EVENT, { except: c });
    if (s.restoring || s.plan) {
      s.restoring = false;
      clearRestore();
      doc.classList.remove(RESTORING_CLASS, SEARCHING_CLASS);
    }
    const keyboard = styleNumber('--app-ime-inset');
    if (keyboard > KEYBOARD_SEEN) lastKeyboardHeight = keyboard;
    let oldTop: number | null = null;
    if (!s.open) {
      if (keyboard <= KEYBOARD_SEEN && c) oldTop = c.getBoundingClientRect().top;
      setHeight(openingHeight(kind, keyboard, lastKeyboardHeight, styleNumber('--app-safe-bottom'), window.innerHeight, composerPanelBounds()));
    }
    const el = panelElement();
    if (el) el.hidden = false;
    if (s.input) {
      s.input.dataset.composerPanelOpen = 'true';
      if (document.activeElement === s.input || s.input.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
    }
    doc.classList.add(OPEN_CLASS);
    hideAndroidKeyboard();
    s.open = true;
    s.kind = kind;
    setPanel(kind);
    announce(PANEL_CHANGE_EVENT);
    if (oldTop !== null) {
      const from = oldTop;
      requestAnimationFrame(() => {
        const now = containerRef.current;
        if (!s.open || reducedMotion() || !canAnimate(now)) return;
        const moved = from - now.getBoundingClientRect().top;
        if (Math.abs(moved) <= 2) return;
        s.slide?.cancel();
        s.slide = now.animate([{ transform: `translateY(${moved}px)` }, { transform: 'translateY(0px)' }], { duration: 180, easing: SLIDE_EASING });
        s.slide.onfinish = () => (s.slide = null);
      });
    }
  }, []);

  const restoreKeyboard = useCallback(() => {
    if (!s.open || s.restoring) return;
    const doc = root();
    if (s.input) delete s.input.dataset.composerPanelOpen;
    if (!hasWindowInsetsBridge()) {
      close();
      return;
    }
    if (doc.classList.contains(SEARCHING_CLASS) && !doc.classList.contains('android-ime-animating') && styleNumber('--app-ime-inset') > KEYBOARD_SEEN) {
      close();
      s.input?.focus({ preventScroll: true });
      return;
    }
    doc.classList.remove(SEARCHING_CLASS);
    s.restoring = true;
    s.mayFinish = false;
    const el = panelElement();
    const safeBottom = styleNumber('--app-safe-bottom');
    s.plan = {
      panelHeight: el ? el.getBoundingClientRect().height + (Number.parseFloat(getComputedStyle(el).marginTop) || 0) : s.height,
      target: Math.max(safeBottom + 1, lastKeyboardHeight || PANEL_FALLBACK),
      safeBottom,
      viewportHeight: styleNumber('--app-viewport-height') || window.innerHeight,
    };
    s.slide?.cancel();
    s.slide = null;
    doc.classList.add(RESTORING_CLASS);
    const c = containerRef.current;
    if (canAnimate(c)) {
      const end = s.plan.panelHeight + safeBottom - s.plan.target;
      s.restore = c.animate([{ transform: 'translateY(0px)' }, { transform: `translateY(${end}px)` }], {
        duration: reducedMotion() ? 1 : 280,
        easing: 'cubic-bezier(.2,0,0,1)',
        fill: 'forwards',
      });
      const running = s.restore;
      running.onfinish = () => {
        if (s.restore === running && s.mayFinish) finish();
      };
    }
    announce(PANEL_CHANGE_EVENT);
    s.timer = setTimeout(() => {
      s.timer = 0;
      s.mayFinish = true;
      finish();
    }, 1000);
  }, []);

  const retarget = (target: number, duration?: number, fractions?: readonly number[]) => {
    const plan = s.plan;
    const anim = s.restore;
    const c = containerRef.current;
    if (!plan || !anim || !c) return;
    if (target === plan.target && duration === undefined) return;
    const timing = anim.effect?.getComputedTiming();
    const t = Number(anim.currentTime ?? 0) || 0;
    const d = typeof timing?.duration === 'number' ? timing.duration : 280;
    const { frames, total } = retargetFrames({ t, d, duration, current: translateY(c), end: plan.panelHeight + plan.safeBottom - target, fractions });
    plan.target = target;
    const effect = anim.effect as KeyframeEffect | null;
    effect?.setKeyframes(frames as unknown as Keyframe[]);
    effect?.updateTiming({ duration: total, easing: 'linear' });
    anim.currentTime = t;
  };

  // The window, the keyboard and the rest of the page, while the mobile layout lasts.
  useEffect(() => {
    if (!enabled) return;
    const doc = root();
    const onInsets = (event: Event) => {
      const detail = (event as CustomEvent).detail as { imeBottom?: unknown; animating?: unknown } | null;
      const ime = Number(detail?.imeBottom);
      if (!Number.isFinite(ime) || detail?.animating) return;
      if (ime > KEYBOARD_SEEN) lastKeyboardHeight = ime;
      if (s.restoring && ime > 80) {
        retarget(ime);
        s.mayFinish = true;
        finish();
      }
    };
    const onTarget = (event: Event) => {
      const detail = (event as CustomEvent).detail as { imeBottom?: unknown; duration?: unknown; fractions?: unknown } | null;
      const ime = Number(detail?.imeBottom);
      if (!s.restoring || !Number.isFinite(ime) || ime <= 80) return;
      const duration = Number(detail?.duration);
      const fractions = Array.isArray(detail?.fractions) ? detail.fractions.filter((f): f is number => typeof f === 'number' && Number.isFinite(f)) : undefined;
      retarget(ime, Number.isFinite(duration) && duration > 0 ? duration : undefined, fractions);
    };
    const onCloseOther = (event: Event) => {
      const except = ((event as CustomEvent).detail as { except?: unknown } | null)?.except;
      if (except !== containerRef.current) close();
    };
    const onBack = (event: Event) => {
      if (!s.open || event.defaultPrevented || hasPriorityBackHandler()) return;
      close();
      event.preventDefault();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onBack(event);
    };
    const onViewport = () => {
      if (s.restoring && s.plan) {
        const value = `${Math.max(0, s.plan.viewportHeight - window.innerHeight)}px`;
        if (value !== s.restoreResize) {
          s.restoreResize = value;
          containerRef.current?.style.setProperty('--composer-restore-resize', value);
        }
        return;
      }
      if (!s.open || doc.classList.contains('android-ime-animating')) return;
      const { max } = composerPanelBounds();
      if (s.height > max) setHeight(max);
    };
    const onFocus = () => {
      const active = document.activeElement;
      const searching = s.open && active instanceof HTMLInputElement && active.type === 'search' && !!containerRef.current?.contains(active);
      if (searching === doc.classList.contains(SEARCHING_CLASS)) return;
      if (searching) containerRef.current?.style.setProperty('--composer-search-ime-height', `${lastKeyboardHeight || PANEL_FALLBACK}px`);
      doc.classList.toggle(SEARCHING_CLASS, searching);
      announce(PANEL_CHANGE_EVENT);
    };
    // A tap on the messages closes the panel; a scroll or a drag does not.
    let press: { id: number; x: number; y: number; time: number; viewport: Element; scrollTop: number } | null = null;
    const onDown = (event: PointerEvent) => {
      if (press && press.id !== event.pointerId) press = null;
      if (!s.open || !event.isPrimary || event.button !== 0) return;
      const target = event.target instanceof Element ? event.target : null;
      const viewport = target?.closest(MESSAGE_VIEWPORTS);
      if (!viewport || target!.closest(INTERACTIVE) || hasPriorityBackHandler()) return;
      press = { id: event.pointerId, x: event.clientX, y: event.clientY, time: performance.now(), viewport, scrollTop: viewport.scrollTop };
    };
    const onMove = (event: PointerEvent) => {
      if (press && press.id === event.pointerId && Math.hypot(event.clientX - press.x, event.clientY - press.y) > 9) press = null;
    };
    const onUp = (event: PointerEvent) => {
      const p = press;
      if (!p || p.id !== event.pointerId) return;
      press = null;
      const still = Math.hypot(event.clientX - p.x, event.clientY - p.y) <= 9;
      if (still && performance.now() - p.time <= 300 && Math.abs(p.viewport.scrollTop - p.scrollTop) < 3) close();
    };
    const onCancel = () => (press = null);
    const vv = window.visualViewport;
    window.addEventListener('tuvimo:window-insets', onInsets);
    window.addEventListener('tuvimo:ime-animation-target', onTarget);
    window.addEventListener(CLOSE_COMPOSER_EVENT, onCloseOther);
    window.addEventListener('tuvimo:back', onBack);
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', onViewport);
    vv?.addEventListener('resize', onViewport);
    vv?.addEventListener('scroll', onViewport);
    document.addEventListener('focusin', onFocus);
    document.addEventListener('focusout', onFocus);
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('pointermove', onMove, true);
    document.addEventListener('pointerup', onUp, true);
    document.addEventListener('pointercancel', onCancel, true);
    return () => {
      window.removeEventListener('tuvimo:window-insets', onInsets);
      window.removeEventListener('tuvimo:ime-animation-target', onTarget);
      window.removeEventListener(CLOSE_COMPOSER_EVENT, onCloseOther);
      window.removeEventListener('tuvimo:back', onBack);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', onViewport);
      vv?.removeEventListener('resize', onViewport);
      vv?.removeEventListener('scroll', onViewport);
      document.removeEventListener('focusin', onFocus);
      document.removeEventListener('focusout', onFocus);
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('pointermove', onMove, true);
      document.removeEventListener('pointerup', onUp, true);
      document.removeEventListener('pointercancel', onCancel, true);
      s.guard?.();
      s.slide?.cancel();
      s.slide = null;
      clearRestore();
      s.restoring = false;
      if (s.open) {
        s.open = false;
        s.kind = 'none';
        setPanel('none');
        if (s.input) delete s.input.dataset.composerPanelOpen;
        doc.classList.remove(OPEN_CLASS, RESTORING_CLASS, RESIZING_CLASS, SEARCHING_CLASS);
        doc.style.removeProperty('--app-composer-occlusion');
        announce(PANEL_CHANGE_EVENT);
      }
    };
  }, [enabled]);

  // A tap on the input while a panel is open hands the space to the keyboard at the tapped place.
  const onEditorPointerDown = useCallback((event: ReactPointerEvent<HTMLElement>) => {
    if (!s.open || !event.isPrimary || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    s.tap = { id: event.pointerId, x: event.clientX, y: event.clientY };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  }, []);

  const onEditorPointerUp = useCallback((event: ReactPointerEvent<HTMLElement>) => {
    const tap = s.tap;
    if (!tap || tap.id !== event.pointerId) return;
    s.tap = null;
    event.preventDefault();
    event.stopPropagation();
    const target = event.currentTarget;
    if (target.hasPointerCapture?.(event.pointerId)) target.releasePointerCapture(event.pointerId);
    s.guard?.();
    const x = event.clientX;
    const y = event.clientY;
    // The click that follows this tap must not reach the page a second time.
    const onClick = (click: MouseEvent) => {
      if (Math.hypot(click.clientX - x, click.clientY - y) > 12) return;
      click.preventDefault();
      click.stopImmediatePropagation();
      end();
    };
    const timer = setTimeout(() => end(), 500);
    const end = () => {
      clearTimeout(timer);
      document.removeEventListener('click', onClick, true);
      if (s.guard === end) s.guard = null;
    };
    document.addEventListener('click', onClick, true);
    s.guard = end;
    const caret = caretAt(x, y);
    restoreKeyboard();
    const field = s.input;
    field?.focus({ preventScroll: true });
    if (caret && field?.contains(caret.startContainer)) {
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(caret);
    }
  }, []);

  const onEditorPointerCancel = useCallback((event: ReactPointerEvent<HTMLElement>) => {
    if (!s.tap || s.tap.id !== event.pointerId) return;
    s.tap = null;
    const target = event.currentTarget;
    if (target.hasPointerCapture?.(event.pointerId)) target.releasePointerCapture(event.pointerId);
  }, []);

  // Height changes reach the style sheet at once; outside the mobile layout nothing is open.
  useEffect(() => {
    containerRef.current?.style.setProperty('--composer-panel-height', `${height}px`);
  }, [height]);

  return { panel, height, setHeight, open, close, restoreKeyboard, onEditorPointerDown, onEditorPointerUp, onEditorPointerCancel, containerRef };
}

/** The caret position under a point, as a collapsed range. */
function caretAt(x: number, y: number): Range | null {
  const doc = document as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
    caretRangeFromPoint?: (x: number, y: number) => Range | null;
  };
  try {
    if (typeof doc.caretPositionFromPoint === 'function') {
      const pos = doc.caretPositionFromPoint(x, y);
      if (!pos) return null;
      const range = document.createRange();
      range.setStart(pos.offsetNode, pos.offset);
      range.collapse(true);
      return range;
    }
    return typeof doc.caretRangeFromPoint === 'function' ? doc.caretRangeFromPoint(x, y) : null;
  } catch {
    return null;
  }
}

