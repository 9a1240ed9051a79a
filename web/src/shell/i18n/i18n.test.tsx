import { act, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_CHANGED_EVENT, updateSettings } from '../core/settings';
import type { Dictionary, DictionaryKey, DictionarySources } from './dictionaries';
import { getLocaleForLanguage, pluralForm } from './languages';
import {
  I18N_CACHE_PREFIX,
  configureDictionarySources,
  formatTranslation,
  getCachedTranslation,
  getTranslations,
  loadDictionaries,
  loadRemoteTranslations,
  readBootLanguage,
  restoreCachedDictionaries,
  useTranslation,
} from './useTranslation';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ru = { common: { cancel: 'Отмена', close: 'Закрыть' }, auth: { minLength: 'Минимум {min} символов' }, list: [{ id: 'a' }] };
const en = { common: { cancel: 'Cancel', close: 'Close' }, auth: { minLength: 'At least {min} characters' }, list: [{ id: 'a' }] };
const de = { common: { cancel: 'Abbrechen' }, list: [] };

function fixtures(modules: Partial<Record<string, () => Promise<unknown>>> = {}): DictionarySources & { loads: string[] } {
  const loads: string[] = [];
  return {
    ru,
    en,
    loads,
    loadRemote: (code) => {
      loads.push(code);
      const load = modules[code];
      return load ? load() : Promise.reject(new Error('missing'));
    },
  };
}

beforeEach(() => {
  localStorage.clear();
  configureDictionarySources(fixtures());
});
afterEach(() => vi.restoreAllMocks());

describe('lookup and fallback', () => {
  it.each([
    ['ru', 'Отмена'],
    ['en', 'Cancel'],
    ['xx', 'Отмена'],
    ['de', 'Cancel'],
  ])('%s shows %s before any module has loaded', (language, expected) => {
    expect(getTranslations(language).common.cancel).toBe(expected);
  });

  it('the dictionary type checks every key at compile time', () => {
    // The type check of the test files fails if either line below compiles without complaint.
    const read = (t: Dictionary) => [
      t.common.cancel,
      // @ts-expect-error a misspelt key
      t.common.cancle,
      // @ts-expect-error a namespace the dictionaries lack
      t.nowhere,
    ];
    const paths: DictionaryKey[] = [
      'common.cancel',
      // @ts-expect-error a misspelt dotted path
      'common.cancle',
    ];
    expect(read(getTranslations('en'))[0]).toBe('Cancel');
    expect(paths[0]).toBe('common.cancel');
  });

  it('a loaded language shows its own texts with English under missing keys, and one object per call', async () => {
    configureDictionarySources(fixtures({ de: async () => de }));
    await loadRemoteTranslations('de');
    const t = getTranslations('de');
    expect(t.common.cancel).toBe('Abbrechen');
    expect(t.common.close).toBe('Close');
    expect((t as unknown as typeof en).list).toEqual([{ id: 'a' }]);
    expect(getTranslations('de')).toBe(t);
    const cached = JSON.parse(localStorage.getItem(I18N_CACHE_PREFIX + 'de')!);
    expect(cached.format).toBe(2);
    expect(cached.t.common.cancel).toBe('Abbrechen');
  });

  it('a missing module gives English, never counts as downloaded, and the next load tries again', async () => {
    let fr: (() => Promise<unknown>) | undefined;
    const sources = fixtures({ fr: () => (fr ? fr() : Promise.reject(new Error('missing'))) });
    configureDictionarySources(sources);
    const t = await loadRemoteTranslations('fr');
    expect(t.common.cancel).toBe('Cancel');
    expect(getTranslations('fr').common.cancel).toBe('Cancel');
    expect(getCachedTranslation('fr')).toBeNull();
    expect(localStorage.getItem(I18N_CACHE_PREFIX + 'fr')).toBeNull();
    fr = async () => ({ common: { cancel: 'Annuler' } });
    expect((await loadRemoteTranslations('fr')).common.cancel).toBe('Annuler');
    expect(getCachedTranslation('fr')).not.toBeNull();
    expect(sources.loads).toEqual(['fr', 'fr']);
  });

  it('refuses built-in and unknown languages', async () => {
    await expect(loadRemoteTranslations('en')).rejects.toThrow('Not a remote language: en');
    await expect(loadRemoteTranslations('xx')).rejects.toThrow('Not a remote language: xx');
  });

  it('concurrent loads share one import per language and every waiter is answered', async () => {
    let finishDe: (v: unknown) => void = () => {};
    const sources = fixtures({ de: () => new Promise((r) => (finishDe = r)), fr: async () => ({ common: { cancel: 'Annuler' } }) });
    configureDictionarySources(sources);
    const waits = [loadRemoteTranslations('de'), loadRemoteTranslations('de'), loadRemoteTranslations('fr')];
    expect((await waits[2]).common.cancel).toBe('Annuler');
    finishDe(de);
    const [a, b] = await Promise.all(waits.slice(0, 2));
    expect(a).toBe(b);
    expect(sources.loads).toEqual(['de', 'fr']);
  });

  it.each([
    ['format 1', { format: 1, t: en }],
    ['damaged text', { format: 2, t: { ...en, common: { cancel: '??', close: 'x' } } }],
    ['replacement character', { format: 2, t: { ...en, common: { cancel: 'a\uFFFD', close: 'x' } } }],
    ['a key of English missing', { format: 2, t: { common: en.common, list: [] } }],
    ['a list where English has a list replaced by text', { format: 2, t: { ...en, list: 'x' } }],
  ])('a cache entry with %s is removed at start', (_n, entry) => {
    localStorage.setItem(I18N_CACHE_PREFIX + 'uk', JSON.stringify(entry));
    configureDictionarySources(fixtures());
    expect(localStorage.getItem(I18N_CACHE_PREFIX + 'uk')).toBeNull();
    expect(getCachedTranslation('uk')).toBeNull();
  });

  it('a valid cache entry serves the language at start without loading it', () => {
    localStorage.setItem(I18N_CACHE_PREFIX + 'uk', JSON.stringify({ format: 2, t: { ...en, common: { cancel: 'Скасувати', close: 'Закрити' }, extra: 1 } }));
    const sources = fixtures();
    configureDictionarySources(sources);
    expect(getTranslations('uk').common.cancel).toBe('Скасувати');
    expect(sources.loads).toEqual([]);
  });
});

describe('formatTranslation and counted nouns', () => {
  it.each([
    ['Минимум {min} символов', { min: 8 }, 'Минимум 8 символов'],
    ['Минимум {min} символов', {}, 'Минимум {min} символов'],
    ['{a} и {a}', { a: 1 }, '1 и {a}'],
    ['{host}: {error}', { host: 'h', error: '$& $1' }, 'h: $& $1'],
    [42, { a: 1 }, ''],
  ])('%s with %o', (text, values, expected) => {
    expect(formatTranslation(text, values)).toBe(expected);
  });

  // Each language counts by its own locale: English reads "21 comments", French "0 commentaire".
  it.each([
    ['en', [1, 2, 21], ['One', 'Many', 'Many']],
    ['ru', [1, 2, 5, 11, 21, 22, 25, 12, 111, -3], ['One', 'Few', 'Many', 'Many', 'One', 'Few', 'Many', 'Many', 'Many', 'Few']],
    ['uk', [1, 2, 5, 11, 21, 22, 25], ['One', 'Few', 'Many', 'Many', 'One', 'Few', 'Many']],
    ['de', [1, 21], ['One', 'Many']],
    ['fr', [0, 1, 2], ['One', 'One', 'Many']],
    ['es', [1, 2], ['One', 'Many']],
    ['zh', [1, 2], ['Many', 'Many']],
    ['ja', [1], ['Many']],
    ['xx', [1, 2, 5], ['One', 'Few', 'Many']],
  ] as const)('%s counts %j as %j', (language, numbers, forms) => {
    expect(numbers.map((n) => pluralForm(n, language))).toEqual(forms);
  });

  it('locale tags and the boot language', () => {
    expect(getLocaleForLanguage('uk')).toBe('uk-UA');
    expect(getLocaleForLanguage('xx')).toBe('en-US');
    expect(readBootLanguage()).toBe('ru');
    updateSettings({ language: 'ja' });
    expect(readBootLanguage()).toBe('ja');
    updateSettings({ language: 'xx' });
    expect(readBootLanguage()).toBe('ru');
  });
});

describe('useTranslation', () => {
  it('all users share one dictionary object and re-render once per language change', async () => {
    configureDictionarySources(fixtures({ de: async () => de }));
    const renders: { name: string; t: unknown; text: string }[] = [];
    function Probe({ name }: { name: string }) {
      const { t } = useTranslation();
      renders.push({ name, t, text: t.common.cancel });
      return <span>{t.common.cancel}</span>;
    }
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(<><Probe name="a" /><Probe name="b" /></>));
    expect(host.textContent).toBe('ОтменаОтмена');
    renders.length = 0;
    await act(async () => {
      updateSettings({ language: 'en' });
    });
    expect(host.textContent).toBe('CancelCancel');
    expect(renders.map((r) => r.name)).toEqual(['a', 'b']);
    expect(renders[0].t).toBe(renders[1].t);
    expect(document.documentElement.lang).toBe('en');

    await act(async () => {
      updateSettings({ language: 'de' });
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(host.textContent).toBe('AbbrechenAbbrechen');
    await act(async () => root.unmount());
    window.dispatchEvent(new Event(SETTINGS_CHANGED_EVENT));
  });

  it('the first render after every user left reads the language chosen meanwhile', async () => {
    const firsts: string[] = [];
    function Probe() {
      const { t } = useTranslation();
      const first = useRef(true);
      if (first.current) firsts.push(t.common.cancel);
      first.current = false;
      return <span>{t.common.cancel}</span>;
    }
    const host = document.createElement('div');
    let root = createRoot(host);
    await act(async () => root.render(<Probe />));
    await act(async () => root.unmount());
    updateSettings({ language: 'en' });
    root = createRoot(host);
    await act(async () => root.render(<Probe />));
    expect(firsts).toEqual(['Отмена', 'Cancel']);
    await act(async () => root.unmount());
  });
});

describe('dictionaries fetched on demand', () => {
  function lazySources(modules: Partial<Record<string, () => Promise<unknown>>> = {}) {
    const loads: string[] = [];
    const sources: DictionarySources = {
      loadBuiltIn: async (code) => {
        loads.push(code);
        return code === 'ru' ? ru : en;
      },
      loadRemote: (code) => {
        loads.push(code);
        const load = modules[code];
        return load ? load() : Promise.reject(new Error('missing'));
      },
    };
    configureDictionarySources(sources);
    return loads;
  }

  it.each([
    ['ru', ['ru'], 'Отмена'],
    ['en', ['en'], 'Cancel'],
    ['xx', ['ru'], 'Отмена'],
    ['de', ['en'], 'Cancel'],
  ])('%s fetches only %j before it draws', async (language, fetched, text) => {
    const loads = lazySources();
    await Promise.all([loadDictionaries(language), loadDictionaries(language)]);
    expect(loads).toEqual(fetched);
    expect(getTranslations(language).common.cancel).toBe(text);
  });

  it('a Russian window reads the cached languages once English is fetched, and loads none of them again', async () => {
    localStorage.setItem(I18N_CACHE_PREFIX + 'de', JSON.stringify({ format: 2, t: { ...en, common: { cancel: 'Abbrechen', close: 'Schließen' } } }));
    const loads = lazySources({ de: async () => de });
    await loadDictionaries('ru');
    expect(getCachedTranslation('de')).toBeNull();
    await restoreCachedDictionaries();
    expect(getCachedTranslation('de')?.common.cancel).toBe('Abbrechen');
    expect((await loadRemoteTranslations('de')).common.close).toBe('Schließen');
    expect(loads).toEqual(['ru', 'en']);
  });

  it('a download started before English arrives takes the cached record instead of the module', async () => {
    localStorage.setItem(I18N_CACHE_PREFIX + 'de', JSON.stringify({ format: 2, t: { ...en, common: { cancel: 'Abbrechen', close: 'Schließen' } } }));
    const loads = lazySources({ de: async () => de });
    expect((await loadRemoteTranslations('de')).common.close).toBe('Schließen');
    expect(loads).toEqual(['en']);
  });

  it('a language switched to later is fetched and then shown; until then the other one stands in', async () => {
    const loads = lazySources({ de: async () => de });
    await loadDictionaries('ru');
    expect(getTranslations('en').common.cancel).toBe('Отмена');
    const host = document.createElement('div');
    const root = createRoot(host);
    function Probe() {
      return <span>{useTranslation().t.common.cancel}</span>;
    }
    await act(async () => root.render(<Probe />));
    await act(async () => {
      updateSettings({ language: 'en' });
    });
    await vi.waitFor(() => expect(host.textContent).toBe('Cancel'));
    await act(async () => {
      updateSettings({ language: 'de' });
    });
    await vi.waitFor(() => expect(host.textContent).toBe('Abbrechen'));
    expect(loads).toEqual(['ru', 'en', 'de']);
    await act(async () => root.unmount());
  });
});
