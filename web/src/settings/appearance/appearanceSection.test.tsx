// The appearance section on its own: the notification card's switches and permission request,
// the Android block behind a fake call bridge, the darkening range and the browser's
// transparency switch.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDefaultSettings, SETTINGS_KEY, type AppSettings } from '../../shell/core/settings';
import { getTranslations } from '../../shell/i18n';
import { AppearanceSection } from './AppearanceSection';

const permission = vi.hoisted(() => vi.fn(async () => true));
vi.mock('../desktop/notificationDelivery', () => ({ requestNotificationPermission: permission }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let settings: AppSettings;

async function render(initial: Partial<AppSettings> = {}) {
  settings = { ...getDefaultSettings(), language: 'en', ...initial };
  const draw = () =>
    root.render(
      <AppearanceSection
        pending={settings}
        onChange={(next) => {
          settings = next;
          draw();
        }}
        t={getTranslations('en')}
        highlightTargetId={null}
        requestClose={() => {}}
        openSection={() => {}}
      />,
    );
  await act(async () => draw());
}

const switchOf = (label: string) => host.querySelector<HTMLButtonElement>(`[role="switch"][aria-label="${label}"]`)!;
const click = (el: Element) => act(async () => (el as HTMLElement).click());

beforeEach(() => {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language: 'en' }));
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  permission.mockClear();
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  delete window.TuvimoCalls;
  localStorage.clear();
});

describe('notifications card', () => {
  it('off disables the two lower switches but keeps their values; on asks for permission, off does not', async () => {
    await render({ notifications: { enabled: true, sound: false, onlyWhenMinimized: true } });
    await click(switchOf('Enable notifications'));
    expect(permission).not.toHaveBeenCalled();
    expect(settings.notifications).toEqual({ enabled: false, sound: false, onlyWhenMinimized: true });
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).notifications.enabled).toBe(false);
    expect(switchOf('Only when window is minimized').disabled).toBe(true);
    expect(switchOf('Only when window is minimized').getAttribute('aria-checked')).toBe('true');
    expect(switchOf('Notification sound').disabled).toBe(true);
    await click(switchOf('Enable notifications'));
    expect(permission).toHaveBeenCalledTimes(1);
    expect(settings.notifications.enabled).toBe(true);
    expect(host.querySelector('[data-android-notifications]')).toBeNull();
  });

  it('inside the Android host shows its switches and status, re-read on focus; its buttons open the host settings', async () => {
    let status = '{"allowed":false,"fullScreen":false,"lastCall":"skip:android-refused"}';
    const opened: unknown[] = [];
    window.TuvimoCalls = { getNotificationStatus: () => status, openNotificationSettings: (target: unknown) => opened.push(target) };
    await render();
    const lines = () => Array.from(host.querySelectorAll('.appearance-android-status p'), (p) => p.textContent);
    // The English interface shows the block in English.
    expect(lines()).toEqual(['Android has blocked Tuvimo notifications.', 'Last incoming call without a notification: Android refused to show it (reason unknown).']);
    expect(Array.from(host.querySelectorAll('.appearance-android-buttons button'), (b) => b.textContent)).toEqual(['Calls in Android', 'Messages in Android', 'Incoming call screen']);
    // An absent field is on; a switch writes its field.
    expect(switchOf('Vibration').getAttribute('aria-checked')).toBe('true');
    await click(switchOf('Vibration'));
    expect((settings.notifications as unknown as Record<string, unknown>).vibration).toBe(false);
    // A text that does not parse keeps the previous status; a focus reads again.
    status = '{oops';
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(lines()).toHaveLength(2);
    status = 'null';
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(lines()).toEqual([]);
    for (const button of host.querySelectorAll('.appearance-android-buttons button')) await click(button);
    expect(opened).toEqual(['calls', 'messages', 'fullscreen']);
  });
});

describe('background and interface cards', () => {
  it('the darkening range moves in fives and is disabled while the background is off', async () => {
    await render({ chatBackgroundDim: 40 });
    const range = host.querySelector<HTMLInputElement>('#appearance-darkening')!;
    expect([range.step, range.value, range.disabled]).toEqual(['5', '40', false]);
    await click(switchOf('Show chat background'));
    expect(settings.chatBackgroundEnabled).toBe(false);
    expect(host.querySelector<HTMLInputElement>('#appearance-darkening')!.disabled).toBe(true);
  });

  it('in a browser the transparency switch is off and disabled, with the desktop-only note', async () => {
    await render({ disableWindowTransparency: false });
    const row = host.querySelector('#appearance-transparency')!;
    const toggle = row.querySelector<HTMLButtonElement>('[role="switch"]')!;
    expect([toggle.disabled, toggle.getAttribute('aria-checked')]).toEqual([true, 'false']);
    expect(row.querySelector('.settings-control__description')!.textContent!.endsWith(' Desktop app only.')).toBe(true);
  });
});
