// The fake shell with the window commands the extra windows use: windows by label with their
// visibility, size and position, the two creating commands, monitors, and the events sent.
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';

export interface FakeWindowState {
  visible: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FakeWindows {
  shell: FakeShell;
  windows: Map<string, FakeWindowState>;
  /** Events sent with emit_to: target label, event, payload. */
  sent: { label: string; event: string; payload: unknown }[];
  /** The window commands in call order, as "command label". */
  log: string[];
  /** Delivers an event to the page's listeners (as another window would send it). */
  deliver(event: string, payload: unknown): void;
  remove(): void;
}

export interface FakeWindowsOptions {
  label?: string;
  /** Answers create_* with this error. */
  createError?: string;
  workArea?: { x: number; y: number; width: number; height: number };
  mainPosition?: { x: number; y: number };
  scaleFactor?: number;
}

export function installFakeWindows(options: FakeWindowsOptions = {}): FakeWindows {
  const shell = installFakeShell(options.label ?? 'main');
  const windows = new Map<string, FakeWindowState>([['main', { visible: true, x: 0, y: 0, width: 1200, height: 800 }]]);
  const sent: FakeWindows['sent'] = [];
  const log: string[] = [];
  const area = options.workArea ?? { x: 0, y: 0, width: 1920, height: 1040 };
  const mainPosition = options.mainPosition ?? { x: 100, y: 50 };

  const target = (args: Record<string, unknown>) => {
    const label = String(args.label);
    const w = windows.get(label);
    if (!w) throw new Error('window not found');
    return { label, w };
  };
  const command = (name: string, run: (w: FakeWindowState, args: Record<string, unknown>) => unknown) =>
    shell.handle(`plugin:window|${name}`, (args) => {
      const { label, w } = target(args);
      log.push(`${name} ${label}`);
      return run(w, args) ?? null;
    });

  command('show', (w) => void (w.visible = true));
  command('hide', (w) => void (w.visible = false));
  command('set_focus', () => null);
  command('start_dragging', () => null);
  command('start_resize_dragging', () => null);
  command('set_position', (w, args) => {
    const data = (args.value as { data: { x: number; y: number } }).data;
    w.x = data.x;
    w.y = data.y;
  });
  command('set_size', (w, args) => {
    const data = (args.value as { data: { width: number; height: number } }).data;
    w.width = data.width;
    w.height = data.height;
  });
  command('inner_position', () => mainPosition);
  command('scale_factor', () => options.scaleFactor ?? 1);
  shell.handle('plugin:window|destroy', (args) => {
    const label = String(args.label);
    log.push(`destroy ${label}`);
    if (!windows.delete(label)) throw new Error('window not found');
    return null;
  });
  shell.handle('plugin:window|get_all_windows', () => [...windows.keys()]);
  shell.handle('plugin:window|monitor_from_point', (args) => {
    const x = Number(args.x);
    const y = Number(args.y);
    const inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height + 40;
    if (!inside) return null;
    const rect = { position: { x: area.x, y: area.y }, size: { width: area.width, height: area.height } };
    return { name: 'fake', scaleFactor: 1, position: rect.position, size: { width: area.width, height: area.height + 40 }, workArea: rect };
  });
  shell.handle('plugin:event|emit_to', (args) => {
    const t = args.target as { label?: string };
    sent.push({ label: String(t?.label ?? ''), event: String(args.event), payload: args.payload });
    return null;
  });
  shell.handle('create_message_menu_window', (args) => {
    log.push(`create ${String(args.label)}`);
    if (options.createError) throw new Error(options.createError);
    for (const label of [...windows.keys()]) if (label.startsWith('message-menu-')) windows.delete(label);
    windows.set(String(args.label), { visible: false, x: 0, y: 0, width: 360, height: 650 });
    return null;
  });
  shell.handle('create_audio_player_window', (args) => {
    log.push(`create floating-audio-player ${String(args.height)}`);
    if (options.createError) throw new Error(options.createError);
    windows.set('floating-audio-player', { visible: false, x: 0, y: 0, width: 600, height: Number(args.height) });
    return null;
  });

  return {
    shell,
    windows,
    sent,
    log,
    deliver: (event, payload) => shell.emitEvent(event, payload),
    remove: () => shell.remove(),
  };
}

/** Lets pending promise callbacks and module loads run (tests fake only the timeouts). */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => setImmediate(resolve));
}
