// Where and when the background phrases of the sign-in screen appear: the free slots around the
// card, the placement of one phrase in a slot, and the shuffled deck they are drawn from.

import type { Dictionary } from '../i18n';
import { LIGHT_ACCENT_CHANCE, PHRASES, PRODUCT_PHRASE_COUNT, phraseText } from './phrases';

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type Slot = Rect;

const MIN_SLOT_HEIGHT = 76;

/** Free slots of the phrase layer `layer` around the card `card` (both in window coordinates). */
export function computeSlots(layer: Rect, card: Rect, windowSize: { width: number; height: number }): Slot[] {
  const left = Math.max(0, -layer.left) + 24;
  const right = Math.min(layer.width, windowSize.width - layer.left) - 24;
  const top = Math.max(0, -layer.top) + 44;
  const bottom = Math.min(layer.height, windowSize.height - layer.top) - 24;
  const h = bottom - top;
  if (right - left < 200 || h < MIN_SLOT_HEIGHT) return [];

  const cardLeft = card.left - layer.left;
  const cardRight = cardLeft + card.width;
  const cardTop = card.top - layer.top;
  const cardBottom = cardTop + card.height;

  const columns = [
    { left, right: cardLeft - 40 },
    { left: cardRight + 40, right },
  ].filter((c) => c.right - c.left >= 210);
  if (columns.length) {
    const rows = Math.max(1, Math.min(3, Math.floor(h / 190)));
    const rowHeight = h / rows;
    const slots: Slot[] = [];
    for (let row = 0; row < rows; row++) {
      for (const column of columns) {
        slots.push({ left: column.left, top: top + row * rowHeight, width: column.right - column.left, height: rowHeight - 12 });
      }
    }
    return slots;
  }

  const band = (from: number, to: number): Slot[] => {
    const b = to - from;
    const n = Math.min(2, Math.floor((b + 8) / 84));
    if (n < 1) return [];
    const pitch = (b + 8) / n;
    return Array.from({ length: n }, (_, i) => ({ left, top: from + i * pitch, width: right - left, height: pitch - 8 }));
  };
  const above = band(top, Math.min(bottom, cardTop - 16));
  const below = band(Math.max(top, cardBottom + 16), bottom);
  const slots: Slot[] = [];
  for (let i = 0; i < 2; i++) {
    if (above[i]) slots.push(above[i]);
    if (below[i]) slots.push(below[i]);
  }
  return slots;
}

/** A phrase's box inside its slot; x and y in [0, 1) choose where in the free room. */
export function placeInSlot(slot: Slot, x: number, y: number): { left: number; top: number; width: number; minHeight: number } {
  const width = Math.min(360, Math.max(200, slot.width - 22));
  return {
    left: slot.left + (slot.width - width) * x,
    top: slot.top + Math.max(0, slot.height - MIN_SLOT_HEIGHT) * y,
    width,
    minHeight: MIN_SLOT_HEIGHT,
  };
}

export function phraseDuration(text: string): number {
  return Math.min(10800, 6600 + 45 * text.length);
}

export interface ShownPhrase {
  id: number;
  index: number;
  text: string;
  duration: number;
  x: number;
  y: number;
  direction: -1 | 1;
  accented: boolean;
}

/** A phrase drawn for showing, its text from the dictionary of the interface language. */
export function makePhrase(id: number, index: number, dictionary: Dictionary, random: () => number = Math.random): ShownPhrase {
  const text = phraseText(dictionary, index);
  return {
    id,
    index,
    text,
    duration: phraseDuration(text),
    x: random(),
    y: random(),
    direction: random() < 0.5 ? -1 : 1,
    accented: index < PRODUCT_PHRASE_COUNT || random() < LIGHT_ACCENT_CHANCE,
  };
}

/** Draws phrase indices from shuffled decks; a new deck never starts with the last one drawn. */
export function createDeck(size: number = PHRASES.length, random: () => number = Math.random): { draw(): number } {
  let deck: number[] = [];
  let last: number | null = null;
  const shuffle = () => {
    deck = Array.from({ length: size }, (_, i) => i);
    for (let i = deck.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      [deck[i], deck[j]] = [deck[j], deck[i]];
    }
    if (deck.length > 1 && deck[deck.length - 1] === last) deck.unshift(deck.pop()!);
  };
  return {
    draw() {
      if (!deck.length) shuffle();
      last = deck.pop()!;
      return last;
    },
  };
}

export function firstShowDelay(slotIndex: number): number {
  return 180 + 920 * slotIndex;
}

export function pauseAfterPhrase(random: () => number = Math.random): number {
  return 450 + random() * 1200;
}
