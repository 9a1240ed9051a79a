// An expression image as the picker, the manager and the pack cards show it: a still thumbnail
// once it comes near its scrolling area, and its moving version while pointed at, focused or
// long-pressed (one at a time), or on its own while visible when asked to play by itself.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { loadSettings } from '../../shell/core/settings';
import { urlImageCache } from '../media/imageCaches';
import { scrollingArea } from '../media/nearView';
import { Limiter, animatedAddress, expressionThumbnails } from './expressionThumbnails';

export const NEAR_PX = 100;
export const RAIL_NEAR_PX = 80;
export const LONG_PRESS_MS = 350;
export const PRESS_SLOP_PX = 10;
export const AUTOPLAY_SHARE = 0.05;

const animatedLoads = new Limiter(4);

/** The image now playing on hover, focus or press: starting another stops it. */
let playing: (() => void) | null = null;
function claimPlayback(stop: () => void): void {
  if (playing && playing !== stop) playing();
  playing = stop;
}
function releasePlayback(stop: () => void): void {
  if (playing === stop) playing = null;
}

const reducedMotion = () => {
  try {
    return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
  } catch {
    return false;
  }
};

export interface ExpressionImageProps {
  src: string;
  alt: string;
  className?: string;
  /** Pixels around the scrolling area within which the image loads (the picker's rail uses 80 sideways). */
  near?: 'area' | 'rail';
  /** Plays while visible instead of on hover. */
  autoPlay?: boolean;
  /** Shown when the image cannot be read. */
  fallback?: ReactNode;
  width?: number;
  height?: number;
}

export function ExpressionImage({ src, alt, className, near = 'area', autoPlay = false, fallback, width, height }: ExpressionImageProps) {
  const holder = useRef<HTMLSpanElement>(null);
  const [close, setClose] = useState(() => expressionThumbnails().peek(src) !== null);
  const [still, setStill] = useState<{ url: string; animated: boolean | null } | null>(() => expressionThumbnails().peek(src));
  const [failed, setFailed] = useState(false);
  const [moving, setMoving] = useState<string | null>(null);
  const [wanted, setWanted] = useState(false);

  useEffect(() => {
    setStill(expressionThumbnails().peek(src));
    setFailed(false);
    setMoving(null);
  }, [src]);

  // Load only near the scrolling area.
  useEffect(() => {
    const el = holder.current;
    if (!el || close) return;
    if (typeof IntersectionObserver === 'undefined') {
      setClose(true);
      return;
    }
    const margin = near === 'rail' ? `0px ${RAIL_NEAR_PX}px` : `${NEAR_PX}px`;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setClose(true), { root: scrollingArea(el), rootMargin: margin });
    observer.observe(el);
    return () => observer.disconnect();
  }, [close, near]);

  useEffect(() => {
    if (!close || still) return;
    let live = true;
    expressionThumbnails()
      .get(src)
      .then((t) => live && setStill(t))
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [close, still, src]);

  // Hover, focus and long press on the image or the control holding it.
  useEffect(() => {
    const el = holder.current;
    if (!el || autoPlay) return;
    const target = (el.closest('button, a, [tabindex]') as HTMLElement | null) ?? el;
    let press: { x: number; y: number; timer: ReturnType<typeof setTimeout> } | null = null;
    let swallow = false;
    const stop = () => {
      setWanted(false);
      releasePlayback(stop);
    };
    const start = () => {
      claimPlayback(stop);
      setWanted(true);
    };
    const cancelPress = () => {
      if (press) clearTimeout(press.timer);
      press = null;
    };
    const onDown = (e: PointerEvent) => {
      if (e.pointerType !== 'touch') return;
      cancelPress();
      press = {
        x: e.clientX,
        y: e.clientY,
        timer: setTimeout(() => {
          press = null;
          swallow = true;
          start();
        }, LONG_PRESS_MS),
      };
    };
    const onMove = (e: PointerEvent) => {
      if (press && Math.hypot(e.clientX - press.x, e.clientY - press.y) > PRESS_SLOP_PX) cancelPress();
    };
    const onClick = (e: MouseEvent) => {
      if (!swallow) return;
      swallow = false;
      e.preventDefault();
      e.stopPropagation();
    };
    const onEnter = (e: PointerEvent) => e.pointerType !== 'touch' && start();
    const onLeave = () => {
      cancelPress();
      stop();
    };
    const area = scrollingArea(el);
    const onHidden = () => document.visibilityState === 'hidden' && stop();
    target.addEventListener('pointerenter', onEnter);
    target.addEventListener('pointerleave', onLeave);
    target.addEventListener('pointerdown', onDown);
    target.addEventListener('pointermove', onMove);
    target.addEventListener('pointerup', cancelPress);
    target.addEventListener('pointercancel', onLeave);
    target.addEventListener('click', onClick, true);
    target.addEventListener('focus', start);
    target.addEventListener('blur', stop);
    area?.addEventListener('scroll', stop, { passive: true });
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      cancelPress();
      stop();
      target.removeEventListener('pointerenter', onEnter);
      target.removeEventListener('pointerleave', onLeave);
      target.removeEventListener('pointerdown', onDown);
      target.removeEventListener('pointermove', onMove);
      target.removeEventListener('pointerup', cancelPress);
      target.removeEventListener('pointercancel', onLeave);
      target.removeEventListener('click', onClick, true);
      target.removeEventListener('focus', start);
      target.removeEventListener('blur', stop);
      area?.removeEventListener('scroll', stop);
      document.removeEventListener('visibilitychange', onHidden);
    };
  }, [autoPlay]);

  // Playing by itself: while at least 5 % visible, the page shown, motion allowed and animation on.
  useEffect(() => {
    const el = holder.current;
    if (!el || !autoPlay || !still || still.animated === false) return;
    if (reducedMotion() || !loadSettings().gifAutoplay || typeof IntersectionObserver === 'undefined') return;
    let seen = false;
    const update = () => setWanted(seen && document.visibilityState === 'visible');
    const observer = new IntersectionObserver(
      (entries) => {
        seen = entries.some((e) => e.intersectionRatio >= AUTOPLAY_SHARE);
        update();
      },
      { threshold: [0, AUTOPLAY_SHARE] },
    );
    observer.observe(el);
    document.addEventListener('visibilitychange', update);
    return () => {
      observer.disconnect();
      document.removeEventListener('visibilitychange', update);
      setWanted(false);
    };
  }, [autoPlay, still]);

  useEffect(() => {
    if (!wanted || moving || !still || still.animated === false) return;
    let live = true;
    const address = animatedAddress(src);
    void animatedLoads
      .run(() => urlImageCache().getOrFetch(address))
      .then((url) => live && setMoving(url))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [wanted, moving, still, src]);

  const shown = wanted && moving ? moving : still?.url;
  return (
    <span ref={holder} className={`expression-image-frame${className ? ` ${className}` : ''}`} data-src={src} data-playing={wanted && moving ? 'true' : undefined}>
      {failed ? (fallback ?? <span className="expression-image-frame__missing" aria-label={alt}>◇</span>) : shown ? <img src={shown} alt={alt} width={width} height={height} draggable={false} /> : <span className="expression-image-frame__pending" aria-label={alt} />}
    </span>
  );
}
