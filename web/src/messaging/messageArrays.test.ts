import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { appendMessages, notedChange, prependMessages } from './messageArrays';

setFlagsFromString('--expose-gc');
const collectGarbage = runInNewContext('gc') as () => void;

describe('message arrays', () => {
  it('keep no array they were made from alive, and still tell the change from the one before', async () => {
    let list: number[] = [1, 2, 3];
    const first = new WeakRef(list);
    for (let i = 4; i < 10; i++) list = i % 2 ? appendMessages(list, [i]) : prependMessages(list, [-i]);
    const before = list;
    list = appendMessages(list, [10]);
    // A weak reference holds its target until the current job ends.
    await new Promise((resolve) => setTimeout(resolve, 0));
    collectGarbage();
    expect(first.deref()).toBeUndefined();
    expect(notedChange(before, list)).toEqual({ from: 9, oldEnd: 9, newEnd: 10 });
  });
});
