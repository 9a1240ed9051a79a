// Helpers of the tray, window-event and second-launch tests: a notification area on the test
// display (trayer, an XEmbed tray host), the main window's id, events collected in the page.
import { onDisplay, startOnDisplayUntil } from '../lib/desktop.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts trayer in the top right corner; resolves once its window exists. */
export async function startTrayHost(display) {
  // Its window shows once it holds the tray selection; a shell started before that docks its icon
  // when the host comes, which the tray tests wait for anyway.
  const host = await startOnDisplayUntil(
    display,
    'trayer',
    ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '96', '--heighttype', 'pixel',
      '--height', '32', '--SetDockType', 'true', '--transparent', 'false'],
    () => onDisplay(display, 'xdotool', ['search', '--onlyvisible', '--class', 'trayer']).trim(),
    "the tray host's window",
    30000,
    // A copy that has not shown its window after 10 s is started afresh (twice in loaded runs, one
    // never did while it kept running).
    10000,
  );
  return { stop: () => host.kill('SIGTERM') };
}

/** The X id of the shown window titled exactly "Tuvimo", or null. */
export function mainWindowId(display) {
  const found = onDisplay(display, 'xdotool', ['search', '--onlyvisible', '--name', '^Tuvimo$']).trim();
  return found ? found.split('\n')[0] : null;
}

/** Clicks at a position of the screen with a button (1 left, 3 right). */
export function clickAt(display, x, y, button = 1) {
  onDisplay(display, 'xdotool', ['mousemove', String(x), String(y), 'click', String(button)]);
}

/**
 * The screen geometry of the shell's icon once the tray host has taken it in and shows it
 * ({x, y, width, height}), or null before. The host docks an icon on its own time; a click before
 * that lands on the host's empty strip.
 */
export function trayIconGeometry(display) {
  const host = onDisplay(display, 'xdotool', ['search', '--onlyvisible', '--class', 'trayer']).trim().split('\n')[0];
  if (!host) return null;
  // Every window inside the host, with its class: ours is the shell's ("tuvimo" …).
  const tree = onDisplay(display, 'xwininfo', ['-tree', '-id', host]);
  const icon = /^\s*(0x[0-9a-f]+) .*\("tuvimo" /m.exec(tree)?.[1];
  if (!icon) return null;
  const info = onDisplay(display, 'xwininfo', ['-id', icon]);
  if (!/Map State: IsViewable/.test(info)) return null;
  const value = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  const box = { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
  return box.width > 0 && box.height > 0 ? box : null;
}


/** Collects the named events in `window.__collected` of the page, emptied by each call. */
export async function collectEvents(page, events, target = { kind: 'Any' }) {
  await page.eval(`(async () => {
    window.__collected = [];
    window.__collecting = window.__collecting || new Set();
    const internals = window.__TUVIMO_INTERNALS__;
    for (const event of ${JSON.stringify(events)}) {
      const key = event + ' ' + ${JSON.stringify(JSON.stringify(target))};
      if (window.__collecting.has(key)) continue;
      window.__collecting.add(key);
      const handler = internals.transformCallback((e) => window.__collected.push({ event: e.event, payload: e.payload }));
      await internals.invoke('plugin:event|listen', { event, target: ${JSON.stringify(target)}, handler });
    }
    return true;
  })()`);
}

export const collected = (page) => page.eval('window.__collected');

/** Polls `check` until it answers something truthy, and answers that. */
export async function waitUntil(check, timeoutMs = 10000, what = 'condition') {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export { sleep };
