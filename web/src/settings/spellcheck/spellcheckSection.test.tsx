// The spell-checking page: dictionaries the shell lacks are marked, and outside the shell the
// dictionary card is muted with the browser hint.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DESKTOP_PREFS_KEY, loadDesktopPrefs } from '../../shell/core/desktopPrefs';
import { SETTINGS_KEY } from '../../shell/core/settings';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import { SpellcheckSettingsSection } from './SpellcheckSettingsSection';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let shell: FakeShell | null = null;

beforeEach(() => {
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

async function render(prefs: Record<string, unknown>) {
  localStorage.setItem(DESKTOP_PREFS_KEY, JSON.stringify(prefs));
  await act(async () => root.render(<SpellcheckSettingsSection highlightTargetId={null} />));
  await act(async () => {});
}

const values = () => Array.from(host.querySelectorAll('.settings-dropdown__value'), (n) => n.textContent);
const status = () => host.querySelector('[role="status"]')?.textContent ?? null;

describe('spell-checking page', () => {
  it('marks a chosen dictionary the shell lacks and says how to install it', async () => {
    shell = installFakeShell();
    shell.handle('spell_languages', () => ['ru-RU', 'uk-UA', 'en-US', 'en-GB', 'de-DE', 'es-ES']);
    await render({ spellLatin: 'fr-FR' });
    await vi.waitFor(() => expect(values()).toEqual(['Automatic (interface language)', 'Français ⚠']));
    expect(status()).not.toBeNull();
    expect(shell.calls.find((c) => c.cmd === 'spell_languages')?.args).toEqual({
      languages: ['ru-RU', 'uk-UA', 'en-US', 'en-GB', 'de-DE', 'es-ES', 'fr-FR'],
    });
  });

  it('shows no line for the automatic choice even when its dictionaries are missing', async () => {
    shell = installFakeShell();
    shell.handle('spell_languages', () => []);
    await render({});
    await vi.waitFor(() => expect(shell!.calls.some((c) => c.cmd === 'spell_languages')).toBe(true));
    await act(async () => {});
    expect(status()).toBeNull();
  });

  it('outside the shell mutes the dictionaries, asks nothing, and the switch still saves', async () => {
    await render({ spellLatin: 'fr-FR' });
    const card = host.querySelector('#spellcheck-dictionaries')!;
    expect(card.classList.contains('is-muted')).toBe(true);
    expect(card.textContent).toContain("the browser's built-in spell checker");
    expect(values()).toEqual(['Automatic (interface language)', 'Français']);
    expect(status()).toBeNull();
    const heard: unknown[] = [];
    window.addEventListener('tuvimoDesktopPrefsChanged', (e) => heard.push((e as CustomEvent).detail));
    await act(async () => (host.querySelector('#spellcheck-main [role="switch"], #spellcheck-main input') as HTMLElement).click());
    expect(loadDesktopPrefs().spellcheck).toBe(false);
    expect(heard).toHaveLength(1);
  });
});
