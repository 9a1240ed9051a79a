import { describe, expect, it, vi } from 'vitest';
import { isChannelParcel, orderedReader, type ChannelParcel } from './parcel';

const parcel = (name: string): ChannelParcel => ({ url: `tuvimo-app://localhost/__tuvimo__/channel/${name}`, doc: 'doc' });
const bytes = (n: number) => new Uint8Array([n]).buffer;

describe('orderedReader', () => {
  // Each parcel's read finishes in the order of `finish`; a parcel named "lost…" is refused.
  it.each([
    ['reads finishing in order', ['p1', 'p2'], ['p1', 'p2'], [1, 2]],
    ['reads finishing in reverse', ['p1', 'p2', 'p3'], ['p3', 'p2', 'p1'], [1, 2, 3]],
    ['bytes behind an outstanding read wait for it', ['p1', 9, 'p2'], ['p2', 'p1'], [1, 9, 2]],
    ['a refused read gives null in its place', ['p1', 'lost', 'p3'], ['p3', 'lost', 'p1'], [1, null, 3]],
  ] as const)('keeps the order: %s', async (_name, given, finish, expected) => {
    const got: (number | null)[] = [];
    const resolvers = new Map<string, () => void>();
    const read = (p: ChannelParcel) =>
      new Promise<ArrayBuffer | null>((resolve) => {
        const name = p.url.split('/').pop()!;
        resolvers.set(name, () => resolve(name.startsWith('lost') ? null : bytes(Number(name.slice(1)))));
      });
    const take = orderedReader((b) => got.push(b ? new Uint8Array(b)[0] : null), read);
    for (const g of given) take(typeof g === 'number' ? bytes(g) : parcel(g));
    for (const name of finish) {
      resolvers.get(name)!();
      await new Promise((r) => setTimeout(r, 0));
    }
    await take.drained();
    expect(got).toEqual(expected);
  });

  it('is drained once every read given so far has ended', async () => {
    let resolve: (b: ArrayBuffer | null) => void = () => {};
    const got: (ArrayBuffer | null)[] = [];
    const take = orderedReader((b) => got.push(b), () => new Promise((r) => (resolve = r)));
    take(parcel('p1'));
    let drained = false;
    void take.drained().then(() => (drained = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(drained).toBe(false);
    resolve(null);
    await take.drained();
    expect(got).toEqual([null]);
  });

  it('hands bytes over at once while no read is outstanding, and goes on after a failing handler', async () => {
    const got: number[] = [];
    let resolve: (b: ArrayBuffer) => void = () => {};
    const take = orderedReader(
      (b) => {
        const n = new Uint8Array(b!)[0];
        got.push(n);
        if (n === 2) throw new Error('handler failed');
      },
      () => new Promise((r) => (resolve = r)),
    );
    take(bytes(1));
    expect(got).toEqual([1]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    take(parcel('p2'));
    take(bytes(3));
    resolve(bytes(2));
    await new Promise((r) => setTimeout(r, 0));
    expect(got).toEqual([1, 2, 3]);
    expect(error).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});

describe('isChannelParcel', () => {
  it.each([
    [parcel('a'), true],
    [new ArrayBuffer(4), false],
    [{ url: 'x' }, false],
    [null, false],
    ['tuvimo-app://localhost/__tuvimo__/channel/a', false],
  ])('%o → %s', (value, expected) => {
    expect(isChannelParcel(value)).toBe(expected);
  });
});
