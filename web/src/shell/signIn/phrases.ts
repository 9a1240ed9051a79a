// The phrases that drift behind the sign-in card, by their dictionary keys (auth.phrases): the
// first thirty describe the product and are always accented, the rest are light remarks.
import type { Dictionary } from '../i18n';

export const PRODUCT_PHRASE_COUNT = 30;
const LIGHT_PHRASE_COUNT = 90;
export const LIGHT_ACCENT_CHANCE = 0.15;

const numbered = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${String(i + 1).padStart(2, '0')}`);

/** The keys of the phrases under auth.phrases, in their order. */
export const PHRASES: readonly string[] = [...numbered('product', PRODUCT_PHRASE_COUNT), ...numbered('light', LIGHT_PHRASE_COUNT)];

/** A phrase's text in the dictionary of the interface language. */
export function phraseText(dictionary: Dictionary, index: number): string {
  const phrases: Record<string, unknown> = dictionary.auth?.phrases ?? {};
  const text = phrases[PHRASES[index] ?? ''];
  return typeof text === 'string' ? text : '';
}
