// Jumping to a message of the list: travelled smoothly when it is a short way to a drawn
// target, else placed directly; a landed target is highlighted and held in place while the
// rows above it get their heights, until the user scrolls.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { ListVirtualizer } from '../virtualizer/ListVirtualizer';
import { prefersReducedMotion } from './motion';
import type { MessageIndex, Row } from './rows';
import { jumpOffset, onUserScrollIntent } from './scrollPlace';

const HIGHLIGHT_MS = 2500;
const JUMP_LIMIT_MS = 3000;
/** A jump gives up after both its time and this many frames: a starved page paints few frames in 3 s. */
const JUMP_LIMIT_FRAMES = 180;
const SMOOTH_JUMP_MS = 700;

type OwnJump = { id: number; revision: number } | null;

export interface MessageJump {
  /** The message to show (null: none), and the revision that asks again for the same one. */
  jumpId: number | null;
  jumpRevision: number | undefined;
  scrollRef: RefObject<HTMLDivElement | null>;
  v: ListVirtualizer<HTMLDivElement, HTMLDivElement>;
  listId: string;
  index: MessageIndex;
  rows: readonly Row[];
  /** Whether the opened list has settled: only then may a jump be smooth. */
  settled: { readonly current: boolean };
  /** Shows the list at once, for the highlight to be seen. */
  reveal(listId: string): void;
  setOwnJump(update: (j: OwnJump) => OwnJump): void;
  /** The jump starts placing the list: from now on its place is the jump's, not the open's at the end. */
  onPlacing(): void;
  onComplete(id: number): void;
  isLoading: boolean | undefined;
  isAnimatingOut: boolean | undefined;
  messageCount: number;
}

/** Runs the jumps asked for; answers the message highlighted after landing. */
export function useMessageJump({ jumpId, jumpRevision, scrollRef, v, listId, index, rows, settled, reveal, setOwnJump, onPlacing, onComplete, isLoading, isAnimatingOut, messageCount }: MessageJump): number | null {
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const onJumpComplete = useCallback(
    (id: number) => {
      setOwnJump((j) => (j?.id === id ? null : j));
      onComplete(id);
    },
    [onComplete],
  );
  // A landed target stays where it landed while rows above it get their heights, for the
  // highlight's time or until the user scrolls.
  const stopHold = useRef<(() => void) | null>(null);
  useEffect(() => () => stopHold.current?.(), [listId]);
  const holdInPlace = useCallback(
    (target: number) => {
      stopHold.current?.();
      const el = scrollRef.current;
      const find = () => el?.querySelector<HTMLElement>(`[data-message-id="${target}"]`) ?? null;
      const first = find();
      if (!el || !first) return;
      const place = (node: HTMLElement) => node.getBoundingClientRect().top - el.getBoundingClientRect().top;
      const at = place(first);
      const until = performance.now() + HIGHLIGHT_MS;
      let frame = 0;
      const stop = () => {
        cancelAnimationFrame(frame);
        unsubscribe();
        if (stopHold.current === stop) stopHold.current = null;
      };
      const unsubscribe = onUserScrollIntent(el, stop);
      const tick = () => {
        if (performance.now() > until) return stop();
        const node = find();
        const diff = node ? place(node) - at : 0;
        if (Math.abs(diff) > 1) v.applyScrollAdjustment(diff);
        frame = requestAnimationFrame(tick);
      };
      stopHold.current = stop;
      frame = requestAnimationFrame(tick);
    },
    [v],
  );
  useEffect(() => {
    const target = jumpId;
    const el = scrollRef.current;
    if (!target || !el || isLoading || isAnimatingOut) return;
    const inMessages = index.has(target);
    if (!inMessages) return; // waits for the messages to change
    const rowIndex = rows.findIndex((r) => r.items.some((i) => i.kind === 'message' && i.message.id === target));
    if (rowIndex < 0) {
      onJumpComplete(target); // loaded but hidden
      return;
    }
    onPlacing();
    let done = false;
    let frame = 0;
    let near = 0;
    let frames = 0;
    const started = performance.now();
    const finish = (arrived: boolean) => {
      if (done) return;
      done = true;
      cancelAnimationFrame(frame);
      v.cancelScroll();
      if (arrived) {
        // Landed on its target, the list is in place: shown now, so the highlight is seen (a chat
        // opened at a message is otherwise shown by the reveal timer, which a busy page delays).
        reveal(listId);
        setHighlighted(target);
        setTimeout(() => setHighlighted((h) => (h === target ? null : h)), HIGHLIGHT_MS);
        holdInPlace(target);
      }
      onJumpComplete(target);
    };
    const unsubscribe = onUserScrollIntent(el, () => finish(false));
    // A short way to a target already drawn is travelled smoothly; direct positioning takes over
    // after 700 ms or when it is a longer way.
    const drawn = el.querySelector<HTMLElement>(`[data-message-id="${target}"]`);
    const way = drawn ? Math.abs(jumpOffset(el, drawn) - el.scrollTop) : Infinity;
    const smoothUntil = drawn && settled.current && !prefersReducedMotion() && way > 1 && way <= el.clientHeight ? started + SMOOTH_JUMP_MS : 0;
    if (smoothUntil) v.scrollToOffset(jumpOffset(el, drawn!), { behavior: 'smooth' });
    else v.scrollToIndex(rowIndex, { align: 'center' });
    const step = () => {
      if (done) return;
      const now = performance.now();
      if (++frames > JUMP_LIMIT_FRAMES && now - started > JUMP_LIMIT_MS) return finish(false);
      const node = el.querySelector<HTMLElement>(`[data-message-id="${target}"]`);
      if (node) {
        const to = jumpOffset(el, node);
        if (Math.abs(to - el.scrollTop) > 1) {
          near = 0;
          if (now >= smoothUntil) v.scrollToOffset(to);
        } else if (++near >= 2) return finish(true);
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => {
      done = true;
      cancelAnimationFrame(frame);
      unsubscribe();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [jumpId, jumpRevision, isLoading, isAnimatingOut, messageCount]);
  return highlighted;
}
