import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { contrast } from './color';
import { SETTINGS_KEY, updateSettings } from './settings';
import {
  ACCENT_PRESETS,
  BOOT_PALETTE_KEY,
  LEGIBLE_TOKEN_NAMES,
  THEME_TOKEN_NAMES,
  applyDensity,
  applyTheme,
  buildThemeTokens,
  iconAccentFilter,
  initTheme,
  legibleColourTokens,
  nameColour,
  resolveThemeMode,
  themeTokensFor,
  type ThemeTokenName,
} from './theme';

const root = () => document.documentElement;
const token = (name: string) => root().style.getPropertyValue(name);

function mockSystemDark(initial: boolean) {
  const listeners: (() => void)[] = [];
  const state = { dark: initial };
  vi.spyOn(window, 'matchMedia').mockImplementation((query: string) => ({
    get matches() {
      return query === '(prefers-color-scheme: dark)' ? state.dark : false;
    },
    media: query,
    onchange: null,
    addEventListener: (_: string, fn: () => void) => listeners.push(fn),
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => true,
  }) as unknown as MediaQueryList);
  return (dark: boolean) => {
    state.dark = dark;
    for (const fn of listeners) fn();
  };
}

beforeEach(() => {
  localStorage.clear();
  root().removeAttribute('style');
  root().className = '';
  if (!window.matchMedia) window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
});
afterEach(() => vi.restoreAllMocks());

describe('theme tokens: reference colours', () => {
  it.each([
    ['dark, default accent, tint 45', 'dark', '#5B8DEF', true, 45, { '--bg-primary': '#181D28', '--bg-secondary': '#202734', '--bg-tertiary': '#283143', '--accent-secondary': '#89ADF4', '--badge-text': '#89ADF4', '--bubble-out-bg': '#1E3C76', '--accent-primary': '#5B8DEF' }],
    ['light', 'light', '#5B8DEF', true, 45, { '--bg-primary': '#F4F5F8', '--bg-secondary': '#E8ECF2', '--bg-tertiary': '#D7DCE8', '--badge-text': '#2366EA', '--bubble-out-bg': '#C2D1F0', '--text-primary': '#1E2329' }],
    ['black', 'black', '#5B8DEF', true, 45, { '--bg-primary': '#000000', '--bg-secondary': '#0C0E13', '--bg-tertiary': '#141921' }],
    ['dark with tint 0 is grey', 'dark', '#FB7185', true, 0, { '--bg-primary': '#202020', '--bg-secondary': '#2A2A2A', '--bg-tertiary': '#363636', '--accent-primary': '#FB7185' }],
    ['custom #FFEE00 in dark', 'dark', '#FFEE00', false, 45, { '--accent-primary': '#BDB000', '--control-active-bg': '#9E9400' }],
  ] as const)('%s', (_n, mode, color, exact, tint, expected) => {
    expect(buildThemeTokens(mode, color, exact, tint, false)).toMatchObject(expected);
  });

  it('answers all 33 tokens in order, and the translucent ones as rgba texts', () => {
    const tokens = buildThemeTokens('dark', '#5B8DEF', true, 45, false);
    expect(Object.keys(tokens)).toEqual([...THEME_TOKEN_NAMES]);
    expect(tokens['--border-soft']).toBe('rgba(139, 149, 166, 0.22)');
    expect(tokens['--overlay']).toBe('rgba(24, 29, 40, 0.88)');
    const hc = buildThemeTokens('light', '#5B8DEF', true, 45, true);
    expect(hc['--border-soft']).toBe('rgba(30, 35, 44, 0.375)');
    expect(hc['--text-primary']).toBe('#0B0E12');
    expect(hc['--accent-danger']).toBe('#D94848');
  });

  it('a preset accent is used exactly; an invalid colour falls back to the default accent', () => {
    expect(buildThemeTokens('dark', '#FFEE00', true, 45, false)['--accent-primary']).toBe('#FFEE00');
    expect(buildThemeTokens('dark', 'nope', true, 45, false)['--accent-primary']).toBe('#5B8DEF');
  });

  it('themeTokensFor adds the glass tokens of the mode', () => {
    const tokens = themeTokensFor({ theme: 'light', themeAccent: 'default', themeCustomColor: '#5B8DEF', themeHighContrast: false });
    expect(Object.keys(tokens)).toHaveLength(42);
    expect(tokens['--modal-glass-panel']).toBe('rgba(255, 255, 255, 0.72)');
  });

  it('iconAccentFilter', () => {
    expect(iconAccentFilter('#808080', 'light')).toBe('invert(42%) sepia(70%) saturate(0%) hue-rotate(-38deg) brightness(88%) contrast(95%)');
    expect(iconAccentFilter('#FF0000', 'dark')).toBe('invert(42%) sepia(70%) saturate(900%) hue-rotate(-38deg) brightness(108%) contrast(95%)');
  });
});

describe('theme tokens: legible text', () => {
  // Every mode the picker offers ("auto" draws one of light and dark), each preset and some
  // awkward custom colours, across the tint range, with and without high contrast.
  const accents = [...Object.values(ACCENT_PRESETS).map((c) => [c, true] as const), ...['#FFEE00', '#FFFFFF', '#000000', '#FF0000'].map((c) => [c, false] as const)];
  const themes = (['light', 'dark', 'black'] as const).flatMap((mode) =>
    [false, true].flatMap((hc) => accents.flatMap(([color, exact]) => [0, 45, 100].map((tint) => ({ mode, hc, color, exact, tint })))),
  );
  const texts = ['--text-primary', '--text-secondary', '--text-muted'] as const;
  const surfaces = ['--bg-primary', '--bg-secondary', '--bg-tertiary'] as const;
  const colouredTexts = ['--accent-text', '--danger-text', '--success-text'] as const;
  type Name = ThemeTokenName | (typeof LEGIBLE_TOKEN_NAMES)[number] | 'white';
  const pairs: readonly (readonly [Name, Name])[] = [
    ...[...texts, ...colouredTexts].flatMap((text) => surfaces.map((bg) => [text, bg] as const)),
    ...colouredTexts.map((text) => [text, '--bubble-out-bg'] as const),
    ['--titlebar-text', '--titlebar-bg'],
    ['--text-primary', '--bubble-out-bg'],
    ['--text-primary', '--bubble-in-bg'],
    ['--badge-text', '--bg-primary'],
    // Buttons and badges write white on these.
    ['white', '--accent-fill'],
    ['white', '--danger-fill'],
    ['white', '--success-fill'],
  ] as const;

  // An rgba token laid over a surface, as the engine paints a control or a selected row.
  const over = (rgbaText: string, surface: string) => {
    const [r, g, b, a] = rgbaText.match(/[\d.]+/g)!.map(Number);
    const under = [1, 3, 5].map((i) => parseInt(surface.slice(i, i + 2), 16));
    return `#${[r, g, b].map((v, i) => Math.round(v * a + under[i] * (1 - a)).toString(16).padStart(2, '0')).join('')}`;
  };

  it('holds it for the secondary text on an idle control and a selected row as well', () => {
    const failures: string[] = [];
    for (const { mode, hc, color, exact, tint } of themes) {
      const tokens = buildThemeTokens(mode, color, exact, tint, hc);
      for (const ground of ['--control-idle-bg', '--bg-selected'] as const) {
        const ratio = contrast(tokens['--text-secondary'], over(tokens[ground], tokens['--bg-tertiary']));
        // A bright accent's tint under high contrast can leave even white just under 7 : 1: then white it is.
        const utmost = tokens['--text-secondary'] === (mode === 'light' ? '#000000' : '#FFFFFF');
        if (ratio < (hc ? 7 : 4.5) && !(utmost && ratio >= 4.5)) failures.push(`${mode}${hc ? ' hc' : ''} ${color} tint ${tint}: on ${ground} ${ratio.toFixed(2)}`);
      }
    }
    expect(failures).toEqual([]);
  });

  it('holds body-text contrast (4.5 : 1, high contrast 7 : 1) for every text on every surface and white on every fill', () => {
    const failures: string[] = [];
    for (const { mode, hc, color, exact, tint } of themes) {
      const built = buildThemeTokens(mode, color, exact, tint, hc);
      const tokens = { ...built, ...legibleColourTokens(built, mode, hc), white: '#FFFFFF' };
      for (const [text, bg] of pairs) {
        const ratio = contrast(tokens[text], tokens[bg]);
        if (ratio < (hc ? 7 : 4.5)) failures.push(`${mode}${hc ? ' hc' : ''} ${color} tint ${tint}: ${text} on ${bg} ${ratio.toFixed(2)}`);
      }
    }
    expect(failures).toEqual([]);
  });
});

describe('a chosen name colour', () => {
  const surfaces = (mode: 'dark' | 'light') => {
    const tokens = buildThemeTokens(mode, '#5B8DEF', true, 45, false);
    return [tokens['--bg-primary'], tokens['--bg-secondary'], tokens['--bg-tertiary']];
  };
  it.each(['#99AAB5', '#FFEE00', '#1A1A1A', '#5865F2', '#E91E63'])('%s reads at 4.5 : 1 on the surfaces of both themes', (color) => {
    const { className, style } = nameColour(color);
    expect(className).toBe('name-colour');
    for (const [mode, name] of [['dark', '--name-color'], ['light', '--name-color-on-light']] as const) {
      for (const bg of surfaces(mode)) expect(contrast(style[name], bg), `${mode} ${style[name]} on ${bg}`).toBeGreaterThanOrEqual(4.5);
    }
    expect(nameColour(color.toLowerCase())).toEqual({ className, style });
  });

  it('no colour or an invalid one draws nothing of its own', () => {
    for (const color of [null, undefined, '', 'red', '#12']) expect(nameColour(color)).toEqual({ className: '', style: {} });
  });
});

describe('applyTheme', () => {
  it('defaults write the dark surfaces and store the boot palette', () => {
    applyTheme();
    expect(token('--bg-primary')).toBe('#181D28');
    expect(token('--boot-bg')).toBe('#181D28');
    expect(token('--accent')).toBe('#5B8DEF');
    expect(root().style.colorScheme).toBe('dark');
    expect(JSON.parse(localStorage.getItem(BOOT_PALETTE_KEY)!)).toEqual({ background: '#181D28', foreground: '#F5F7FA', scheme: 'dark' });
    expect([...root().classList]).toEqual(['theme-dark']);
  });

  it('writes the surface mixes as plain colours (no color-mix in this engine)', () => {
    applyTheme();
    // #283143 and #181D28 darkened to 66 % and 72 %; the backgrounds at alpha 0.65.
    expect(token('--chat-surface-bg')).toBe('#1A202C');
    expect(token('--voice-surface-bg')).toBe('#11151D');
    expect(token('--bg-secondary-65')).toBe('rgba(32, 39, 52, 0.65)');
    applyTheme({ theme: 'light', themeAccent: 'default', themeCustomColor: '#5B8DEF', themeHighContrast: false });
    // #D7DCE8 at 82 %.
    expect(token('--chat-surface-bg')).toBe('#B0B4BE');
  });

  it('writes the fills and coloured texts of the theme: the brand colour where it holds, a darker one under white', () => {
    applyTheme();
    expect(token('--accent-text')).toBe('#8EB1F4');
    expect(token('--danger-text')).toBe('#FA9393');
    expect(token('--accent-fill')).toBe('#356FE2');
    applyTheme({ theme: 'light', themeAccent: 'default', themeCustomColor: '#5B8DEF', themeHighContrast: true });
    expect(token('--danger-text')).toBe('#711717');
    expect(token('--success-fill')).toBe('#1D6332');
  });

  it('replaces earlier theme classes', () => {
    root().classList.add('theme-darker', 'theme-colored', 'unrelated');
    applyTheme({ theme: 'black', themeAccent: 'rose', themeCustomColor: '#5B8DEF', themeHighContrast: true });
    expect([...root().classList].sort()).toEqual(['theme-accent-rose', 'theme-black', 'theme-dark', 'theme-mod-high-contrast', 'unrelated']);
    applyTheme({ theme: 'light', themeAccent: 'default', themeCustomColor: '#5B8DEF', themeHighContrast: false });
    expect([...root().classList].sort()).toEqual(['theme-light', 'unrelated']);
    applyTheme({ theme: 'dark', themeAccent: 'custom', themeCustomColor: '#FFEE00', themeHighContrast: false });
    expect(root().classList.contains('theme-accent-custom')).toBe(true);
    expect(token('--custom-icon-accent-filter')).toContain('saturate(900%)');
    applyTheme({ theme: 'dark', themeAccent: 'mint', themeCustomColor: '#FFEE00', themeHighContrast: false });
    expect(token('--custom-icon-accent-filter')).toBe('');
  });

  it('a theme name takes the other fields from the stored settings', () => {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ themeAccent: 'violet' }));
    applyTheme('light');
    expect(root().classList.contains('theme-accent-violet')).toBe(true);
    expect(token('--accent-primary')).toBe('#A78BFA');
  });

  it('"auto" follows the system scheme; "dark" ignores it', () => {
    const setSystem = mockSystemDark(true);
    updateSettings({ theme: 'auto' });
    initTheme();
    expect(resolveThemeMode()).toBe('dark');
    setSystem(false);
    expect(root().classList.contains('theme-light')).toBe(true);
    updateSettings({ theme: 'dark' });
    applyTheme();
    setSystem(true);
    setSystem(false);
    expect(root().classList.contains('theme-dark')).toBe(true);
  });

  it('animated: marks at most 32 large elements and clears them after 240 ms', () => {
    vi.useFakeTimers();
    const made: HTMLElement[] = [];
    for (let i = 0; i < 40; i++) {
      const el = document.createElement('div');
      el.className = 'app-floating-panel';
      el.getBoundingClientRect = () => ({ left: 0, top: 0, right: 200, bottom: 100 + i, width: 200, height: 100 + i, x: 0, y: 0, toJSON: () => ({}) });
      document.body.appendChild(el);
      made.push(el);
    }
    applyTheme(undefined, { animate: true });
    expect(document.querySelectorAll('[data-theme-fade]').length).toBe(32);
    expect(made[39].hasAttribute('data-theme-fade')).toBe(true);
    expect(made[0].hasAttribute('data-theme-fade')).toBe(false);
    vi.advanceTimersByTime(240);
    expect(document.querySelectorAll('[data-theme-fade]').length).toBe(0);
    made.forEach((el) => el.remove());
    vi.useRealTimers();
  });
});

describe('density', () => {
  it.each([
    ['spacious', false, { '--msg-gap': '20px', '--msg-gap-consecutive': '10px', '--message-line-height': '1.75', '--message-sticker-size': '160px' }],
    ['spacious', true, { '--msg-gap': '7px', '--msg-gap-consecutive': '3px', '--channel-row-py': '12px', '--message-bubble-py': '2px', '--message-line-height': '1.3', '--message-author-gap': '1px', '--message-sticker-size': '112px' }],
    ['compact', true, { '--msg-gap': '2px', '--msg-gap-consecutive': '1px' }],
    ['cozy', false, { '--chat-list-row-height': '56px', '--member-list-avatar': '32px', '--message-bubble-py': '4px' }],
  ] as const)('%s compact=%s', (density, compact, expected) => {
    updateSettings({ uiDensity: density, compactMode: compact });
    applyDensity();
    for (const [name, value] of Object.entries(expected)) expect(token(name)).toBe(value);
    expect(root().dataset.uiDensity).toBe(density);
    expect(root().dataset.compactMessages).toBe(String(compact));
    expect(root().classList.contains('opaque-interface')).toBe(true);
  });
});
