import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { badgeDrawing, renderBadgePng, setAppIconBadge } from './appBadge';

// A 2D context that records what is drawn, and a canvas whose PNG is the drawing's log.
function stubCanvas() {
  const log: unknown[][] = [];
  const context: Record<string, unknown> = {};
  for (const op of ['clearRect', 'beginPath', 'arc', 'fill', 'fillText']) {
    context[op] = (...args: unknown[]) => log.push([op, ...args]);
  }
  for (const property of ['fillStyle', 'font', 'textAlign', 'textBaseline']) {
    Object.defineProperty(context, property, { set: (value) => log.push([property, value]) });
  }
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    log.push(['size', this.width, this.height]);
    return context as unknown as CanvasRenderingContext2D;
  } as never);
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((callback, type, quality) => {
    log.push(['encode', type, quality]);
    callback(new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }));
  });
  return log;
}

afterEach(() => vi.restoreAllMocks());

describe('badge image', () => {
  it.each([
    [1, '1', 'bold 10px system-ui, sans-serif'],
    [5, '5', 'bold 10px system-ui, sans-serif'],
    [9, '9', 'bold 10px system-ui, sans-serif'],
    [10, '10', 'bold 8px system-ui, sans-serif'],
    [42, '42', 'bold 8px system-ui, sans-serif'],
    [99, '99', 'bold 8px system-ui, sans-serif'],
    [100, '99+', 'bold 7px system-ui, sans-serif'],
    [12345, '99+', 'bold 7px system-ui, sans-serif'],
  ])('%i is drawn as %s', async (count, text, font) => {
    expect(badgeDrawing(count)).toEqual({ text, font });
    const log = stubCanvas();
    expect(await renderBadgePng(count)).toEqual([137, 80, 78, 71]);
    expect(log).toEqual([
      ['size', 16, 16],
      ['clearRect', 0, 0, 16, 16],
      ['beginPath'],
      ['arc', 8, 8, 7, 0, Math.PI * 2],
      ['fillStyle', '#dc2626'],
      ['fill'],
      ['fillStyle', '#ffffff'],
      ['font', font],
      ['textAlign', 'center'],
      ['textBaseline', 'middle'],
      ['fillText', text, 8, 8.5],
      ['encode', 'image/png', 1],
    ]);
  });

  it('fails with the canvas reasons', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    await expect(renderBadgePng(3)).rejects.toThrow('Canvas 2d not available');
    const log = stubCanvas();
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((callback) => callback(null));
    await expect(renderBadgePng(3)).rejects.toThrow('toBlob failed');
    expect(log.length).toBeGreaterThan(0);
  });
});

describe('setAppIconBadge', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell('main');
    shell.handle('set_taskbar_badge_icon', () => null);
    shell.handle('plugin:window|set_badge_count', () => null);
  });
  afterEach(() => shell.remove());

  it('draws the count for the window icon and sends it to the launcher; 0 clears both', async () => {
    stubCanvas();
    await setAppIconBadge(7);
    await setAppIconBadge(0);
    expect(shell.calls).toEqual([
      { cmd: 'set_taskbar_badge_icon', args: { pngBytes: [137, 80, 78, 71] } },
      { cmd: 'plugin:window|set_badge_count', args: { label: 'main', value: 7 } },
      { cmd: 'set_taskbar_badge_icon', args: { pngBytes: null } },
      { cmd: 'plugin:window|set_badge_count', args: { label: 'main', value: null } },
    ]);
  });

  it('does nothing for a negative count or outside the shell, and never rejects', async () => {
    await setAppIconBadge(-1);
    await setAppIconBadge(Number.NaN);
    expect(shell.calls).toEqual([]);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.handle('set_taskbar_badge_icon', () => {
      throw new Error('Main window not found');
    });
    await expect(setAppIconBadge(0)).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith('[appBadge] setAppIconBadge failed:', 'Main window not found');
    shell.remove();
    shell.calls.length = 0;
    await setAppIconBadge(3);
    expect(shell.calls).toEqual([]);
  });
});
