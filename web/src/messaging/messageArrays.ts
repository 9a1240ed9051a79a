// New message arrays made from an older one by adding at an end. Each remembers what it added, so
// the message list takes the change as told instead of comparing every message of a long
// conversation by identity to find it.

/** What changed between two arrays: old[from, oldEnd) became next[from, newEnd). */
export interface Span {
  from: number;
  oldEnd: number;
  newEnd: number;
}

// The array a new one was made from is named by a number, not held: held, every array would keep
// the one before it alive, and a conversation all the copies it ever went through.
const ids = new WeakMap<readonly unknown[], number>();
let lastId = 0;
const made = new WeakMap<readonly unknown[], { from: number; span: Span }>();

function idOf(list: readonly unknown[]): number {
  let id = ids.get(list);
  if (id === undefined) ids.set(list, (id = ++lastId));
  return id;
}

function note<T>(from: readonly T[], next: T[], span: Span): T[] {
  made.set(next, { from: idOf(from), span });
  return next;
}

/** `list` with `added` after its last item. */
export function appendMessages<T>(list: readonly T[], added: readonly T[]): T[] {
  return note(list, list.concat(added), { from: list.length, oldEnd: list.length, newEnd: list.length + added.length });
}

/** `list` with `added` before its first item. */
export function prependMessages<T>(list: readonly T[], added: readonly T[]): T[] {
  return note(list, added.concat(list), { from: 0, oldEnd: 0, newEnd: added.length });
}

/**
 * The change from `old` to `next` when `next` was made from `old` by one of the above: its span,
 * or null when nothing was added; undefined when `next` does not say (compare them then).
 */
export function notedChange<T>(old: readonly T[], next: readonly T[]): Span | null | undefined {
  const known = made.get(next);
  if (!known || known.from !== ids.get(old)) return undefined;
  return known.span.newEnd === known.span.from ? null : known.span;
}
