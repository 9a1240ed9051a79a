// The tray icon in a real notification area: its menu, a left click on it, and its quit item.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, invoker } from '../lib/desktop.mjs';
import { startTrayHost, trayIconGeometry, clickAt, waitUntil } from './tray-host.mjs';

let display;
let trayHost;
before(async () => {
  display = await startDisplay({ wm: true });
  trayHost = await startTrayHost(display.display);
});
after(() => {
  trayHost?.stop();
  display?.stop();
});

async function start() {
  const home = makeHome();
  const shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  return { home, shell, page, invoke: invoker(page) };
}

test('the tray shows the built-in menu, and a left click brings a hidden main back', async () => {
  const { home, shell, page, invoke } = await start();
  try {
    assert.match(shell.stdout, /\[App\] Быстрое управление звонком готово \(трей и кнопки миниатюры\)\n/);
    const state = (await invoke('tuvimo_test_tray_state')).value;
    assert.equal(state.id, 'tuvimo-tray');
    assert.equal(state.tooltip, 'Tuvimo');
    assert.equal(state.visible, true);
    assert.equal(state.menuOnLeftClick, false);
    const flat = state.menu.map((e) => [e.kind, e.id, e.text, e.enabled]);
    assert.deepEqual(flat, [
      ['item', 'show', 'Показать Tuvimo', true],
      ['separator', '', '', true],
      ['check', 'mute', 'Микрофон', false],
      ['check', 'deafen', 'Звук', false],
      ['check', 'camera', 'Камера', false],
      ['item', 'leave', 'Покинуть звонок', false],
      ['submenu', '', 'Микрофон', true],
      ['submenu', '', 'Устройство вывода', true],
      ['separator', '', '', true],
      ['submenu', '', 'Статус', true],
      ['item', 'settings', 'Настройки', true],
      ['separator', '', '', true],
      ['item', 'quit', 'Выход', true],
    ]);
    assert.deepEqual(state.menu[9].children.map((e) => [e.id, e.text, e.checked]), [
      ['status-online', 'В сети', false],
      ['status-idle', 'Неактивен', false],
      ['status-dnd', 'Не беспокоить', false],
      ['status-invisible', 'Невидимый', false],
    ]);

    await invoke('plugin:window|hide', { label: 'main' });
    await waitUntil(async () => (await invoke('plugin:window|is_visible', { label: 'main' })).value === false);
    // The click goes to the icon where the tray host shows it, once it does.
    const icon = await waitUntil(() => trayIconGeometry(display.display), 30000, 'the icon shown in the tray host');
    clickAt(display.display, icon.x + Math.floor(icon.width / 2), icon.y + Math.floor(icon.height / 2));
    await waitUntil(async () => (await invoke('plugin:window|is_visible', { label: 'main' })).value === true,
      5000, 'main shown by the tray click');
  } finally {
    await shell.stop();
    home.remove();
  }
});

test('the tray menu\'s quit item ends the process with exit code 0', async () => {
  const { home, shell, invoke } = await start();
  try {
    invoke('tuvimo_test_tray_activate', { id: 'quit' }).catch(() => {});
    const timer = setTimeout(() => shell.child.kill('SIGKILL'), 15000);
    const { code, signal } = await shell.exited;
    clearTimeout(timer);
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
  } finally {
    await shell.stop();
    home.remove();
  }
});
