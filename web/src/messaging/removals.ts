// A shown message's removal with its animation, in a module of its own because both the live
// updates (a deletion from the server) and sending (the user's own deletion) drive it.
import { getChat, updateChat, type ChatMessage } from './openChat';

const REMOVAL_MS = 420;

interface Removal {
  timer: ReturnType<typeof setTimeout>;
  index: number;
  message: ChatMessage;
  taken: boolean;
  settled: boolean;
}

const removals = new Map<number, Removal>();

/** Marks a shown message as removing and takes it out after 420 ms; answers whether it was shown. */
export function startRemoval(id: number): boolean {
  const s = getChat();
  const index = s.messages.findIndex((m) => m.id === id);
  if (index < 0 || removals.has(id)) return index >= 0;
  const entry: Removal = { timer: setTimeout(() => take(id), REMOVAL_MS), index, message: s.messages[index]!, taken: false, settled: false };
  removals.set(id, entry);
  updateChat((st) => ({ messages: st.messages.map((m) => (m.id === id ? { ...m, removing: true } : m)) }));
  return true;
}

function take(id: number): void {
  const entry = removals.get(id);
  if (!entry) return;
  entry.index = getChat().messages.findIndex((m) => m.id === id);
  entry.taken = true;
  if (entry.settled) removals.delete(id);
  updateChat((st) => ({ messages: st.messages.filter((m) => m.id !== id) }));
}

/** The removal is final (the server agreed): nothing can undo it any more. */
export function settleRemoval(id: number): void {
  const entry = removals.get(id);
  if (!entry) return;
  entry.settled = true;
  if (entry.taken) removals.delete(id);
}

/** Puts a message back at its remembered place (a deletion the server refused). */
export function undoRemoval(id: number): void {
  const entry = removals.get(id);
  if (!entry) return;
  clearTimeout(entry.timer);
  removals.delete(id);
  updateChat((s) => {
    const shown = s.messages.findIndex((m) => m.id === id);
    if (shown >= 0) return { messages: s.messages.map((m) => (m.id === id ? { ...entry.message, removing: false } : m)) };
    const list = [...s.messages];
    list.splice(Math.min(Math.max(entry.index, 0), list.length), 0, { ...entry.message, removing: false });
    return { messages: list };
  });
}

export function resetRemovalsForTests(): void {
  for (const { timer } of removals.values()) clearTimeout(timer);
  removals.clear();
}
