// The repair game after a "broken" scene and a shaken window: copies of what the page shows fall
// down, twelve of them are highlighted, and the player drags those back to their outlines. The
// page itself is untouched: it is hidden under the copies and made inert until the game ends.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { translate } from '../../shell/i18n';
import { prefersReducedMotion } from '../list/motion';
import { createEmptyStatePhysics, type PieceOffset } from './emptyStatePhysics';
import './emptyState.css';

export interface BrokenWorldGameProps {
  emoji: string;
  onClose(): void;
}

const MAX_PIECES = 30;
const HIGHLIGHTED = 12;
const FALL_MS = 2700;
const SNAP_MS = 650;
const SKIPPED_STYLES = /^(position|left|top|right|bottom|inset|transform|translate|rotate|scale|margin.*|visibility)$/;
const PREFERRED = '[data-message-id], [data-post-id], .chat-message';

const lineMs = (text: string) => Math.max(3400, 55 * text.length + 2100);
const closingMs = (text: string) => Math.max(3600, 55 * text.length + 1800);
/** How near its place a dropped piece must be to snap back. */
export const snapDistance = (width: number) => Math.max(48, Math.min(100, 0.55 * width));

function gameTexts() {
  const game = translate().emptyState.game;
  return { narrator: [game.stopBreaking, game.justFixed, game.helpMe], task: game.task, done: game.done, close: game.close };
}

interface Piece {
  source: HTMLElement;
  rect: DOMRect;
  /** A deep copy of the element, never parsed again from markup. */
  copy: HTMLElement;
  highlighted: boolean;
}

/** Up to 30 visible elements fully inside the window, messages and posts first. */
export function collectPieces(root: ParentNode, exclude: Element | null): Piece[] {
  const w = window.innerWidth;
  const h = window.innerHeight;
  const maxW = Math.min(700, 0.85 * w);
  const maxH = Math.min(300, 0.5 * h);
  const fits = (el: Element) => {
    if (exclude?.contains(el)) return false;
    const r = el.getBoundingClientRect();
    if (r.width < 16 || r.height < 16 || r.width > maxW || r.height > maxH) return false;
    if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none' && Number(style.opacity || 1) > 0;
  };
  const chosen: HTMLElement[] = [];
  const overlaps = (el: Element) => chosen.some((c) => c.contains(el) || el.contains(c));
  const take = (list: Iterable<Element>) => {
    for (const el of list) {
      if (chosen.length >= MAX_PIECES) return;
      if (el instanceof HTMLElement && fits(el) && !overlaps(el)) chosen.push(el);
    }
  };
  take(root.querySelectorAll(PREFERRED));
  take(root.querySelectorAll('body *:not(script):not(style):not(link):not(meta)'));
  return chosen.map((el, i) => {
    const copy = el.cloneNode(true) as HTMLElement;
    for (const frame of copy.querySelectorAll('iframe, video, audio')) frame.remove();
    for (const withId of [copy, ...copy.querySelectorAll('[id]')]) withId.removeAttribute('id');
    const computed = getComputedStyle(el);
    for (let k = 0; k < computed.length; k++) {
      const name = computed[k];
      if (SKIPPED_STYLES.test(name)) continue;
      copy.style.setProperty(name, computed.getPropertyValue(name));
    }
    Object.assign(copy.style, { position: 'static', margin: '0', width: '100%', height: '100%', boxSizing: 'border-box', pointerEvents: 'none', visibility: 'visible' });
    return { source: el, rect: el.getBoundingClientRect(), copy, highlighted: i < HIGHLIGHTED };
  });
}

export default function BrokenWorldGame({ emoji, onClose }: BrokenWorldGameProps) {
  const texts = useRef(gameTexts()).current;
  const [host] = useState(() => document.createElement('div'));
  const [pieces, setPieces] = useState<Piece[]>([]);
  const [offsets, setOffsets] = useState<PieceOffset[]>([]);
  const [home, setHome] = useState<boolean[]>([]);
  const [playing, setPlaying] = useState(false);
  const [line, setLine] = useState<string>(texts.narrator[0]);
  const [finished, setFinished] = useState(false);
  const drag = useRef<{ index: number; startX: number; startY: number; from: PieceOffset } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Copies the page, hides it under the copies and lets the copies fall.
  useEffect(() => {
    host.className = 'broken-world';
    document.body.append(host);
    const inert = Array.from(document.body.children).filter((el): el is HTMLElement => el !== host && el instanceof HTMLElement && !el.inert);
    const found = collectPieces(document, host);
    const hidden = found.map((p) => [p.source, p.source.style.visibility] as const);
    for (const p of found) p.source.style.visibility = 'hidden';
    inert.forEach((el) => (el.inert = true));
    setPieces(found);
    setHome(found.map(() => false));
    const physics = createEmptyStatePhysics(
      window.innerWidth,
      window.innerHeight,
      found.map((p) => ({ x: p.rect.left, y: p.rect.top, width: p.rect.width, height: p.rect.height, collisionHeight: p.rect.height })),
    );
    let frame = 0;
    const stopFalling = () => {
      setOffsets(physics.offsets());
      physics.destroy();
      setPlaying(true);
    };
    if (prefersReducedMotion()) {
      while (physics.elapsed() < FALL_MS) physics.advance(50);
      stopFalling();
    } else {
      let last = performance.now();
      const step = (now: number) => {
        physics.advance(now - last);
        last = now;
        setOffsets(physics.offsets());
        if (physics.elapsed() >= FALL_MS) stopFalling();
        else frame = requestAnimationFrame(step);
      };
      frame = requestAnimationFrame(step);
    }
    return () => {
      cancelAnimationFrame(frame);
      physics.destroy();
      for (const [el, visibility] of hidden) el.style.visibility = visibility;
      inert.forEach((el) => (el.inert = false));
      host.remove();
    };
  }, [host]);

  // The narrator's lines, then the task.
  useEffect(() => {
    if (finished) return;
    const lines = [...texts.narrator, texts.task];
    let i = lines.indexOf(line);
    if (i < 0 || i >= lines.length - 1) return;
    const timer = window.setTimeout(() => setLine(lines[++i]), lineMs(line));
    return () => window.clearTimeout(timer);
  }, [line, finished]);

  const targets = pieces.map((p, i) => (p.highlighted ? i : -1)).filter((i) => i >= 0);
  const allHome = playing && targets.length > 0 && targets.every((i) => home[i]);
  useEffect(() => {
    if (!allHome) return;
    const say = window.setTimeout(() => {
      setFinished(true);
      setLine(texts.done);
    }, 700);
    const end = window.setTimeout(() => closeRef.current(), 700 + closingMs(texts.done));
    return () => {
      window.clearTimeout(say);
      window.clearTimeout(end);
    };
  }, [allHome]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const onPointerDown = (index: number) => (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!playing || home[index] || !pieces[index].highlighted) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { index, startX: e.clientX, startY: e.clientY, from: offsets[index] };
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const next = { ...d.from, dx: d.from.dx + e.clientX - d.startX, dy: d.from.dy + e.clientY - d.startY };
    setOffsets((all) => all.map((o, i) => (i === d.index ? next : o)));
  };
  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    const o = offsets[d.index];
    if (Math.hypot(o.dx, o.dy) > snapDistance(pieces[d.index].rect.width)) return;
    setOffsets((all) => all.map((x, i) => (i === d.index ? { dx: 0, dy: 0, angle: 0 } : x)));
    setHome((all) => all.map((h, i) => h || i === d.index));
  };

  return createPortal(
    <div className="broken-world__layer" role="dialog" aria-label={emoji} data-playing={playing || undefined} data-finished={finished || undefined}>
      {pieces.map((p, i) =>
        p.highlighted && !home[i] ? <div key={`o${i}`} className="broken-world__outline" style={{ left: p.rect.left, top: p.rect.top, width: p.rect.width, height: p.rect.height }} /> : null,
      )}
      {pieces.map((p, i) => {
        const o = offsets[i] ?? { dx: 0, dy: 0, angle: 0 };
        return (
          <div
            key={i}
            className={`broken-world__piece${p.highlighted ? ' is-highlighted' : ''}${home[i] ? ' is-home' : ''}`}
            data-piece-index={i}
            style={{
              left: p.rect.left,
              top: p.rect.top,
              width: p.rect.width,
              height: p.rect.height,
              transform: `translate(${o.dx}px, ${o.dy}px) rotate(${o.angle}rad)`,
              transition: home[i] ? `transform ${SNAP_MS}ms ease-out` : undefined,
            }}
            onPointerDown={onPointerDown(i)}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
          >
            <div className="broken-world__copy" ref={(el) => void (el && el.firstChild !== p.copy && el.replaceChildren(p.copy))} />
          </div>
        );
      })}
      <div className="broken-world__narrator" role="status">
        <span className="broken-world__emoji">{emoji}</span> {line}
      </div>
      <button type="button" className="broken-world__close" onClick={() => closeRef.current()}>
        {texts.close}
      </button>
    </div>,
    host,
  );
}
