// The picker's pending edit: the preview at most once a frame, one commit 220 ms after the last
// movement, and a discrete choice that hands over the pending edit before its own field.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ThemeSettings } from '../../shell/core/theme';
import { ThemeEdit, THEME_COMMIT_DELAY_MS, type ThemePatch } from './themeEdit';

const BASE: ThemeSettings = { theme: 'dark', themeTint: 45, themeHighContrast: false, themeAccent: 'default', themeCustomColor: '#5B8DEF' };

function setup() {
  const frames: (() => void)[] = [];
  const commits: ThemePatch[] = [];
  const previews: (Record<string, string> | null)[] = [];
  let base = BASE;
  const edit = new ThemeEdit({
    base: () => base,
    commit: (patch) => {
      commits.push(patch);
      base = { ...base, ...patch };
    },
    preview: (tokens) => previews.push(tokens),
    changed: () => {},
    requestFrame: (cb) => frames.push(cb),
    cancelFrame: (handle) => {
      frames[handle - 1] = () => {};
    },
  });
  const runFrames = () => frames.splice(0).forEach((f) => f());
  return { edit, commits, previews, runFrames, base: () => base };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('theme pending edit', () => {
  it('shows a drag in the preview once per frame and commits once, 220 ms after the last move', () => {
    const { edit, commits, previews, runFrames } = setup();
    edit.edit({ themeTint: 10 });
    vi.advanceTimersByTime(150);
    edit.edit({ themeTint: 20 });
    edit.edit({ themeTint: 0 });
    expect(edit.view(BASE).themeTint).toBe(0);
    runFrames();
    expect(previews).toHaveLength(1);
    // Tint 0 in the dark mode: the grey backgrounds.
    expect(previews[0]!['--bg-primary']).toBe('#202020');
    vi.advanceTimersByTime(THEME_COMMIT_DELAY_MS - 1);
    expect(commits).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(commits).toEqual([{ themeTint: 0 }]);
    // The preview is given back to the application's theme.
    expect(previews.at(-1)).toBeNull();
    expect(edit.pending).toBeNull();
    vi.advanceTimersByTime(1000);
    expect(commits).toHaveLength(1);
  });

  it('a preset hands over the pending custom colour first, and the colour stays for a later custom', () => {
    const { edit, commits, runFrames, base } = setup();
    edit.edit({ themeAccent: 'custom', themeCustomColor: '#FFEE00' });
    edit.immediate({ themeAccent: 'mint' });
    expect(commits).toEqual([{ themeAccent: 'custom', themeCustomColor: '#FFEE00' }, { themeAccent: 'mint' }]);
    expect(base()).toMatchObject({ themeAccent: 'mint', themeCustomColor: '#FFEE00' });
    // The cancelled frame writes nothing and the stopped timer commits nothing more.
    runFrames();
    vi.advanceTimersByTime(1000);
    expect(commits).toHaveLength(2);
  });

  it('a commit with nothing pending hands nothing over', () => {
    const { edit, commits, previews } = setup();
    edit.commit();
    edit.immediate({ theme: 'light' });
    expect(commits).toEqual([{ theme: 'light' }]);
    expect(previews).toEqual([]);
  });
});
