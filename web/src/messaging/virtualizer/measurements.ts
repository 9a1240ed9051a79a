// Row positions of the virtualizer in one flat array.
import type { Key, VirtualItem } from './virtualTypes';

/** Row positions in one flat array: start and size of each row in turn; row objects on demand. */
export class Measurements {
  readonly length: number;
  /** @internal */ readonly data: Float64Array;
  /** @internal */ readonly keys: Key[];
  private readonly rows: Array<VirtualItem | undefined>;
  private keyIndex: Map<Key, number> | null = null;

  constructor(length: number, data: Float64Array, keys: Key[], rows: Array<VirtualItem | undefined>) {
    this.length = length;
    this.data = data;
    this.keys = keys;
    this.rows = rows;
  }

  startOf(index: number): number {
    return this.data[index * 2];
  }

  sizeOf(index: number): number {
    return this.data[index * 2 + 1];
  }

  endOf(index: number): number {
    return this.data[index * 2] + this.data[index * 2 + 1];
  }

  keyOf(index: number): Key {
    return this.keys[index];
  }

  get(index: number): VirtualItem | undefined {
    if (index < 0 || index >= this.length) return undefined;
    let row = this.rows[index];
    if (!row) {
      const start = this.data[index * 2];
      const size = this.data[index * 2 + 1];
      row = { index, key: this.keys[index], start, size, end: start + size, lane: 0 };
      this.rows[index] = row;
    }
    return row;
  }

  indexOfKey(key: Key): number {
    if (!this.keyIndex) {
      this.keyIndex = new Map();
      for (let i = 0; i < this.length; i++) this.keyIndex.set(this.keys[i], i);
    }
    return this.keyIndex.get(key) ?? -1;
  }

  /** The row whose start is the last one not after the offset (the first row when none). */
  indexForOffset(offset: number): number {
    let low = 0;
    let high = this.length - 1;
    let found = 0;
    while (low <= high) {
      const mid = (low + high) >> 1;
      if (this.data[mid * 2] <= offset) {
        found = mid;
        low = mid + 1;
      } else high = mid - 1;
    }
    return found;
  }
}

export const EMPTY_MEASUREMENTS = new Measurements(0, new Float64Array(0), [], []);
