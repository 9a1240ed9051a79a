// What the picker shows: its sections for a kind, the search over them and the drawn window.
import { getEmojiCategories, matchesQuery, normaliseSearch, type EmojiCategoryId, type KeywordTable } from './emojiData';
import type { ExpressionKind, RecentExpression } from './recentExpressions';

export const FIRST_ITEMS = 120;
export const MORE_ITEMS = 120;
export const NEAR_END_PX = 240;

export interface PickerItem {
  value: string;
  name: string;
  keywords: string;
  image?: string;
  /** The section it belongs to: a pack key, or "standard" for a built-in emoji. */
  sectionId: string;
  builtIn: boolean;
}

export interface PickerSection {
  id: string;
  title: string;
  icon?: string;
  cover?: string;
  items: PickerItem[];
  category?: EmojiCategoryId;
}

export interface PackForPicker {
  key: string;
  title: string;
  kind: ExpressionKind;
  items: Array<{ name: string; url: string }>;
}

/** The eight built-in categories as sections, their items named from the keyword table. */
export function builtInSections(categoryName: (id: EmojiCategoryId) => string, table: KeywordTable | null): PickerSection[] {
  return getEmojiCategories().map((c) => {
    const title = categoryName(c.id);
    return {
      id: c.id,
      category: c.id,
      title,
      icon: c.icon,
      items: c.emoji.map((emoji) => {
        const words = table?.[emoji] ?? [];
        return { value: emoji, name: words[0] ?? emoji, keywords: [title, ...words].join(' '), sectionId: 'standard', builtIn: true };
      }),
    };
  });
}

export function packSections(packs: readonly PackForPicker[], kind: ExpressionKind): PickerSection[] {
  return packs
    .filter((p) => p.kind === kind)
    .map((p) => ({
      id: p.key,
      title: p.title,
      cover: p.items[0]?.url,
      items: p.items.map((item) => ({ value: item.url, name: item.name, keywords: p.title, image: item.url, sectionId: p.key, builtIn: false })),
    }));
}

/** The search text of an item, normalised once. */
const normalisedText = new WeakMap<PickerItem, string>();
function textOf(item: PickerItem, locale?: string): string {
  let text = normalisedText.get(item);
  if (text === undefined) {
    text = normaliseSearch(`${item.builtIn ? `${item.value} ` : ''}${item.name} ${item.keywords}`, locale);
    normalisedText.set(item, text);
  }
  return text;
}

/** Sections keeping only matching items; those left empty go. */
export function searchSections(sections: readonly PickerSection[], query: string, locale?: string): PickerSection[] {
  const q = normaliseSearch(query, locale);
  if (!q) return [...sections];
  return sections.map((s) => ({ ...s, items: s.items.filter((item) => matchesQuery(q, textOf(item, locale))) })).filter((s) => s.items.length > 0);
}

/** Tabs other than "recent" in the recent pack order; tabs never used keep their order, at the end. */
export function orderTabs<T extends { id: string }>(tabs: readonly T[], recentSections: readonly string[]): T[] {
  const rank = new Map(recentSections.map((id, i) => [id, i]));
  return tabs
    .map((tab, index) => ({ tab, index, rank: rank.get(tab.id) ?? Infinity }))
    .sort((a, b) => (a.rank !== b.rank ? a.rank - b.rank : a.index - b.index))
    .map(({ tab }) => tab);
}

/** The recent entries of a kind that some section still offers. */
export function recentItems(recents: readonly RecentExpression[], kind: ExpressionKind, sections: readonly PickerSection[]): PickerItem[] {
  const offered = new Map<string, PickerItem>();
  for (const s of sections) for (const item of s.items) if (!offered.has(item.value)) offered.set(item.value, item);
  return recents.filter((r) => r.kind === kind).flatMap((r) => offered.get(r.value) ?? []);
}

/** Cuts sections so that at most `limit` items are drawn in all. */
export function limitSections(sections: readonly PickerSection[], limit: number): { sections: PickerSection[]; total: number } {
  let left = limit;
  let total = 0;
  const out: PickerSection[] = [];
  for (const s of sections) {
    total += s.items.length;
    if (left <= 0) continue;
    out.push(s.items.length > left ? { ...s, items: s.items.slice(0, left) } : s);
    left -= Math.min(left, s.items.length);
  }
  return { sections: out, total };
}
