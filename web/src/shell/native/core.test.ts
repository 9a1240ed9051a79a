import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { Channel, bytesFromJson, invoke } from './core';
import { emitTo, listen, once } from './event';
import { getCurrentWindow } from './window';

let shell: FakeShell;
afterEach(() => shell?.remove());

describe('Channel', () => {
  it.each([
    ['in order', [0, 1, 2], [0, 1, 2]],
    ['reversed', [2, 1, 0], [0, 1, 2]],
    ['shuffled with the end mark first', ['end3', 1, 2, 0], [0, 1, 2]],
    ['duplicate of a delivered message is dropped', [0, 0, 1, 'end2'], [0, 1]],
    ['an unreadable binary message is skipped', [0, 'lost1', 2], [0, 2]],
  ])('delivers %s by index', (_name, frames, expected) => {
    shell = installFakeShell();
    const got: number[] = [];
    const channel = new Channel<number>((m) => got.push(m));
    const onclose = vi.fn();
    channel.onclose = onclose;
    for (const f of frames as (number | string)[]) {
      if (typeof f === 'string' && f.startsWith('lost')) shell.callback(channel.id, { index: Number(f.slice(4)), lost: true });
      else if (typeof f === 'string') shell.callback(channel.id, { index: Number(f.slice(3)), end: true });
      else shell.callback(channel.id, { index: f, message: f });
    }
    if (!(frames as unknown[]).some((f) => typeof f === 'string' && f.startsWith('end'))) shell.callback(channel.id, { index: 3, end: true });
    expect(got).toEqual(expected);
    expect(onclose).toHaveBeenCalledTimes(1);
    expect(channel.isClosed).toBe(true);
  });

  it('hands an unread parcel over in its place when asked for parcels', () => {
    shell = installFakeShell();
    const got: unknown[] = [];
    const plain = new Channel<unknown>((m) => got.push(m));
    const channel = new Channel<unknown>((m) => got.push(m), { parcels: true });
    expect([shell.takesParcels(plain.id), shell.takesParcels(channel.id)]).toEqual([false, true]);
    const parcel = { url: 'tuvimo-app://localhost/__tuvimo__/channel/ab', doc: 'd' };
    shell.callback(channel.id, { index: 2, message: 'c' });
    shell.callback(channel.id, { index: 1, parcel });
    shell.callback(channel.id, { index: 0, message: 'a' });
    expect(got).toEqual(['a', parcel, 'c']);
  });

  it('holds the end mark until every earlier message arrived, then drops late frames', () => {
    shell = installFakeShell();
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    shell.callback(channel.id, { index: 2, end: true });
    shell.callback(channel.id, { index: 1, message: 'b' });
    expect(channel.isClosed).toBe(false);
    shell.callback(channel.id, { index: 0, message: 'a' });
    expect(got).toEqual(['a', 'b']);
    expect(channel.isClosed).toBe(true);
    shell.callback(channel.id, { index: 2, message: 'late' });
    expect(got).toEqual(['a', 'b']);
  });

  it('serialises as the channel argument naming its callback', async () => {
    shell = installFakeShell();
    shell.handle('start', () => null);
    const channel = new Channel();
    await invoke('start', { onFrame: channel });
    expect(shell.calls[0].args).toEqual({ onFrame: `__CHANNEL__:${channel.id}` });
  });
});

describe('invoke and events', () => {
  it('rejects with the shell error text and outside the shell', async () => {
    shell = installFakeShell();
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
    shell.remove();
    await expect(invoke('x')).rejects.toThrow('not available');
  });

  it('listen hands the payload and unlisten stops it; once fires once', async () => {
    shell = installFakeShell();
    const seen: unknown[] = [];
    const unlisten = await listen<number>('tick', (e) => seen.push(e.payload));
    const onceSeen: unknown[] = [];
    await once<number>('tick', (e) => onceSeen.push(e.payload));
    shell.emitEvent('tick', 1);
    shell.emitEvent('tick', 2);
    unlisten();
    shell.emitEvent('tick', 3);
    expect(seen).toEqual([1, 2]);
    expect(onceSeen).toEqual([1]);
    expect(shell.calls.find((c) => c.cmd === 'plugin:event|listen')?.args.target).toEqual({ kind: 'Any' });
  });

  it('emitTo names a window target', async () => {
    shell = installFakeShell('floating-audio-player');
    shell.handle('plugin:event|emit_to', () => null);
    await emitTo('main', 'tuvimo:floating-audio-action', { action: 'play' });
    expect(shell.calls[0].args).toEqual({
      target: { kind: 'WebviewWindow', label: 'main' },
      event: 'tuvimo:floating-audio-action',
      payload: { action: 'play' },
    });
  });

  it('the current window carries its label; a close request destroys unless prevented', async () => {
    shell = installFakeShell('main');
    shell.handle('plugin:window|destroy', () => null);
    const win = getCurrentWindow();
    expect(win.label).toBe('main');
    let prevent = true;
    await win.onCloseRequested((e) => {
      if (prevent) e.preventDefault();
    });
    shell.emitEvent('tuvimo://window-close-requested', null);
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.calls.some((c) => c.cmd === 'plugin:window|destroy')).toBe(false);
    prevent = false;
    shell.emitEvent('tuvimo://window-close-requested', null);
    await new Promise((r) => setTimeout(r, 0));
    expect(shell.calls.filter((c) => c.cmd === 'plugin:window|destroy')).toEqual([{ cmd: 'plugin:window|destroy', args: { label: 'main' } }]);
  });

  it('bytes come back as a Uint8Array and malformed bytes are refused', () => {
    expect(bytesFromJson([0, 255])).toEqual(Uint8Array.from([0, 255]));
    expect(() => bytesFromJson([256])).toThrow('Expected bytes');
  });
});
