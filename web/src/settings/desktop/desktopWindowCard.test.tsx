// The status-and-reports card: the stored idle timeout is shown, and the crash-report switch
// exists only inside the desktop shell.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { DESKTOP_PREFS_KEY } from '../../shell/core/desktopPrefs';
import { SETTINGS_KEY } from '../../shell/core/settings';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import { DesktopWindowCard } from './DesktopWindowCard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let shell: FakeShell | null = null;

beforeEach(() => {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language: 'ru' }));
  localStorage.setItem(DESKTOP_PREFS_KEY, JSON.stringify({ idleTimeoutMinutes: 0 }));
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

it.each([
  ['a browser', false],
  ['the desktop shell', true],
])('in %s the crash-report switch is there: %s', async (_where, inShell) => {
  if (inShell) shell = installFakeShell();
  await act(async () => root.render(<DesktopWindowCard highlightTargetId={null} />));
  expect(host.querySelector('.settings-dropdown__value')?.textContent).toBe('Никогда');
  expect(host.textContent?.includes('Отправлять отчёты о сбоях')).toBe(inShell);
});
