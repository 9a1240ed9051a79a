import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { APP_VERSION_KEY, checkAppVersionChange } from './bootstrap';

let shell: FakeShell | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  shell?.remove();
  shell = null;
  vi.restoreAllMocks();
});

describe('application version check', () => {
  it('answers false in a browser and stores nothing', async () => {
    expect(await checkAppVersionChange()).toBe(false);
    expect(localStorage.getItem(APP_VERSION_KEY)).toBeNull();
  });

  it.each([
    ['first start', null, '1.2.5', false],
    ['same version', '1.2.5', '1.2.5', false],
    ['after an update', '1.2.4', '1.2.5', true],
  ])('%s', async (_n, stored, current, changed) => {
    shell = installFakeShell();
    shell.handle('plugin:app|version', () => current);
    if (stored) localStorage.setItem(APP_VERSION_KEY, stored);
    expect(await checkAppVersionChange()).toBe(changed);
    expect(localStorage.getItem(APP_VERSION_KEY)).toBe(current);
    expect(await checkAppVersionChange()).toBe(false);
  });

  it('a failing version read counts as no change', async () => {
    shell = installFakeShell();
    expect(await checkAppVersionChange()).toBe(false);
  });
});
