// The expression picker's place in the composer: the picker registers itself; the insertion
// rules for what it hands back live here.
import type { ComponentType } from 'react';
import { isStickerAddress } from '../records';

export interface ComposerPickerProps {
  emojiOnly: boolean;
  onPick(value: string): void;
  onClose(): void;
  /** Erases one unit before the caret; answers whether text remains. */
  onBackspace?: () => boolean;
}

let picker: ComponentType<ComposerPickerProps> | null = null;

/** The picker layer hands in its panel; answers a function that takes it back. */
export function registerComposerPicker(component: ComponentType<ComposerPickerProps>): () => void {
  picker = component;
  return () => {
    if (picker === component) picker = null;
  };
}

export const composerPicker = () => picker;


export type PickOutcome = { kind: 'sticker'; url: string } | { kind: 'insert'; value: string; caret: number } | { kind: 'none' };

/**
 * A sticker address is sent on its own (dropped while editing); a custom emoji address goes in
 * between blanks; anything else goes in as it is. Editing appends instead of inserting.
 */
export function insertPicked(picked: string, at: { value: string; start: number; end: number; editing: boolean }): PickOutcome {
  const trimmed = picked.trim();
  if (isStickerAddress(trimmed)) return at.editing ? { kind: 'none' } : { kind: 'sticker', url: trimmed };
  const piece = picked.startsWith('http') ? ` ${picked} ` : picked;
  if (at.editing) return { kind: 'insert', value: at.value + piece, caret: at.value.length + piece.length };
  const start = Math.max(0, Math.min(at.start, at.end, at.value.length));
  const end = Math.min(Math.max(at.start, at.end), at.value.length);
  return { kind: 'insert', value: at.value.slice(0, start) + piece + at.value.slice(end), caret: start + piece.length };
}
