// The hotkeys card: a recorded combination moves from the action that held it, the push-to-talk
// warning, and the description that follows the shell's answer.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { SETTINGS_KEY } from '../../shell/core/settings';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import { HOTKEYS_STORAGE_KEY, initHotkeys, loadHotkeySettings, resetHotkeysForTests } from './hotkeys';
import { HotkeysCard } from './HotkeysCard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let shell: FakeShell | null = null;
const key = (type: 'keydown' | 'keyup', keyCode: number) =>
  window.dispatchEvent(new KeyboardEvent(type, { keyCode, bubbles: true, cancelable: true }));
const row = (id: string) => host.querySelector(`[data-action="${id}"]`)!;

beforeEach(() => {
  resetHotkeysForTests();
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language: 'en' }));
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  shell?.remove();
  shell = null;
  localStorage.clear();
});

it('recording Ctrl+M for one action takes it from the action that held M+Ctrl', async () => {
  localStorage.setItem(HOTKEYS_STORAGE_KEY, JSON.stringify({ bindings: { 'toggle-deafen': [77, 17] } }));
  await act(async () => root.render(<HotkeysCard highlightTargetId={null} />));
  expect(row('toggle-deafen').querySelector('.settings-hotkeys__keys')?.textContent).toBe('Ctrl + M');
  await act(async () => (row('toggle-mute').querySelector('.settings-hotkeys__record') as HTMLButtonElement).click());
  expect(row('toggle-mute').querySelector('.settings-hotkeys__keys')?.textContent).toBe('Press keys…');
  await act(async () => {
    key('keydown', 17);
    key('keydown', 77);
  });
  expect(row('toggle-mute').querySelector('.settings-hotkeys__keys')?.textContent).toBe('Ctrl + M');
  await act(async () => {
    key('keyup', 77);
    key('keyup', 17);
  });
  expect(loadHotkeySettings().bindings).toEqual({ 'toggle-mute': [17, 77] });
  expect(row('toggle-deafen').querySelector('.settings-hotkeys__keys')?.textContent).toBe('Not set');
  expect((row('toggle-deafen').querySelector('.settings-hotkeys__clear') as HTMLButtonElement).disabled).toBe(true);
});

it('warns in push-to-talk mode without a key', async () => {
  localStorage.setItem(HOTKEYS_STORAGE_KEY, JSON.stringify({ inputMode: 'ptt' }));
  await act(async () => root.render(<HotkeysCard highlightTargetId={null} />));
  expect(host.querySelector('.settings-hotkeys__warning')?.textContent).toBe(
    'Assign a push-to-talk key: in this mode your microphone stays silent without it.',
  );
});

it.each([
  [true, 'Work system-wide, even while a game is focused. Keys are not swallowed: the game still gets them.'],
  [false, 'Shortcuts work only while the Tuvimo window is active.'],
])('inside the shell, an answer %s gives the description %s', async (answer, description) => {
  shell = installFakeShell();
  shell.handle('set_global_hotkeys', () => answer);
  await act(async () => root.render(<HotkeysCard highlightTargetId={null} />));
  await act(async () => {
    initHotkeys();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  expect(host.querySelector('.settings-card-description')?.textContent).toBe(description);
});
