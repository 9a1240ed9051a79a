// The composer field's text model: expression tokens inside the plain value, grapheme
// boundaries that treat a token as one unit, backward deletion and the undo history.

/** An expression image address or a custom emoji token. */
export const TOKEN_PATTERN = /https?:\/\/[^\s/]+\/api\/expressions\/(?:emoji|sticker)\/\d+\/image|<:[A-Za-z0-9_-]+:\d+>/g;

export type Piece = { kind: 'text'; text: string; start: number } | { kind: 'token'; text: string; start: number };

/** The value split into text runs and tokens, in order. */
export function splitValue(value: string): Piece[] {
  const pieces: Piece[] = [];
  let at = 0;
  for (const match of value.matchAll(TOKEN_PATTERN)) {
    const start = match.index ?? 0;
    if (start > at) pieces.push({ kind: 'text', text: value.slice(at, start), start: at });
    pieces.push({ kind: 'token', text: match[0], start });
    at = start + match[0].length;
  }
  if (at < value.length) pieces.push({ kind: 'text', text: value.slice(at), start: at });
  return pieces;
}

export const tokensOf = (value: string): string[] => splitValue(value).filter((p) => p.kind === 'token').map((p) => p.text);

export const isStickerAddress = (token: string) => /\/api\/expressions\/sticker\/\d+\/image$/.test(token);

/** The image shown for a token, or null when it stays text. */
export function tokenImageSource(token: string, apiBase: string, localImages: Record<string, string> | null): string | null {
  if (localImages) return localImages[token] ?? null;
  const custom = /^<:[A-Za-z0-9_-]+:(\d+)>$/.exec(token);
  if (custom) return `${apiBase}/api/expressions/emoji/${custom[1]}/image`;
  return token;
}

type Segmenter = { segment(text: string): Iterable<{ index: number; segment: string }> };

function graphemeEnds(text: string): number[] {
  const Seg = (Intl as unknown as { Segmenter?: new (l?: string, o?: { granularity: string }) => Segmenter }).Segmenter;
  const ends: number[] = [];
  if (Seg) {
    for (const { index, segment } of new Seg(undefined, { granularity: 'grapheme' }).segment(text)) ends.push(index + segment.length);
  } else {
    let at = 0;
    for (const ch of text) ends.push((at += ch.length));
  }
  return ends;
}

/** Every grapheme boundary of the value (0 included); a token counts as one unit. */
export function graphemeBoundaries(value: string): number[] {
  const out = [0];
  for (const piece of splitValue(value)) {
    if (piece.kind === 'token') out.push(piece.start + piece.text.length);
    else for (const end of graphemeEnds(piece.text)) out.push(piece.start + end);
  }
  return out;
}

export const previousBoundary = (value: string, at: number) => graphemeBoundaries(value).filter((b) => b < at).at(-1) ?? 0;
export const nextBoundary = (value: string, at: number) => graphemeBoundaries(value).find((b) => b > at) ?? value.length;

export interface EditState {
  value: string;
  start: number;
  end: number;
}

/** The erase key: a selection, a whole token (with its blank), or one grapheme. Null at the start. */
export function deleteBackward(state: EditState): EditState | null {
  const { value } = state;
  const start = Math.min(state.start, state.end);
  const end = Math.max(state.start, state.end);
  if (start !== end) return { value: value.slice(0, start) + value.slice(end), start, end: start };
  const caret = start;
  if (caret <= 0) return null;
  const blankBefore = value[caret - 1] === ' ';
  for (const piece of splitValue(value)) {
    if (piece.kind !== 'token') continue;
    const tokenEnd = piece.start + piece.text.length;
    if (tokenEnd === caret || (blankBefore && tokenEnd === caret - 1)) {
      let from = piece.start;
      if (tokenEnd === caret - 1 && from > 0 && value[from - 1] === ' ') from -= 1;
      return { value: value.slice(0, from) + value.slice(caret), start: from, end: from };
    }
  }
  const from = previousBoundary(value, caret);
  return { value: value.slice(0, from) + value.slice(caret), start: from, end: from };
}

/** Forward deletion of one grapheme (or the selection). */
export function deleteForward(state: EditState): EditState | null {
  const start = Math.min(state.start, state.end);
  const end = Math.max(state.start, state.end);
  if (start !== end) return { value: state.value.slice(0, start) + state.value.slice(end), start, end: start };
  if (start >= state.value.length) return null;
  const to = nextBoundary(state.value, start);
  return { value: state.value.slice(0, start) + state.value.slice(to), start, end: start };
}

export const HISTORY_LIMIT = 100;

/** The mobile layout's own undo history. */
export class EditHistory {
  past: EditState[] = [];
  future: EditState[] = [];
  constructor(public current: EditState) {}

  /** A change made by the user: the state before it goes into the past. */
  record(next: EditState): void {
    if (next.value === this.current.value) {
      this.current = next;
      return;
    }
    this.past.push(this.current);
    if (this.past.length > HISTORY_LIMIT) this.past.shift();
    this.future = [];
    this.current = next;
  }

  /** A value from outside starts over. */
  reset(state: EditState): void {
    this.past = [];
    this.future = [];
    this.current = state;
  }

  undo(): EditState | null {
    const previous = this.past.pop();
    if (!previous) return null;
    this.future.push(this.current);
    this.current = previous;
    return previous;
  }

  redo(): EditState | null {
    const next = this.future.pop();
    if (!next) return null;
    this.past.push(this.current);
    this.current = next;
    return next;
  }
}
