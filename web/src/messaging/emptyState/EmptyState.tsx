// The panel of an empty list: an emoji, a title and a hint drawn from the copy tables. Clicking
// the emoji plays a short scene; in "broken" the emoji and the words fall as bodies (Matter.js,
// loaded only then) and are put back, and the window hears "tuvimo:broken-scene-finished".
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from '../../shell/i18n';
import { prefersReducedMotion } from '../list/motion';
import { chooseCopy, chooseScene, KIND_EMOJI, sceneLines, type EmptyKind, type Pair, type Scene } from './copy';
import type { EmptyStatePhysics, PhysicsPiece } from './emptyStatePhysics';
import './emptyState.css';

export const BROKEN_SCENE_FINISHED = 'tuvimo:broken-scene-finished';

export interface EmptyStateProps {
  kind: EmptyKind;
  compact?: boolean;
  /** The scene reaches down to the bottom of the surrounding scroll area. */
  fallToViewportBottom?: boolean;
  /** The random source (seeded in tests). */
  random?: () => number;
}

export type ScenePhase = 'fall' | 'first' | 'second' | 'restore';

interface SceneState {
  scene: Scene;
  phase: ScenePhase;
  width: number;
  height: number;
  floorExtra: number;
  captionBottom: number;
}

/** Timelines of a scene, in milliseconds from its start (or from the pieces coming to rest). */
export const SCENE_TIMES = { second: 2100, restore: 4600, end: 5600, redraw: 650 } as const;
export const SETTLED_TIMES = { second: 1600, restore: 3200, end: 4200 } as const;
const SKIP_EARLIEST_MS = 450;
const SKIP_RESTORE_MS = 650;
const SETTLE_MIN_MS = 1800;
const SETTLE_HOLD_MS = 300;
const SETTLE_MAX_MS = 3000;

let physicsModule: Promise<typeof import('./emptyStatePhysics')> | null = null;
/** The physics module, imported on the first "broken" scene. */
export const loadEmptyStatePhysics = () => (physicsModule ??= import('./emptyStatePhysics'));

// Read through the global each time, so a page can pin it (tests choose the scene this way).
const defaultRandom = () => Math.random();

const words = (text: string) => text.split(/(\s+)/).filter((part) => part !== '');

function Words({ text, className }: { text: string; className: string }) {
  return (
    <div className={className}>
      {words(text).map((part, i) => (/^\s+$/.test(part) ? part : <span key={i} className="empty-state__word" data-piece="word">{part}</span>))}
    </div>
  );
}

/** The area the pieces may fall into: down to the viewport's bottom, no lower than the window. */
function fallArea(panel: HTMLElement, toScrollBottom: boolean): { width: number; height: number } {
  const rect = panel.getBoundingClientRect();
  if (rect.width <= 0 || rect.height <= 0) return { width: Math.max(rect.width, 1), height: 250 };
  const viewport = (toScrollBottom ? scrollParent(panel) : panel.closest('.message-list-frame, .mobile-message-viewport')) as HTMLElement | null;
  if (!viewport) return { width: rect.width, height: 250 };
  const box = viewport.getBoundingClientRect();
  let bottom = Math.min(box.bottom, window.innerHeight);
  if (toScrollBottom || viewport.classList.contains('mobile-message-viewport')) bottom -= parseFloat(getComputedStyle(viewport).paddingBottom) || 0;
  return { width: rect.width, height: Math.max(rect.height, bottom - rect.top) };
}

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') return p;
  }
  return null;
}

export function EmptyState({ kind, compact = false, fallToViewportBottom = false, random = defaultRandom }: EmptyStateProps) {
  const { t, language } = useTranslation();
  const texts = t.emptyState;
  const [copy, setCopy] = useState<Pair>(() => chooseCopy(texts, language, kind, random()));
  const [state, setState] = useState<SceneState | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const run = useRef({ timers: [] as number[], frame: 0, physics: null as EmptyStatePhysics | null, last: null as Scene | null, startedAt: 0, redrawn: false, generation: 0, scene: null as Scene | null, phase: null as ScenePhase | null });
  const shown = useRef({ texts, kind });

  const redraw = useCallback(() => setCopy(chooseCopy(texts, language, kind, random())), [texts, language, kind, random]);

  const pieceElements = () => Array.from(panelRef.current?.querySelectorAll<HTMLElement>('[data-piece]') ?? []);

  const stop = useCallback((finished: boolean) => {
    const r = run.current;
    r.generation += 1;
    r.timers.forEach((t) => window.clearTimeout(t));
    r.timers = [];
    if (r.frame) cancelAnimationFrame(r.frame);
    r.frame = 0;
    r.physics?.destroy();
    r.physics = null;
    for (const el of pieceElements()) {
      el.style.transform = '';
      el.classList.remove('is-falling', 'is-restoring');
    }
    const scene = r.scene;
    r.scene = null;
    r.phase = null;
    setState(null);
    if (finished && scene === 'broken') window.dispatchEvent(new CustomEvent(BROKEN_SCENE_FINISHED, { detail: { emoji: KIND_EMOJI[kind] } }));
  }, [kind]);

  const setPhase = (phase: ScenePhase, extra: Partial<SceneState> = {}) => {
    run.current.phase = phase;
    setState((s) => (s ? { ...s, ...extra, phase } : s));
    if (phase === 'restore') for (const el of pieceElements()) {
      el.classList.add('is-restoring');
      el.style.transform = '';
    }
  };

  const later = (ms: number, work: () => void) => {
    const generation = run.current.generation;
    run.current.timers.push(window.setTimeout(() => generation === run.current.generation && work(), ms));
  };

  const timeline = (times: { second: number; restore: number; end: number }) => {
    later(times.second, () => setPhase('second'));
    later(times.restore, () => setPhase('restore'));
    later(times.end, () => stop(true));
  };

  const fall = async (area: { width: number; height: number }, panelHeight: number) => {
    const panel = panelRef.current;
    if (!panel) return false;
    const origin = panel.getBoundingClientRect();
    const elements = pieceElements();
    const pieces: PhysicsPiece[] = elements.map((el) => {
      const r = el.getBoundingClientRect();
      const ratio = el.dataset.piece === 'emoji' ? 0.86 : 0.72;
      return { x: r.left - origin.left, y: r.top - origin.top, width: r.width, height: r.height, collisionHeight: r.height * ratio };
    });
    if (pieces.length === 0 || pieces.every((p) => p.width <= 0)) return false;
    const generation = run.current.generation;
    setState((s) => (s ? { ...s, phase: 'fall', width: area.width, height: area.height, floorExtra: area.height - panelHeight } : s));
    run.current.phase = 'fall';
    const { createEmptyStatePhysics } = await loadEmptyStatePhysics();
    if (generation !== run.current.generation) return true;
    const physics = createEmptyStatePhysics(area.width, area.height, pieces, random);
    run.current.physics = physics;
    elements.forEach((el) => el.classList.add('is-falling'));
    let settledSince: number | null = null;
    let lastFrame = performance.now();
    const frame = (now: number) => {
      if (generation !== run.current.generation) return;
      physics.advance(now - lastFrame);
      lastFrame = now;
      const offsets = physics.offsets();
      elements.forEach((el, i) => {
        el.style.transform = `translate(${offsets[i].dx}px, ${offsets[i].dy}px) rotate(${offsets[i].angle}rad)`;
      });
      const t = physics.elapsed();
      if (physics.settled()) settledSince ??= t;
      else settledSince = null;
      if ((t >= SETTLE_MIN_MS && settledSince !== null && t - settledSince >= SETTLE_HOLD_MS) || t >= SETTLE_MAX_MS) {
        run.current.frame = 0;
        physics.destroy();
        run.current.physics = null;
        const highest = Math.min(...pieces.map((p, i) => p.y + offsets[i].dy));
        const captionBottom = Math.min(Math.max(60, area.height - highest + 8), Math.max(60, area.height - 40));
        setPhase('first', { captionBottom });
        timeline(SETTLED_TIMES);
        return;
      }
      run.current.frame = requestAnimationFrame(frame);
    };
    run.current.frame = requestAnimationFrame(frame);
    return true;
  };

  const play = async () => {
    const r = run.current;
    if (r.scene) {
      skip();
      return;
    }
    const scene = chooseScene(kind, r.last, random());
    const reduced = prefersReducedMotion();
    r.last = scene;
    r.scene = scene;
    r.startedAt = performance.now();
    r.redrawn = false;
    const panel = panelRef.current;
    const panelHeight = panel?.getBoundingClientRect().height ?? 0;
    setState({ scene, phase: 'first', width: 0, height: 0, floorExtra: 0, captionBottom: 60 });
    r.phase = 'first';
    if (scene === 'broken' && !reduced && panel) {
      const started = await fall(fallArea(panel, fallToViewportBottom), panelHeight);
      if (started) return;
      setPhase('first');
    }
    if (scene !== 'broken') {
      const redrawNow = () => {
        r.redrawn = true;
        redraw();
      };
      if (reduced) redrawNow();
      else later(SCENE_TIMES.redraw, redrawNow);
    }
    timeline(SCENE_TIMES);
  };

  const skip = () => {
    const r = run.current;
    if (!r.scene) return;
    if (r.scene === 'broken' || r.phase === 'restore' || prefersReducedMotion()) {
      stop(true);
      return;
    }
    const wait = Math.max(0, SKIP_EARLIEST_MS - (performance.now() - r.startedAt));
    const generation = r.generation;
    window.setTimeout(() => {
      if (generation !== r.generation || !r.scene || r.phase === 'restore') return;
      r.timers.forEach((t) => window.clearTimeout(t));
      r.timers = [];
      if (!r.redrawn) {
        r.redrawn = true;
        redraw();
      }
      setPhase('restore');
      later(SKIP_RESTORE_MS, () => stop(true));
    }, wait);
  };

  // A new kind or language (or its dictionary arriving) stops the scene and draws copy in it.
  useEffect(() => {
    if (shown.current.texts === texts && shown.current.kind === kind) return;
    shown.current = { texts, kind };
    stop(false);
    redraw();
  }, [texts, kind]);

  useEffect(
    () => () => {
      const r = run.current;
      r.generation += 1;
      r.timers.forEach((t) => window.clearTimeout(t));
      if (r.frame) cancelAnimationFrame(r.frame);
      r.physics?.destroy();
    },
    [],
  );

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && run.current.scene) {
      e.stopPropagation();
      skip();
    }
  };

  const line = state && state.phase !== 'fall' && state.phase !== 'restore' ? sceneLines(texts, kind, state.scene)[state.phase === 'first' ? 0 : 1] : null;
  const caption = state?.scene === 'broken' && state.height > 0;
  return (
    <div
      ref={panelRef}
      className={`empty-state${compact ? ' is-compact' : ''}${state ? ` is-playing scene-${state.scene} phase-${state.phase}` : ''}`}
      data-scene={state?.scene}
      data-phase={state?.phase}
      onKeyDown={onKeyDown}
    >
      <button type="button" className="empty-state__emoji" aria-label={state ? texts.skip : texts.play} title={state ? texts.skip : texts.play} onClick={() => void play()}>
        <span data-piece="emoji">{KIND_EMOJI[kind]}</span>
      </button>
      <Words text={copy[0]} className="empty-state__title" />
      <Words text={copy[1]} className="empty-state__hint" />
      {state?.scene === 'loading' && state.phase === 'first' ? <div className="empty-state__progress" role="progressbar" /> : null}
      {line ? (
        <div className="empty-state__line" role="status" style={caption ? { top: state.height - state.captionBottom } : undefined} data-floor-extra={caption ? state.floorExtra : undefined}>
          {line}
        </div>
      ) : null}
      {state ? (
        <button type="button" className="empty-state__skip" onClick={skip}>
          {texts.skip}
        </button>
      ) : null}
    </div>
  );
}
