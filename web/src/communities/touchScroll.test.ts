import { describe, expect, test } from 'vitest';
import { touchScrollGuard } from './touchScroll';

describe('touch scroll guard', () => {
  type Step = ['start' | 'move', number, number] | ['scroll' | 'end'] | ['wait', number];
  test.each<[string, Step[], boolean]>([
    ['a tap', [['start', 0, 0], ['end']], false],
    ['a finger that moved 10 px', [['start', 0, 0], ['move', 6, 8], ['end']], false],
    ['a finger that moved 11 px', [['start', 0, 0], ['move', 0, 11], ['end']], true],
    ['a finger under which the list scrolled', [['start', 0, 0], ['scroll'], ['end']], true],
    ['still down after scrolling', [['start', 0, 0], ['scroll']], true],
    ['499 ms after a scrolling touch', [['start', 0, 0], ['scroll'], ['end'], ['wait', 499]], true],
    ['500 ms after a scrolling touch', [['start', 0, 0], ['scroll'], ['end'], ['wait', 500]], false],
    ['a scroll with no finger down (wheel, keys)', [['scroll']], false],
    ['a tap after a scrolling touch', [['start', 0, 0], ['scroll'], ['end'], ['start', 0, 0], ['end']], false],
  ])('%s', (_, steps, swallowed) => {
    let clock = 1000;
    const guard = touchScrollGuard(() => clock);
    for (const step of steps) {
      if (step[0] === 'start') guard.start(step[1], step[2]);
      else if (step[0] === 'move') guard.move(step[1], step[2]);
      else if (step[0] === 'scroll') guard.scroll();
      else if (step[0] === 'end') guard.end();
      else if (step[0] === 'wait') clock += step[1];
    }
    expect(guard.swallows()).toBe(swallowed);
  });
});
