// Spell checking in the real shell with the system's dictionaries: a misspelt word typed into the
// message box gets the red underline once the caret leaves it (painted by the engine's custom
// highlights, read off the X display), a right click on it offers the dictionaries' suggestions
// and one replaces the word, and starting with the session, turned on in the settings, writes the
// autostart entry when the dialog closes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, onDisplayChecked, signInThroughScreen, until } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

let display;
let home;
let server;
let shell;
let page;
const ann = { email: 'spell-ann@example.test', username: 'spell_ann', password: 'correct horse 1' };
const bob = { email: 'spell-bob@example.test', username: 'spell_bob', password: 'correct horse 1' };
const EDITOR = '.composer-editor';

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true, timeoutMs: 60000 })]);
  home = makeHome();
  const { users } = await server.control.seedMessaging({ users: [ann, bob] });
  await server.control.seedMessaging({ chats: [{ user_ids: users }] });
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  // The chat test handle is installed when the page is marked before its scripts run.
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  await page.eval(`window.__tuvimoChat.openDirectChat(${users[1]}).then(() => true)`);
  await page.waitFor(`!!document.querySelector(${JSON.stringify(EDITOR)})`, 30000);
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

const key = async (name, code, keyCode) => {
  await page.client.Input.dispatchKeyEvent({ type: 'rawKeyDown', key: name, code, windowsVirtualKeyCode: keyCode });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: name, code, windowsVirtualKeyCode: keyCode });
};
/** The box of the highlighted ranges, once the spelling highlight holds one. */
const underlinedBox = () =>
  page.eval(`(() => {
    const h = CSS.highlights?.get('tuvimo-spelling');
    const ranges = h ? [...h] : [];
    if (ranges.length !== 1) return null;
    const r = ranges[0].getBoundingClientRect();
    return { text: ranges[0].toString(), x: r.x, y: r.y, width: r.width, height: r.height };
  })()`);

/**
 * The pixels of a page rectangle in the underline's red (#f23f43, blended with the dark box where
 * smoothed), as the X display shows the shell's window (xwd of the root, read here): how many, and
 * on how many rows.
 */
function redPixels(rect) {
  const pid = String(shell.child.pid);
  const id = onDisplayChecked(display.display, 'xdotool', ['search', '--onlyvisible', '--pid', pid]).trim().split('\n')[0];
  const geometry = onDisplayChecked(display.display, 'xdotool', ['getwindowgeometry', '--shell', id]);
  const at = (key) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(geometry)[1]);
  const dump = spawnSync('xwd', ['-root', '-silent'], { env: { ...process.env, DISPLAY: display.display }, maxBuffer: 64 << 20 });
  if (dump.status !== 0) throw new Error(`xwd: ${dump.stderr}`);
  const xwd = dump.stdout;
  const field = (n) => xwd.readUInt32BE(n * 4);
  const [headerSize, width, byteOrder, bitsPerPixel, bytesPerLine, colours] = [field(0), field(4), field(7), field(11), field(12), field(19)];
  const bytes = bitsPerPixel / 8;
  assert.ok(bytes === 3 || bytes === 4, `${bitsPerPixel} bits a pixel`);
  const start = headerSize + colours * 12;
  let red = 0;
  const rows = new Set();
  for (let y = Math.floor(rect.y); y < Math.ceil(rect.y + rect.height); y++) {
    for (let x = Math.floor(rect.x); x < Math.ceil(rect.x + rect.width); x++) {
      if (x + at('X') >= width) continue;
      const offset = start + (y + at('Y')) * bytesPerLine + (x + at('X')) * bytes;
      const pixel = byteOrder === 0 ? xwd.readUIntLE(offset, 3) : xwd.readUIntBE(offset + bytes - 3, 3);
      const [r, g, b] = [(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255];
      if (r > 110 && r > 2 * g && r > 2 * b) {
        red++;
        rows.add(y);
      }
    }
  }
  return { pixels: red, rows: rows.size };
}

test('a misspelt word is underlined in red once the caret leaves it', { timeout: 90000 }, async () => {
  assert.equal(await page.eval('typeof Highlight === "function" && !!CSS.highlights'), true, 'the engine has custom highlights');
  await page.eval(`(document.querySelector(${JSON.stringify(EDITOR)}).focus(), true)`);
  await page.client.Input.insertText({ text: 'a teh' });
  await page.waitFor(`document.querySelector(${JSON.stringify(EDITOR)}).textContent === 'a teh'`);
  // The caret at the word's end: the word being typed is left alone.
  await page.waitFor(`document.querySelector(${JSON.stringify(EDITOR)}) === document.activeElement`);
  await key('Home', 'Home', 36);
  const box = await until(underlinedBox, 'the underline after the caret moved', 15000);
  assert.equal(box.text, 'teh');

  // Below the word's text, as wide as the word.
  const clip = { x: Math.floor(box.x) - 2, y: Math.floor(box.y + box.height / 2), width: Math.ceil(box.width) + 4, height: Math.ceil(box.height) + 6 };
  // The whole wave, not only its top row (the engine repaints just the word's box by itself).
  await until(() => redPixels(clip).rows >= 3, 'the wavy line under the word', 10000);
  // Nothing red under the correct word before it.
  const before = await page.eval(`(() => {
    const text = document.querySelector(${JSON.stringify(EDITOR)}).firstChild;
    const node = text.nodeType === 3 ? text : text.firstChild;
    const range = document.createRange();
    range.setStart(node, 0);
    range.setEnd(node, 1);
    const r = range.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  })()`);
  assert.equal(redPixels({ x: Math.floor(before.x), y: Math.floor(before.y + before.height / 2), width: Math.max(1, Math.floor(before.width)), height: Math.ceil(before.height) + 6 }).pixels, 0);

});

test("the right-click menu's spelling entry replaces the misspelt word with a suggestion", { timeout: 90000 }, async () => {
  const box = await until(underlinedBox, 'the underlined word', 15000);
  assert.equal(box.text, 'teh');
  // A right click from the X display, on the word (the page's CSS pixels are the window's here).
  const window = onDisplayChecked(display.display, 'xdotool', ['search', '--onlyvisible', '--pid', String(shell.child.pid)]).trim().split('\n')[0];
  const [x, y] = [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
  onDisplayChecked(display.display, 'xdotool', ['mousemove', '--window', window, String(x), String(y), 'click', '3']);
  // The shell draws the menu in a message-menu window (in the page itself while that window is not
  // ready); its spelling entry (the one with a list) comes once the shell's suggestions are in,
  // and opens the list.
  const withList = `[...document.querySelectorAll('.tuvimo-context-menu [role="menuitem"]')].find((e) => e.querySelector('.tuvimo-context-menu__chevron'))`;
  const suggestion = `[...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent === 'the')`;
  const menus = new Map();
  const menu = await until(async () => {
    for (const target of (await shell.targets()) ?? []) {
      if (target.type !== 'page') continue;
      // The menu windows come and go: one that went away meanwhile is skipped.
      try {
        if (!menus.has(target.id)) menus.set(target.id, await shell.page((t) => t.id === target.id, 5000));
        if (await menus.get(target.id).eval(`!!${withList}`)) return menus.get(target.id);
      } catch {
        menus.delete(target.id);
      }
    }
    return null;
  }, 'the spelling entry in the message menu', 20000);
  // A click that lands while the window is still being shown can be lost: pressed again, up to a few times.
  for (let attempt = 0; ; attempt++) {
    await menu.eval(`(${withList}?.click(), true)`);
    const listed = await menu.waitFor(`!!${suggestion}`, 3000).then(() => true, () => false);
    if (listed) break;
    assert.ok(attempt < 4, `the suggestions never listed: ${await menu.eval(`[...document.querySelectorAll('[role]')].map((e) => e.textContent).join(' | ')`)}`);
  }
  await menu.eval(`(${suggestion}.click(), true)`);
  await page.waitFor(`document.querySelector(${JSON.stringify(EDITOR)}).textContent === 'a the'`);
  await until(async () => (await page.eval(`[...(CSS.highlights.get('tuvimo-spelling') ?? [])].length`)) === 0, 'no word underlined any more', 15000);
  // And none of the wave is left on the screen where the word was.
  const clip = { x: Math.floor(box.x) - 2, y: Math.floor(box.y + box.height / 2), width: Math.ceil(box.width) + 4, height: Math.ceil(box.height) + 6 };
  await until(() => redPixels(clip).pixels === 0, 'the wavy line erased', 10000);
});

test('starting with the session, turned on in the settings, writes the autostart entry when the dialog closes', { timeout: 60000 }, async () => {
  const entry = join(home.home, '.config/autostart/com.tuvimo.app.desktop');
  assert.equal(existsSync(entry), false);
  await page.eval(`(window.dispatchEvent(new Event('tuvimoOpenSettings')), true)`);
  await page.waitFor(`!!document.querySelector('.settings-nav__item[data-section="about"]')`, 20000);
  await page.eval(`(document.querySelector('.settings-nav__item[data-section="about"]').click(), true)`);
  const toggle = '#about-behavior [role="switch"]';
  await page.waitFor(`!!document.querySelector(${JSON.stringify(toggle)})`);
  assert.equal(await page.eval(`document.querySelector(${JSON.stringify(toggle)}).getAttribute('aria-checked')`), 'false');
  await page.eval(`(document.querySelector(${JSON.stringify(toggle)}).click(), true)`);
  await page.waitFor(`document.querySelector(${JSON.stringify(toggle)}).getAttribute('aria-checked') === 'true'`);
  // Nothing is written while the dialog is open.
  assert.equal(existsSync(entry), false);
  await page.eval(`(document.querySelector('.settings-close').click(), true)`);
  await until(() => existsSync(entry), 'the autostart entry', 10000);
  assert.match(readFileSync(entry, 'utf8'), /^Exec=.+$/m);
  await page.waitFor(`!document.querySelector('[data-tuvimo-settings-dialog="open"]')`, 10000);
});
