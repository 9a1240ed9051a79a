import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ContextMenuItem } from '../contextMenu/types';
import { installFakeWindows, settle, type FakeWindows } from '../extraWindows/testing/fakeWindows';
import { NATIVE_MENU_TIMEOUT_MS, findMenuItem, menuItemData, runNativeMessageMenu, type NativeMenuRunOptions } from './nativeMenuRun';
import { menuWindowPool } from './pool';
import { MESSAGE_MENU_EVENTS, type MessageMenuData } from './protocol';

let fake: FakeWindows;
const runs: { end(): void }[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  fake = installFakeWindows({ mainPosition: { x: 100, y: 50 } });
});

afterEach(() => {
  for (const run of runs.splice(0)) run.end();
  fake.remove();
  window.__tuvimoDesktopMenuPool = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function items(overrides: Partial<Record<string, Partial<ContextMenuItem>>> = {}): ContextMenuItem[] {
  const make = (id: string, extra: Partial<ContextMenuItem> = {}): ContextMenuItem => ({ id, label: id, onClick: vi.fn(), ...extra, ...overrides[id] });
  return [make('reply'), make('pin', { keepOpen: true }), make('copy', { disabled: true }), make('more', { submenu: [make('link'), make('text')] })];
}

function start(extra: Partial<NativeMenuRunOptions> = {}) {
  const list = items();
  const options: NativeMenuRunOptions = {
    x: 400,
    y: 300,
    above: false,
    items: () => list,
    content: () => ({ items: menuItemData(list), customContent: [] }),
    customHandler: () => undefined,
    onClose: vi.fn(),
    onFallback: vi.fn(),
    ...extra,
  };
  const run = runNativeMessageMenu(options);
  runs.push(run);
  return { run, options, list };
}

const label = () => menuWindowPool().prepared?.label ?? '';
const dataSent = () => fake.sent.filter((s) => s.event === MESSAGE_MENU_EVENTS.data).map((s) => s.payload as MessageMenuData);
const page = (message: Record<string, unknown>) => fake.deliver(MESSAGE_MENU_EVENTS.message, { label: label(), ...message });

async function openAndMeasure() {
  const started = start();
  // A window that was never ready gets a ping; the page answers "ready".
  await vi.waitFor(() => expect(fake.sent.map((s) => s.event)).toEqual([MESSAGE_MENU_EVENTS.ping]));
  page({ type: 'ready' });
  await vi.waitFor(() => expect(dataSent()).toHaveLength(1));
  const [data] = dataSent();
  expect(data).toMatchObject({ session: expect.any(String), generation: 1, customContent: [] });
  page({ type: 'measure', session: data.session, width: 260, height: 180 });
  await vi.waitFor(() => expect(fake.sent.at(-1)?.event).toBe(MESSAGE_MENU_EVENTS.shown));
  return { ...started, data };
}

describe('a menu in the message-menu window', () => {
  it('sends its content, then sizes, places and shows the window next to the anchor', async () => {
    const { data, options } = await openAndMeasure();
    expect(data.items.map((i) => i.id)).toEqual(['reply', 'pin', 'copy', 'more']);
    expect(data.items[0]).not.toHaveProperty('onClick');
    // Anchor: main's inner position plus the point; the menu's corner 8 px in.
    expect(fake.windows.get(label())).toMatchObject({ visible: true, x: 492, y: 342, width: 260, height: 180 });
    expect(fake.sent.at(-1)).toEqual({ label: label(), event: MESSAGE_MENU_EVENTS.shown, payload: { session: data.session } });
    // Shown: the time-out no longer falls back.
    vi.advanceTimersByTime(NATIVE_MENU_TIMEOUT_MS + 1);
    expect(options.onFallback).not.toHaveBeenCalled();
  });

  it('a choice gives main the focus, runs the item and closes the menu; the window is hidden and reset', async () => {
    const { data, list, options, run } = await openAndMeasure();
    page({ type: 'select', session: data.session, path: ['more', 'link'] });
    page({ type: 'select', session: data.session, path: ['reply'] }); // a second choice while the first runs
    page({ type: 'close', session: data.session });
    await settle();
    expect(fake.log).toContain('set_focus main');
    expect(list[3].submenu?.[0].onClick).toHaveBeenCalledTimes(1);
    expect(list[0].onClick).not.toHaveBeenCalled();
    expect(options.onClose).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(fake.sent.at(-1)?.event).toBe(MESSAGE_MENU_EVENTS.reset));
    expect(fake.windows.get(label())?.visible).toBe(false);
    run.end();
    expect(options.onClose).toHaveBeenCalledTimes(1);
  });

  it('a keepOpen item runs at once and the menu stays; disabled and unknown items do nothing', async () => {
    const { data, list, options } = await openAndMeasure();
    page({ type: 'select', session: data.session, path: ['pin'] });
    page({ type: 'select', session: data.session, path: ['copy'] });
    page({ type: 'select', session: data.session, path: ['gone'] });
    await settle();
    expect(list[1].onClick).toHaveBeenCalledTimes(1);
    expect(list[2].onClick).not.toHaveBeenCalled();
    expect(options.onClose).not.toHaveBeenCalled();
  });

  it('messages of another session or another window are ignored', async () => {
    const { data, list } = await openAndMeasure();
    page({ type: 'select', session: 'earlier-session', path: ['reply'] });
    fake.deliver(MESSAGE_MENU_EVENTS.message, { type: 'select', label: 'message-menu-other', session: data.session, path: ['reply'] });
    await settle();
    expect(list[0].onClick).not.toHaveBeenCalled();
  });

  it('a content that never gets measured falls back after 10 seconds and the window is destroyed', async () => {
    const { options } = start();
    await settle();
    page({ type: 'ready' });
    await settle();
    const window = label();
    vi.advanceTimersByTime(NATIVE_MENU_TIMEOUT_MS - 1);
    expect(options.onFallback).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(options.onFallback).toHaveBeenCalledTimes(1);
    await settle();
    expect(fake.windows.has(window)).toBe(false);
    expect(menuWindowPool().prepared).toBeNull();
    // A late measurement changes nothing.
    fake.deliver(MESSAGE_MENU_EVENTS.message, { type: 'measure', label: window, session: dataSent()[0].session, width: 10, height: 10 });
    await settle();
    expect(fake.log.filter((l) => l.startsWith('show'))).toEqual([]);
  });

  it('an anchor on no monitor falls back', async () => {
    const { options } = start({ x: 5000, y: 5000 });
    await settle();
    expect(options.onFallback).toHaveBeenCalledTimes(1);
  });

  it('a second menu opened before the first is shown supersedes it', async () => {
    const first = start();
    await settle();
    const second = start({ x: 100, y: 100 });
    await settle();
    page({ type: 'ready' });
    await settle();
    const sessions = dataSent().map((d) => [d.generation, d.session]);
    expect(sessions).toHaveLength(1);
    expect(sessions[0][0]).toBe(2);
    page({ type: 'measure', session: sessions[0][1], width: 200, height: 100 });
    await settle();
    expect(fake.windows.get(label())).toMatchObject({ visible: true, x: 192, y: 142 });
    expect(first.options.onFallback).not.toHaveBeenCalled();
    first.run.end();
    second.run.end();
  });

  it('moving, resizing or pressing in main closes the menu', async () => {
    const { options } = await openAndMeasure();
    document.dispatchEvent(new Event('pointerdown'));
    expect(options.onClose).toHaveBeenCalledTimes(1);
  });
});

describe('findMenuItem', () => {
  it('follows the ids through one submenu level', () => {
    const list = items();
    expect(findMenuItem(list, ['more', 'text'])?.id).toBe('text');
    expect(findMenuItem(list, ['reply', 'x'])).toBeNull();
    expect(findMenuItem(list, [])).toBeNull();
  });
});
