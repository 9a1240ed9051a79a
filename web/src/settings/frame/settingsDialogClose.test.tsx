// Closing the settings dialog as the app mounts it: the Android app asks its host for the store's
// review prompt once the dialog has gone, elsewhere nothing is asked.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../shell/testing/fakeShell';
import { SettingsDialog } from './SettingsDialog';

afterEach(() => {
  delete (window as { TuvimoBridge?: unknown }).TuvimoBridge;
  vi.restoreAllMocks();
  document.body.innerHTML = '';
  localStorage.clear();
});

async function openAndClose(): Promise<void> {
  const host = document.body.appendChild(document.createElement('div'));
  const root = createRoot(host);
  let open = true;
  const render = () => root.render(<SettingsDialog isOpen={open} onClose={() => ((open = false), render())} />);
  await act(async () => render());
  await act(async () => void window.dispatchEvent(new Event('tuvimo_settings_close_requested')));
  await act(async () => new Promise((done) => setTimeout(done, 300)));
  expect(open).toBe(false);
  await act(async () => root.unmount());
}

describe('closing the settings dialog', () => {
  it.each([
    ['the Android app', 'Mozilla/5.0 (Linux; Android 14) Tuvimo', 1],
    ['a browser', 'Mozilla/5.0 (X11; Linux x86_64)', 0],
  ])('in %s asks for the store review as often as it should', async (_where, agent, asked) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    const review = vi.fn();
    const shell = asked ? installFakeShell() : null;
    if (asked) Object.assign(window, { TuvimoBridge: { maybeRequestAndroidStoreReview: review } });
    await openAndClose();
    shell?.remove();
    expect(review).toHaveBeenCalledTimes(asked);
  });
});
