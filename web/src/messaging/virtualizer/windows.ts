// Range helpers the message list builds its range extractor from: a pixel-bounded window around
// the visible rows, and the choice of which rows of a wide window to mount in this frame.

/** The message list puts at most this many messages of one day into one row. */
export const ROW_BUCKET_SIZE = 16;

/** Rows added on one side of a window at most, however small their estimates. */
export const MAX_WINDOW_EXTENSION = 32;

export interface EstimatedRow {
  estimate: number;
}

/** Every index from the first to the last row reached by extending start..end by pixels. */
export function extendRowWindow(
  rows: ArrayLike<EstimatedRow>,
  startIndex: number,
  endIndex: number,
  pixelsBefore: number,
  pixelsAfter: number = pixelsBefore,
): number[] {
  if (rows.length === 0) return [];
  let first = Math.max(0, Math.min(startIndex, rows.length - 1));
  let last = Math.max(first, Math.min(endIndex, rows.length - 1));
  let sum = 0;
  for (let added = 0; first > 0 && sum < pixelsBefore && added < MAX_WINDOW_EXTENSION; added++) {
    first--;
    sum += rows[first].estimate;
  }
  sum = 0;
  for (let added = 0; last < rows.length - 1 && sum < pixelsAfter && added < MAX_WINDOW_EXTENSION; added++) {
    last++;
    sum += rows[last].estimate;
  }
  const out = new Array<number>(last - first + 1);
  for (let i = first; i <= last; i++) out[i - first] = i;
  return out;
}

export interface RowsToMount {
  indexes: number[];
  pending: boolean;
}

/**
 * The narrow window, the wide window's rows that are already mounted, and `limit` more of the
 * wide window nearest to `centre`; `pending` when rows of the wide window are still left out.
 */
export function pickRowsToMount(
  wide: readonly number[],
  narrow: readonly number[],
  isMounted: (index: number) => boolean,
  centre: number,
  limit = 1,
): RowsToMount {
  const chosen = new Set<number>(narrow);
  const rest: number[] = [];
  for (const index of wide) {
    if (chosen.has(index)) continue;
    if (isMounted(index)) chosen.add(index);
    else rest.push(index);
  }
  // A stable sort keeps equal distances in their order.
  rest.sort((a, b) => Math.abs(a - centre) - Math.abs(b - centre));
  const take = Math.max(0, Math.min(limit, rest.length));
  for (let i = 0; i < take; i++) chosen.add(rest[i]);
  return { indexes: [...chosen].sort((a, b) => a - b), pending: rest.length > take };
}
