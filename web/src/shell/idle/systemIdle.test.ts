import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { getSystemIdleMs } from './systemIdle';

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
});

describe('getSystemIdleMs', () => {
  it('answers null in a browser without calling anything', async () => {
    await expect(getSystemIdleMs()).resolves.toBeNull();
  });

  it.each([
    ['a number', 1234, 1234],
    ['zero', 0, 0],
    ['null', null, null],
    ['a string', '1234', null],
    ['an object', { ms: 5 }, null],
  ])('passes on %s only when it is a finite number', async (_name, answer, expected) => {
    shell = installFakeShell();
    shell.handle('get_system_idle_ms_command', () => answer);
    await expect(getSystemIdleMs()).resolves.toBe(expected);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['get_system_idle_ms_command']);
  });

  it('answers null when the command fails', async () => {
    shell = installFakeShell();
    await expect(getSystemIdleMs()).resolves.toBeNull();
  });
});
