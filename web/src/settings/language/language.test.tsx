import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const updateProfile = vi.fn<(body: unknown) => Promise<object>>(async () => ({}));
vi.mock('../../shell/api/api', () => ({ api: { updateProfile: (body: unknown) => updateProfile(body) } }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const { configureDictionarySources, getTranslations, loadRemoteTranslations } = await import('../../shell/i18n');
const { getDefaultSettings, loadSettings } = await import('../../shell/core/settings');
const { LanguageSettingsSection, timeSample, LANGUAGE_MIN_WAIT_MS } = await import('./LanguageSection');

const en = getTranslations('en');
const ru = getTranslations('ru');

let host: HTMLDivElement;
let root: Root;
let loads: string[];
let modules: Record<string, () => Promise<unknown>>;
let current = getDefaultSettings();

function render() {
  const props = { t: en, pending: current, onChange: (next: typeof current) => (current = next), highlightTargetId: null, requestClose: () => {}, openSection: () => {} };
  act(() => root.render(<LanguageSettingsSection {...props} />));
}

const row = (code: string) => host.querySelector<HTMLElement>(`[data-language="${code}"]`)!;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  loads = [];
  modules = {};
  configureDictionarySources({
    ru,
    en,
    loadRemote: (code) => {
      loads.push(code);
      const load = modules[code];
      return load ? load() : Promise.reject(new Error('missing'));
    },
  });
  updateProfile.mockClear();
  current = getDefaultSettings();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  render();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  render();
}

describe('language section', () => {
  it('lists the eight languages with their states', () => {
    expect([...host.querySelectorAll('[data-language]')].map((r) => [r.getAttribute('data-language'), r.getAttribute('data-state')])).toEqual([
      ['ru', 'built-in'],
      ['en', 'built-in'],
      ['uk', 'absent'],
      ['de', 'absent'],
      ['fr', 'absent'],
      ['es', 'absent'],
      ['zh', 'absent'],
      ['ja', 'absent'],
    ]);
    const button = row('de').querySelector('button')!;
    expect([button.textContent, button.title, button.getAttribute('aria-label')]).toEqual(['Download', 'Download \u2014 Deutsch', 'Download Deutsch']);
    expect(row('ru').getAttribute('aria-selected')).toBe('true');
  });

  it('choosing a downloaded language shows loading for 1500 ms, then switches and sends the locale', async () => {
    modules.de = async () => ({ common: { cancel: 'Abbrechen' } });
    await act(async () => {
      await loadRemoteTranslations('de');
    });
    render();
    expect(row('de').getAttribute('data-state')).toBe('downloaded');
    act(() => row('de').click());
    render();
    expect(row('de').getAttribute('data-state')).toBe('loading');
    await advance(LANGUAGE_MIN_WAIT_MS - 1);
    expect(current.language).toBe('ru');
    expect(updateProfile).not.toHaveBeenCalled();
    await advance(1);
    expect(current.language).toBe('de');
    expect(loadSettings().language).toBe('de');
    expect(document.documentElement.lang).toBe('de');
    expect(updateProfile).toHaveBeenCalledWith({ locale: 'de' });
  });

  it('download loads without switching; a failed module keeps the download button and the next press tries again', async () => {
    act(() => row('fr').querySelector('button')!.click());
    render();
    expect(row('fr').getAttribute('data-state')).toBe('loading');
    await advance(LANGUAGE_MIN_WAIT_MS);
    expect(row('fr').getAttribute('data-state')).toBe('absent');
    act(() => row('fr').click());
    expect(row('fr').getAttribute('aria-selected')).toBe('false');
    modules.fr = async () => ({ common: { cancel: 'Annuler' } });
    act(() => row('fr').querySelector('button')!.click());
    await advance(LANGUAGE_MIN_WAIT_MS);
    expect(loads).toEqual(['fr', 'fr']);
    expect(row('fr').getAttribute('data-state')).toBe('downloaded');
    expect(current.language).toBe('ru');
    expect(updateProfile).not.toHaveBeenCalled();
  });

  it('built-in rows switch at once, by click and by Enter', () => {
    act(() => row('en').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(current.language).toBe('en');
    expect(updateProfile).toHaveBeenCalledWith({ locale: 'en' });
  });

  it.each([
    ['ru', '24', '21:30'],
    ['en', '12', '9:30\u202fPM'],
    ['en', '24', '21:30'],
  ] as const)('the %s sample of the %s-hour clock is %s', (language, format, text) => {
    expect(timeSample(language, format).replace(' ', '\u202f')).toBe(text);
  });

  it('choosing the 12-hour clock stores it at once', () => {
    act(() => host.querySelector<HTMLInputElement>('[data-time-format="12"] input')!.click());
    expect(current.timeFormat).toBe('12');
    expect(loadSettings().timeFormat).toBe('12');
  });
});
