// The reaction bar under a message: one chip per distinct emoji with its count, the user's own
// highlighted; a click toggles the user's reaction, the "+" chip opens the emoji picker. Chips
// that go fade out in place, new ones fade in, moved ones slide and changed counts roll.
import { memo, useEffect, useLayoutEffect, useRef, useState, type ComponentType } from 'react';
import { EmojiValue } from '../../shell/contextMenu/EmojiValue';
import { ReactionBar } from '../../shell/contextMenu/ReactionBar';
import type { ReactionSummary } from '../records';
import { isLimitRefusal, orderReactions, reactionStep, showReactionLimitNotice } from './reactionRules';
import './reactions.css';

export const LEAVE_MS = 180;
export const SLIDE_MS = 240;
const SLIDE_LIMIT_PX = 200;

/** Adds or removes the user's reaction; fails with the server's error. */
export type SetReaction = (messageId: number, emoji: string, add: boolean) => Promise<unknown>;

/** The full picker the "+" chip opens (emoji only, closing on selection). */
export interface ReactionPickerProps {
  onPick(emoji: string): void;
  onClose(): void;
  /** The "+" chip's place on the page. */
  anchor: { left: number; top: number; width: number; height: number } | null;
}

let fullPicker: ComponentType<ReactionPickerProps> | null = null;

/** The registered full picker, for other places that offer every emoji (the message menu). */
export const reactionPicker = (): ComponentType<ReactionPickerProps> | null => fullPicker;

/** The picker hands in its emoji panel here; answers a function that takes it back. */
export function registerReactionPicker(component: ComponentType<ReactionPickerProps>): () => void {
  fullPicker = component;
  return () => {
    if (fullPicker === component) fullPicker = null;
  };
}

export interface MessageReactionsProps {
  messageId: number;
  reactions: readonly ReactionSummary[];
  userId: number | null;
  onSetReaction?: SetReaction;
  addLabel?: string;
}

interface Chip {
  entry: ReactionSummary;
  leaving: boolean;
}

/** The chips to draw: the ordered entries, with those that just went kept at their former place. */
export function mergeLeaving(previous: readonly Chip[], next: readonly ReactionSummary[]): Chip[] {
  const present = new Set(next.map((e) => e.emoji));
  const out: Chip[] = next.map((entry) => ({ entry, leaving: false }));
  previous.forEach((chip, index) => {
    if (present.has(chip.entry.emoji)) return;
    out.splice(Math.min(index, out.length), 0, { entry: chip.entry, leaving: true });
  });
  return out;
}

function CountRoll({ count }: { count: number }) {
  const before = useRef(count);
  const direction = count > before.current ? 'up' : count < before.current ? 'down' : '';
  useEffect(() => {
    before.current = count;
  }, [count]);
  return (
    <span key={count} className={`message-reaction-count${direction ? ` message-reaction-count--${direction}` : ''}`}>
      {count}
    </span>
  );
}

function MessageReactionsImpl({ messageId, reactions, userId, onSetReaction, addLabel = '+' }: MessageReactionsProps) {
  // Live updates may hand the server's records through unread: keep what a chip needs.
  const ordered = orderReactions(
    reactions
      .filter((r) => r && typeof r.emoji === 'string' && r.emoji !== '')
      .map((r) => ({ emoji: r.emoji, count: Number(r.count) || 0, user_ids: Array.isArray(r.user_ids) ? r.user_ids : [], first_reacted_at: r.first_reacted_at ?? null })),
  );
  const [chips, setChips] = useState<Chip[]>(() => ordered.map((entry) => ({ entry, leaving: false })));
  const [busy, setBusy] = useState(false);
  const [picking, setPicking] = useState(false);
  const addButton = useRef<HTMLButtonElement>(null);
  const busyRef = useRef(false);
  const nodes = useRef(new Map<string, HTMLElement>());
  const rects = useRef(new Map<string, DOMRect>());
  const seen = useRef(new Set(ordered.map((e) => e.emoji)));
  const key = ordered.map((e) => `${e.emoji}\u0000${e.count}\u0000${e.user_ids.join(',')}`).join('\u0001');

  useEffect(() => {
    setChips((previous) => mergeLeaving(previous, ordered));
    // Keyed by the summary's content, not the array's identity.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const leavingKey = chips.filter((c) => c.leaving).map((c) => c.entry.emoji).join('\u0001');
  useEffect(() => {
    if (!leavingKey) return;
    const timer = setTimeout(() => setChips((current) => current.filter((c) => !c.leaving)), LEAVE_MS);
    return () => clearTimeout(timer);
  }, [leavingKey]);

  // Slides: each chip from where it was to where it is, when the move is short.
  useLayoutEffect(() => {
    const next = new Map<string, DOMRect>();
    for (const [emoji, node] of nodes.current) {
      const rect = node.getBoundingClientRect();
      next.set(emoji, rect);
      const old = rects.current.get(emoji);
      if (!old) continue;
      const dx = old.left - rect.left;
      const dy = old.top - rect.top;
      if ((dx === 0 && dy === 0) || Math.abs(dx) >= SLIDE_LIMIT_PX || Math.abs(dy) >= SLIDE_LIMIT_PX || typeof node.animate !== 'function') continue;
      node.animate([{ transform: `translate(${dx}px, ${dy}px)` }, { transform: 'translate(0, 0)' }], { duration: SLIDE_MS, easing: 'ease-out' });
    }
    rects.current = next;
  });

  useEffect(() => {
    for (const c of chips) seen.current.add(c.entry.emoji);
  });

  const act = async (emoji: string) => {
    if (busyRef.current || !onSetReaction) return;
    const step = reactionStep(ordered, emoji, userId);
    if (step.kind === 'ignore') return;
    if (step.kind === 'limit') {
      showReactionLimitNotice();
      return;
    }
    busyRef.current = true;
    setBusy(true);
    try {
      await onSetReaction(messageId, step.emoji, step.kind === 'add');
    } catch (error) {
      // Other failures are the chat view's to show.
      if (isLimitRefusal(error instanceof Error ? error.message : String(error ?? ''))) showReactionLimitNotice();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const pick = (emoji: string) => {
    setPicking(false);
    void act(emoji);
  };

  if (chips.length === 0) return null;
  const Picker = fullPicker;
  return (
    <div className="message-reactions" data-reactions-for={messageId}>
      {chips.map(({ entry, leaving }) => {
        const mine = userId !== null && entry.user_ids.includes(userId);
        const fresh = !seen.current.has(entry.emoji);
        return (
          <button
            key={entry.emoji}
            ref={(node) => {
              if (node) nodes.current.set(entry.emoji, node);
              else nodes.current.delete(entry.emoji);
            }}
            type="button"
            className={['message-reaction-chip', 'chat-message__reaction', mine ? 'message-reaction-chip--mine' : '', leaving ? 'message-reaction-chip--leaving' : '', fresh ? 'message-reaction-chip--new' : '']
              .filter(Boolean)
              .join(' ')}
            data-emoji={entry.emoji}
            aria-pressed={mine}
            disabled={busy || leaving}
            onClick={() => void act(entry.emoji)}
          >
            <EmojiValue value={entry.emoji} size={20} />{' '}
            <CountRoll count={entry.count} />
          </button>
        );
      })}
      <span className="message-reaction-add-wrap">
        <button ref={addButton} type="button" className="message-reaction-chip message-reaction-add" aria-label={addLabel} title={addLabel} disabled={busy || !onSetReaction} onClick={() => setPicking((v) => !v)}>
          +
        </button>
        {picking && (
          <div className="message-reaction-picker">
            {Picker ? <Picker onPick={pick} onClose={() => setPicking(false)} anchor={addButton.current?.getBoundingClientRect() ?? null} /> : <ReactionBar addReactionLabel={addLabel} onReaction={pick} onAddReaction={() => setPicking(false)} />}
          </div>
        )}
      </span>
    </div>
  );
}

export const MessageReactions = memo(MessageReactionsImpl);
