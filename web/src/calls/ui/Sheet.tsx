// A call sheet over the page on narrow windows: a handle that collapses it by a tap, a fast
// flick or a long enough drag, fading in when shown and out when put away. While a tile fills the
// window, the sheet takes the whole window with a button that leaves the fullscreen in place of
// its handle, and keeps the height of its call controls in `--fs-controls-offset`. An open sheet is
// the screen (a modal surface named by `label`): the page under it hides its composer.
import { useEffect, useLayoutEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useDictionaryText } from '../../shell/api/deps';
import { isDesktopShell } from '../../shell/bridge/platform';
import { followControlsOffset } from './controlsOffset';
import { InWindowFullscreen } from './fullscreen';
import { swipeCollapses } from './layout';

const MOVE_PX = 5;
const FADE_OUT_MS = 200;
const FADE_IN_MS = 230;
const SPRING_MS = 180;
const VERIFY_AT_MS = [460, 1250];

const reducedMotion = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
const canAnimate = (el: HTMLElement) => typeof el.animate === 'function';

export interface SheetProps {
  kind: 'voice' | 'call';
  /** What the sheet holds, for assistive technology (the channel's name, the call's kind). */
  label: string;
  collapsed: boolean;
  onCollapse: () => void;
  children: ReactNode;
}

export function Sheet({ kind, label, collapsed, onCollapse, children }: SheetProps) {
  const text = useDictionaryText();
  const sheet = useRef<HTMLDivElement | null>(null);
  const fading = useRef(false);
  const suppressClick = useRef(false);
  const dragging = useRef<{ id: number; y: number; x: number; t: number; moved: boolean; d: number; frame: number } | null>(null);
  const inWindow = useSyncExternalStore(InWindowFullscreen.subscribe, InWindowFullscreen.get);
  const mediaForm = inWindow.active && !collapsed;
  const top = mediaForm ? '0px' : isDesktopShell() ? 'calc(32px + 8px)' : 'calc(env(safe-area-inset-top, 0px) + 8px)';

  useEffect(() => (mediaForm ? followControlsOffset() : undefined), [mediaForm]);

  const collapse = () => {
    const el = sheet.current;
    if (!el || fading.current) return;
    InWindowFullscreen.leave();
    if (reducedMotion() || !canAnimate(el)) {
      onCollapse();
      return;
    }
    fading.current = true;
    el.style.pointerEvents = 'none';
    const anim = el.animate([{ opacity: 1 }, { opacity: 0 }], { duration: FADE_OUT_MS, easing: 'ease-in', fill: 'forwards' });
    anim.onfinish = () => {
      fading.current = false;
      onCollapse();
      anim.cancel();
      el.style.pointerEvents = '';
      el.style.transform = '';
    };
  };
  const collapseRef = useRef(collapse);
  collapseRef.current = collapse;

  // Shown: styles reset, a short fade in, and the place checked again a little later.
  useLayoutEffect(() => {
    const el = sheet.current;
    if (!el || collapsed) return;
    el.style.transform = '';
    el.style.opacity = '';
    el.style.pointerEvents = '';
    if (!reducedMotion() && canAnimate(el)) el.animate([{ opacity: 0.86 }, { opacity: 1 }], { duration: FADE_IN_MS, easing: 'ease-out' });
    const verify = () => {
      if (!el.isConnected || dragging.current || fading.current) return;
      const styledTop = parseFloat(getComputedStyle(el).top) || 0;
      if (Math.abs(el.getBoundingClientRect().top - styledTop) > 4) {
        for (const a of el.getAnimations?.() ?? []) a.cancel();
        el.style.transform = '';
      }
    };
    const timers = VERIFY_AT_MS.map((ms) => setTimeout(verify, ms));
    const later = () => requestAnimationFrame(verify);
    window.addEventListener('resize', later);
    window.addEventListener('tuvimo:window-insets', verify);
    document.addEventListener('visibilitychange', verify);
    return () => {
      timers.forEach(clearTimeout);
      window.removeEventListener('resize', later);
      window.removeEventListener('tuvimo:window-insets', verify);
      document.removeEventListener('visibilitychange', verify);
    };
  }, [collapsed]);

  useEffect(() => {
    document.documentElement.classList.toggle(`has-open-${kind}-sheet`, !collapsed);
    return () => document.documentElement.classList.remove(`has-open-${kind}-sheet`);
  }, [collapsed, kind]);

  return createPortal(
    <div
      ref={sheet}
      className={`call-sheet call-sheet--${kind}${mediaForm ? ' is-media-fullscreen' : ''}`}
      data-sheet={kind}
      data-collapsed={collapsed ? 'true' : 'false'}
      role="dialog"
      aria-modal={collapsed ? undefined : true}
      aria-label={label}
      style={{ top, display: collapsed ? 'none' : undefined }}
    >
      {mediaForm && (
        <button type="button" className="call-sheet__exit-fullscreen" aria-label={text('voice.exitFullscreen')} title={text('voice.exitFullscreen')} onClick={() => InWindowFullscreen.leave()}>
          <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
            <path d="M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5" />
          </svg>
        </button>
      )}
      <button
        type="button"
        className="call-sheet__handle"
        hidden={mediaForm}
        aria-label={text('voice.collapsePanel')}
        onPointerDown={(e) => {
          if (!e.isPrimary || e.button !== 0) return;
          const el = sheet.current;
          for (const a of el?.getAnimations?.() ?? []) a.cancel();
          if (el) el.style.transition = 'none';
          e.currentTarget.setPointerCapture?.(e.pointerId);
          dragging.current = { id: e.pointerId, y: e.clientY, x: e.clientX, t: performance.now(), moved: false, d: 0, frame: 0 };
        }}
        onPointerMove={(e) => {
          const d = dragging.current;
          if (!d || d.id !== e.pointerId) return;
          if (Math.hypot(e.clientX - d.x, e.clientY - d.y) > MOVE_PX) d.moved = true;
          d.d = Math.min(window.innerHeight, Math.max(0, e.clientY - d.y));
          d.frame ||= requestAnimationFrame(() => {
            d.frame = 0;
            if (sheet.current && dragging.current === d) sheet.current.style.transform = `translateY(${d.d}px)`;
          });
        }}
        onPointerUp={(e) => {
          const d = dragging.current;
          dragging.current = null;
          if (!d) return;
          const el = sheet.current;
          const f = Math.max(0, e.clientY - d.y);
          const withinTap = Math.hypot(e.clientX - d.x, e.clientY - d.y) <= MOVE_PX;
          if (swipeCollapses({ distance: f, elapsedMs: performance.now() - d.t, moved: d.moved, withinTap, sheetHeight: el?.offsetHeight ?? 0 })) collapse();
          else springBack(el, d.moved);
          // The click that follows a pointer release is not a second collapse.
          suppressClick.current = true;
        }}
        onPointerCancel={() => {
          const d = dragging.current;
          dragging.current = null;
          springBack(sheet.current, !!d?.moved);
        }}
        onLostPointerCapture={() => {
          const d = dragging.current;
          if (!d) return;
          dragging.current = null;
          springBack(sheet.current, d.moved);
        }}
        onClick={() => {
          if (suppressClick.current) {
            suppressClick.current = false;
            return;
          }
          collapse();
        }}
      >
        <span className="call-sheet__grip" />
      </button>
      <div className="call-sheet__content">{children}</div>
    </div>,
    document.body,
  );
}

function springBack(el: HTMLDivElement | null, moved: boolean): void {
  if (!el) return;
  const from = el.style.transform || 'translateY(0px)';
  el.style.transform = '';
  el.style.transition = '';
  if (moved && !reducedMotion() && canAnimate(el)) el.animate([{ transform: from }, { transform: 'translateY(0px)' }], { duration: SPRING_MS, easing: 'cubic-bezier(.2,.8,.2,1)' });
}
