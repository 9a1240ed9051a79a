// Theme tokens: the CSS custom properties every style of the client is written against, computed
// from the five theme settings, plus the boot palette for the next start and the density variables.
import { androidSystemDarkTheme, setAndroidSystemBarsTheme } from '../mobile/androidBridge';
import {
  DEFAULT_ACCENT_COLOR,
  DEFAULT_THEME_TINT,
  clamp,
  contrast,
  hexToHsl,
  hexToRgb,
  hslToHex,
  normalizeHexColor,
  normalizeTint,
  rgba,
  rgbToHex,
  walkLightness,
  type Hsl,
} from './color';
import { SETTINGS_CHANGED_EVENT, loadSettings, type AppSettings, type ThemeAccent, type UiDensity } from './settings';
import { localSet } from './storage';

export { DEFAULT_ACCENT_COLOR, DEFAULT_THEME_TINT, normalizeHexColor, normalizeTint };

export type ThemeMode = 'light' | 'dark' | 'black';

export type ThemeSettings = Pick<AppSettings, 'theme' | 'themeHighContrast' | 'themeAccent' | 'themeCustomColor'> & {
  themeTint?: number;
};

export const BOOT_PALETTE_KEY = 'tuvimo.bootPalette';

export const THEME_TOKEN_NAMES = [
  '--bg-primary', '--bg-secondary', '--bg-tertiary', '--text-primary', '--text-secondary', '--text-muted',
  '--accent-primary', '--accent-secondary', '--accent-danger', '--accent-success', '--border-soft', '--border-strong',
  '--bg-hover', '--bg-active', '--bg-selected', '--bg-disabled', '--overlay', '--shadow-soft', '--shadow-medium',
  '--scrollbar', '--accent-soft', '--accent-glow', '--titlebar-bg', '--titlebar-text', '--titlebar-border',
  '--bubble-out-bg', '--bubble-in-bg', '--badge-bg', '--badge-text', '--badge-border', '--control-active-bg',
  '--control-idle-bg', '--control-idle-hover',
] as const;

export type ThemeTokenName = (typeof THEME_TOKEN_NAMES)[number];
export type ThemeTokens = Record<ThemeTokenName, string>;

export const ACCENT_PRESETS: Readonly<Record<Exclude<ThemeAccent, 'custom'>, string>> = {
  default: '#5B8DEF',
  mint: '#2DD4BF',
  rose: '#FB7185',
  amber: '#F59E0B',
  violet: '#A78BFA',
};

const GLASS_LIGHT = {
  '--settings-embed-bg': 'rgba(0, 0, 0, 0.04)',
  '--settings-sidebar-tint': 'rgba(0, 0, 0, 0.035)',
  '--settings-search-bg': 'rgba(0, 0, 0, 0.06)',
  '--settings-card-muted-bg': 'rgba(0, 0, 0, 0.03)',
  '--modal-backdrop': 'rgba(0, 0, 0, 0.5)',
  '--modal-backdrop-strong': 'rgba(0, 0, 0, 0.82)',
  '--modal-glass-panel': 'rgba(255, 255, 255, 0.72)',
  '--modal-glass-control': 'rgba(255, 255, 255, 0.82)',
  '--modal-glass-list': 'rgba(255, 255, 255, 0.68)',
};

const GLASS_DARK: typeof GLASS_LIGHT = {
  '--settings-embed-bg': 'rgba(255, 255, 255, 0.02)',
  '--settings-sidebar-tint': 'rgba(255, 255, 255, 0.03)',
  '--settings-search-bg': 'rgba(255, 255, 255, 0.05)',
  '--settings-card-muted-bg': 'rgba(255, 255, 255, 0.04)',
  '--modal-backdrop': 'rgba(0, 0, 0, 0.5)',
  '--modal-backdrop-strong': 'rgba(0, 0, 0, 0.82)',
  '--modal-glass-panel': 'rgba(255, 255, 255, 0.04)',
  '--modal-glass-control': 'rgba(255, 255, 255, 0.05)',
  '--modal-glass-list': 'rgba(255, 255, 255, 0.03)',
};

/** The nine glass tokens, which depend only on whether the mode is light. */
export function glassTokens(mode: ThemeMode): Record<string, string> {
  return { ...(mode === 'light' ? GLASS_LIGHT : GLASS_DARK) };
}

export const SURFACE_TOKENS = { light: GLASS_LIGHT, dark: GLASS_DARK, black: GLASS_DARK } as const;

export function accentColor(accent: ThemeAccent | string | undefined, customColor: unknown): string {
  if (accent === 'custom') return normalizeHexColor(customColor) ?? DEFAULT_ACCENT_COLOR;
  return ACCENT_PRESETS[accent as keyof typeof ACCENT_PRESETS] ?? DEFAULT_ACCENT_COLOR;
}

export function currentThemeInput(): ThemeSettings {
  const s = loadSettings();
  return {
    theme: s.theme,
    themeTint: s.themeTint,
    themeHighContrast: s.themeHighContrast,
    themeAccent: s.themeAccent,
    themeCustomColor: s.themeCustomColor,
  };
}

function systemPrefersDark(): boolean {
  const bridge = androidSystemDarkTheme();
  if (bridge === true) return true;
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

export function resolveThemeMode(input: Partial<ThemeSettings> = currentThemeInput()): ThemeMode {
  switch (input.theme) {
    case 'auto':
      return systemPrefersDark() ? 'dark' : 'light';
    case 'black':
      return 'black';
    case 'light':
      return 'light';
    default:
      return 'dark';
  }
}

const SURFACE_LIGHTNESS: Record<ThemeMode, { normal: number[]; hc: number[] }> = {
  light: { normal: [0.965, 0.93, 0.875], hc: [0.985, 0.95, 0.89] },
  dark: { normal: [0.125, 0.165, 0.21], hc: [0.08, 0.12, 0.165] },
  black: { normal: [0, 0.06, 0.105], hc: [0, 0.05, 0.095] },
};

const WHITE = '#FFFFFF';

export function buildThemeTokens(mode: ThemeMode, color: unknown, exactAccent: boolean, tint: unknown, highContrast: boolean): ThemeTokens {
  const light = mode === 'light';
  const hc = highContrast === true;
  const accentHex = normalizeHexColor(color) ?? DEFAULT_ACCENT_COLOR;
  const accent = hexToHsl(accentHex);
  const tintValue = normalizeTint(tint);

  // 1-2: surfaces carry the accent hue, with saturation scaled by the tint.
  const surfaceSaturation = (Math.min(accent.s, light ? 0.6 : 0.55) * tintValue) / 100;
  const [p, s, t] = SURFACE_LIGHTNESS[mode][hc ? 'hc' : 'normal'].map((l) => hslToHex({ h: accent.h, s: surfaceSaturation, l }));

  // 3: texts. Each is read on every surface: one that would fall under the body-text contrast
  // (4.5 : 1, with high contrast 7 : 1) on any of them moves away from the surfaces until it holds.
  const target = hc ? 7 : 4.5;
  const legible = (hex: string, grounds = [p, s, t]) => {
    const holds = (c: string) => grounds.every((surface) => contrast(c, surface) >= target);
    return holds(hex) ? hex : hslToHex(walkLightness(hexToHsl(hex), light ? -1 : 1, holds));
  };
  // The secondary text labels controls and selected rows as well: it holds on an idle control and
  // on the accent's selection tint over the tertiary surface too.
  const controlGround = mixColour(light ? '#000000' : '#FFFFFF', t, light ? 0.08 : 0.09);
  const selectedGround = mixColour(accentHex, t, hc ? 0.24 : 0.18);
  const textPrimary = legible(light ? (hc ? '#0B0E12' : '#1E2329') : hc ? '#FFFFFF' : '#F5F7FA');
  const textSecondary = legible(light ? (hc ? '#353D49' : '#5A6573') : hc ? '#E6E8EE' : '#C8D0DD', [p, s, t, controlGround, selectedGround]);
  const textMuted = legible(light ? (hc ? '#586270' : '#6B7585') : hc ? '#B0B4C0' : '#8B95A6');

  // 4: a custom accent is made legible under white text and against the surface.
  let working: Hsl = { ...accent };
  if (!exactAccent) {
    working = walkLightness(working, -1, (c) => contrast(c, WHITE) >= 2.2);
    if (!light) working = walkLightness(working, 1, (c) => contrast(c, p) >= 2.5);
  }

  // 5-7.
  const accentPrimary = exactAccent ? accentHex : hslToHex(working);
  const lifted: Hsl = { ...working, l: clamp(working.l + 0.1, 0, 1) };
  const accentSecondary = hslToHex(lifted);
  const controlActive = hslToHex(walkLightness(working, -1, (c) => contrast(c, WHITE) >= 3));
  const badgeText = light
    ? hslToHex(walkLightness(working, -1, (c) => contrast(c, p) >= target))
    : hslToHex(walkLightness(lifted, 1, (c) => contrast(c, p) >= target));

  // 8: outgoing bubble.
  const bubbleStart: Hsl = { h: accent.h, s: Math.min(accent.s, 0.6), l: light ? 0.85 : mode === 'dark' ? 0.29 : 0.22 };
  const bubbleOut = hslToHex(walkLightness(bubbleStart, light ? 1 : -1, (c) => contrast(c, textPrimary) >= target));

  // 9-10.
  const neutral = hc ? (light ? '#1E232C' : '#A0A0B0') : '#8B95A6';
  const base = light ? '#000000' : '#FFFFFF';
  const f = hc ? 1.5 : 1;

  return {
    '--bg-primary': p,
    '--bg-secondary': s,
    '--bg-tertiary': t,
    '--text-primary': textPrimary,
    '--text-secondary': textSecondary,
    '--text-muted': textMuted,
    '--accent-primary': accentPrimary,
    '--accent-secondary': accentSecondary,
    '--accent-danger': hc ? (light ? '#D94848' : '#FF6B6B') : '#F87171',
    '--accent-success': hc ? (light ? '#2F9E4F' : '#51CF66') : '#4ADE80',
    '--border-soft': rgba(neutral, (light ? 0.25 : 0.22) * f),
    '--border-strong': rgba(accentPrimary, hc ? 0.6 : 0.45),
    '--bg-hover': rgba(base, (light ? 0.05 : 0.07) * f),
    '--bg-active': rgba(base, (light ? 0.08 : 0.11) * f),
    '--bg-selected': rgba(accentPrimary, hc ? 0.24 : 0.18),
    '--bg-disabled': rgba(neutral, 0.09),
    '--overlay': rgba(p, hc ? 0.95 : 0.88),
    '--shadow-soft': rgba('#000000', light ? 0.1 : mode === 'black' ? 0.4 : 0.25),
    '--shadow-medium': rgba('#000000', light ? 0.18 : mode === 'black' ? 0.6 : 0.4),
    '--scrollbar': rgba(neutral, 0.33),
    '--accent-soft': rgba(accentPrimary, hc ? 0.24 : 0.17),
    '--accent-glow': rgba(accentPrimary, hc ? 0.45 : 0.34),
    '--titlebar-bg': t,
    '--titlebar-text': textPrimary,
    '--titlebar-border': rgba(neutral, 0.32),
    '--bubble-out-bg': bubbleOut,
    '--bubble-in-bg': t,
    '--badge-bg': rgba(accentPrimary, hc ? 0.22 : 0.16),
    '--badge-text': badgeText,
    '--badge-border': rgba(accentPrimary, hc ? 0.46 : 0.3),
    '--control-active-bg': controlActive,
    '--control-idle-bg': rgba(base, light ? 0.08 : 0.09),
    '--control-idle-hover': rgba(base, light ? 0.13 : 0.14),
  };
}

export const LEGIBLE_TOKEN_NAMES = ['--accent-fill', '--danger-fill', '--success-fill', '--accent-text', '--danger-text', '--success-text'] as const;

/**
 * The accent, danger and success colours in the two roles where the tokens above may be read
 * badly: as a fill under white text (a button, a badge), darkened until white holds the body-text
 * contrast (high contrast 7 : 1), and as text on any of the three surfaces, an outgoing bubble
 * and the accent's selection tint, moved away from them until it holds. A colour that holds
 * already is kept, so the brand colour stays where it can.
 */
export function legibleColourTokens(tokens: ThemeTokens, mode: ThemeMode, highContrast: boolean): Record<(typeof LEGIBLE_TOKEN_NAMES)[number], string> {
  const target = highContrast ? 7 : 4.5;
  // Links and mentions sit in bubbles too, and on the accent's selection tint (a mention, an unread row).
  const tint = mixColour(tokens['--accent-primary'], tokens['--bg-tertiary'], highContrast ? 0.24 : 0.18);
  const surfaces = [tokens['--bg-primary'], tokens['--bg-secondary'], tokens['--bg-tertiary'], tokens['--bubble-out-bg'], tint];
  // A fill darkened at full saturation glares (a pure red): it keeps at most three quarters.
  const fill = (hex: string) => {
    const start = hexToHsl(hex);
    if (contrast(hex, WHITE) >= target) return hex;
    return hslToHex(walkLightness({ ...start, s: Math.min(start.s, 0.75) }, -1, (c) => contrast(c, WHITE) >= target));
  };
  const text = (hex: string) => hslToHex(walkLightness(hexToHsl(hex), mode === 'light' ? -1 : 1, (c) => surfaces.every((bg) => contrast(c, bg) >= target)));
  return {
    '--accent-fill': fill(tokens['--accent-primary']),
    '--danger-fill': fill(tokens['--accent-danger']),
    '--success-fill': fill(tokens['--accent-success']),
    '--accent-text': text(tokens['--accent-primary']),
    '--danger-text': text(tokens['--accent-danger']),
    '--success-text': text(tokens['--accent-success']),
  };
}

// The surfaces a chosen colour is read on in each theme: the default accent's, over the tint range.
const NAME_SURFACES = { dark: [] as string[], light: [] as string[] };
function nameSurfaces(mode: 'dark' | 'light'): string[] {
  if (!NAME_SURFACES[mode].length) {
    for (const tint of [0, 45, 100]) {
      const tokens = buildThemeTokens(mode, DEFAULT_ACCENT_COLOR, true, tint, false);
      NAME_SURFACES[mode].push(tokens['--bg-primary'], tokens['--bg-secondary'], tokens['--bg-tertiary']);
    }
  }
  return NAME_SURFACES[mode];
}

/**
 * A colour someone chose for a name (a role's) as the `name-colour` class and two custom
 * properties, one for each theme, each moved away from that theme's surfaces until it reads at
 * 4.5 : 1; the class draws the one of the theme shown. No colour (or no valid one): nothing.
 */
export function nameColour(color: unknown): { className: string; style: Record<string, string> } {
  const hex = normalizeHexColor(color);
  if (!hex) return { className: '', style: {} };
  const legible = (mode: 'dark' | 'light') => {
    const surfaces = nameSurfaces(mode);
    return hslToHex(walkLightness(hexToHsl(hex), mode === 'light' ? -1 : 1, (c) => surfaces.every((bg) => contrast(c, bg) >= 4.5)));
  };
  return { className: 'name-colour', style: { '--name-color': legible('dark'), '--name-color-on-light': legible('light') } };
}

/** The same computation under its other name. */
export const computeThemeTokens = buildThemeTokens;

/** `top` laid at `alpha` over `under`. */
function mixColour(top: string, under: string, alpha: number): string {
  const a = hexToRgb(top);
  const b = hexToRgb(under);
  return rgbToHex({ r: a.r * alpha + b.r * (1 - alpha), g: a.g * alpha + b.g * (1 - alpha), b: a.b * alpha + b.b * (1 - alpha) });
}

function darken(hex: string, keep: number): string {
  const { r, g, b } = hexToRgb(hex);
  return rgbToHex({ r: r * keep, g: g * keep, b: b * keep });
}

/**
 * The surface mixes the stylesheet would write with `color-mix()`, which this engine lacks: the chat
 * and voice surfaces (a background darkened towards black) and the three backgrounds at 65 % for
 * surfaces a chat background shows through.
 */
export function surfaceMixTokens(tokens: Pick<ThemeTokens, '--bg-primary' | '--bg-secondary' | '--bg-tertiary'>, mode: ThemeMode): Record<string, string> {
  const light = mode === 'light';
  return {
    '--chat-surface-bg': darken(tokens['--bg-tertiary'], light ? 0.82 : 0.66),
    '--voice-surface-bg': darken(tokens['--bg-primary'], light ? 0.88 : 0.72),
    '--bg-primary-65': rgba(tokens['--bg-primary'], 0.65),
    '--bg-secondary-65': rgba(tokens['--bg-secondary'], 0.65),
    '--bg-tertiary-65': rgba(tokens['--bg-tertiary'], 0.65),
  };
}

/** The 33 tokens of a theme record followed by the nine glass tokens of its mode. */
export function themeTokensFor(settings: ThemeSettings): Record<string, string> {
  const mode = resolveThemeMode(settings);
  return {
    ...buildThemeTokens(
      mode,
      accentColor(settings.themeAccent, settings.themeCustomColor),
      settings.themeAccent !== 'custom',
      settings.themeTint ?? DEFAULT_THEME_TINT,
      settings.themeHighContrast === true,
    ),
    ...glassTokens(mode),
  };
}

export function iconAccentFilter(color: unknown, mode: ThemeMode): string {
  const { h, s } = hexToHsl(normalizeHexColor(color) ?? DEFAULT_ACCENT_COLOR);
  const saturate = s < 0.08 ? 0 : 900;
  const rotate = Math.round(h - 38);
  const brightness = mode === 'light' ? 88 : 108;
  return `invert(42%) sepia(70%) saturate(${saturate}%) hue-rotate(${rotate}deg) brightness(${brightness}%) contrast(95%)`;
}

const THEME_CLASS = /^theme-(dark|black|colored|light|auto|darker|high-contrast)$/;

function resolveInput(theme: undefined | string | ThemeSettings): ThemeSettings {
  if (theme === undefined || theme === null) return currentThemeInput();
  if (typeof theme === 'string') return { ...currentThemeInput(), theme: theme as ThemeSettings['theme'] };
  return theme;
}

function writeTheme(input: ThemeSettings): void {
  const root = document.documentElement;
  const mode = resolveThemeMode(input);
  const tokens = themeTokensFor(input);
  for (const [name, value] of Object.entries(tokens)) root.style.setProperty(name, value);
  root.style.setProperty('--accent', tokens['--accent-primary']);
  root.style.setProperty('--accent-hover', tokens['--accent-primary']);
  root.style.setProperty('--border', tokens['--border-soft']);
  for (const [name, value] of Object.entries(surfaceMixTokens(tokens as ThemeTokens, mode))) root.style.setProperty(name, value);
  for (const [name, value] of Object.entries(legibleColourTokens(tokens as ThemeTokens, mode, input.themeHighContrast === true))) root.style.setProperty(name, value);
  root.style.setProperty('--boot-bg', tokens['--bg-primary']);
  root.style.setProperty('--boot-fg', tokens['--text-primary']);
  root.style.colorScheme = mode === 'light' ? 'light' : 'dark';
  setAndroidSystemBarsTheme(mode === 'light');

  localSet(
    BOOT_PALETTE_KEY,
    JSON.stringify({ background: tokens['--bg-primary'], foreground: tokens['--text-primary'], scheme: mode === 'light' ? 'light' : 'dark' }),
  );

  for (const cls of [...root.classList]) {
    if (cls.startsWith('theme-mod-') || cls.startsWith('theme-accent-') || THEME_CLASS.test(cls)) root.classList.remove(cls);
  }
  root.classList.add(mode === 'light' ? 'theme-light' : 'theme-dark');
  if (mode === 'black') root.classList.add('theme-black');
  if (input.themeHighContrast === true) root.classList.add('theme-mod-high-contrast');
  if (input.themeAccent && input.themeAccent !== 'default') root.classList.add(`theme-accent-${input.themeAccent}`);

  if (input.themeAccent === 'custom') root.style.setProperty('--custom-icon-accent-filter', iconAccentFilter(input.themeCustomColor, mode));
  else root.style.removeProperty('--custom-icon-accent-filter');
}

const FADE_ATTRIBUTE = 'data-theme-fade';
let fadeTimer: ReturnType<typeof setTimeout> | null = null;

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
  } catch {
    return false;
  }
}

function clearFadeMarks(): void {
  // The fade's end can outlive the page's document (a test environment torn down meanwhile).
  if (typeof document === 'undefined') return;
  for (const el of document.querySelectorAll(`[${FADE_ATTRIBUTE}]`)) el.removeAttribute(FADE_ATTRIBUTE);
}

function markFadeCandidates(): void {
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const candidates: { el: Element; area: number }[] = [];
  let seen = 0;
  for (const el of document.querySelectorAll('body, .app-floating-panel, [class*="bg-[var(--"], [style*="background"]')) {
    if (seen++ >= 3000) break;
    const box = el.getBoundingClientRect();
    const w = Math.min(box.right, vw) - Math.max(box.left, 0);
    const h = Math.min(box.bottom, vh) - Math.max(box.top, 0);
    if (w <= 0 || h <= 0) continue;
    if (w * h >= 12000) candidates.push({ el, area: w * h });
  }
  candidates.sort((a, b) => b.area - a.area);
  for (const { el } of candidates.slice(0, 32)) el.setAttribute(FADE_ATTRIBUTE, '');
}

export function applyTheme(theme?: string | ThemeSettings, options: { animate?: boolean } = {}): void {
  if (typeof document === 'undefined') return;
  const input = resolveInput(theme);
  if (!options.animate || document.hidden || prefersReducedMotion()) {
    writeTheme(input);
    return;
  }
  if (fadeTimer) clearTimeout(fadeTimer);
  clearFadeMarks();
  markFadeCandidates();
  writeTheme(input);
  fadeTimer = setTimeout(() => {
    fadeTimer = null;
    clearFadeMarks();
  }, 240);
}

let stopFollowingSystem: (() => void) | null = null;

/** Applies the stored theme and follows the system scheme while the stored theme is "auto". */
export function initTheme(): void {
  if (typeof window === 'undefined') return;
  applyTheme();
  stopFollowingSystem?.();
  stopFollowingSystem = null;
  if (typeof window.matchMedia !== 'function') return;
  const onChange = () => {
    if (loadSettings().theme === 'auto') applyTheme();
  };
  const query = window.matchMedia('(prefers-color-scheme: dark)');
  query.addEventListener?.('change', onChange);
  window.addEventListener('tuvimo:system-theme', onChange);
  stopFollowingSystem = () => {
    query.removeEventListener?.('change', onChange);
    window.removeEventListener('tuvimo:system-theme', onChange);
  };
}

// Density.

interface DensitySizes {
  chatListRowHeight: number;
  chatListAvatar: number;
  memberListAvatar: number;
  bubblePadding: number;
  lineHeight: number;
}

interface DensityGaps {
  messageGap: number;
  consecutiveGap: number;
  channelRowPadding: number;
  listRowPadding: number;
}

const DENSITY: Record<UiDensity, DensityGaps & DensitySizes> = {
  spacious: { messageGap: 20, consecutiveGap: 10, channelRowPadding: 12, listRowPadding: 12, chatListRowHeight: 72, chatListAvatar: 56, memberListAvatar: 40, bubblePadding: 7, lineHeight: 1.75 },
  cozy: { messageGap: 10, consecutiveGap: 4, channelRowPadding: 6, listRowPadding: 6, chatListRowHeight: 56, chatListAvatar: 48, memberListAvatar: 32, bubblePadding: 4, lineHeight: 1.625 },
  compact: { messageGap: 4, consecutiveGap: 1, channelRowPadding: 2, listRowPadding: 2, chatListRowHeight: 44, chatListAvatar: 32, memberListAvatar: 28, bubblePadding: 3, lineHeight: 1.45 },
};

const densityRow = (density: unknown) => DENSITY[(density as UiDensity) in DENSITY ? (density as UiDensity) : 'cozy'];

export function densitySizes(density: unknown): DensitySizes {
  const { chatListRowHeight, chatListAvatar, memberListAvatar, bubblePadding, lineHeight } = densityRow(density);
  return { chatListRowHeight, chatListAvatar, memberListAvatar, bubblePadding, lineHeight };
}

export function densityGaps(density: unknown, compact: boolean): DensityGaps {
  const row = densityRow(density);
  return {
    messageGap: compact ? Math.max(2, Math.round(row.messageGap / 3)) : row.messageGap,
    consecutiveGap: compact ? Math.max(1, Math.round(row.consecutiveGap / 3)) : row.consecutiveGap,
    channelRowPadding: row.channelRowPadding,
    listRowPadding: row.listRowPadding,
  };
}

export function stickerSize(compact: boolean): number {
  return compact ? 112 : 160;
}

export function applyDensity(): void {
  if (typeof document === 'undefined') return;
  const settings = loadSettings();
  const density: UiDensity = settings.uiDensity in DENSITY ? settings.uiDensity : 'cozy';
  const compact = settings.compactMode === true;
  const gaps = densityGaps(density, compact);
  const sizes = densitySizes(density);
  const root = document.documentElement;
  root.classList.toggle('opaque-interface', settings.disableWindowTransparency === true);
  const vars: Record<string, string> = {
    '--msg-gap': `${gaps.messageGap}px`,
    '--msg-gap-consecutive': `${gaps.consecutiveGap}px`,
    '--channel-row-py': `${gaps.channelRowPadding}px`,
    '--list-row-py': `${gaps.listRowPadding}px`,
    '--chat-list-row-height': `${sizes.chatListRowHeight}px`,
    '--chat-list-avatar': `${sizes.chatListAvatar}px`,
    '--member-list-avatar': `${sizes.memberListAvatar}px`,
    '--message-bubble-py': `${compact ? 2 : sizes.bubblePadding}px`,
    '--message-line-height': String(compact ? 1.3 : sizes.lineHeight),
    '--message-author-gap': compact ? '1px' : '4px',
    '--message-sticker-size': `${stickerSize(compact)}px`,
  };
  for (const [name, value] of Object.entries(vars)) root.style.setProperty(name, value);
  root.dataset.uiDensity = density;
  root.dataset.compactMessages = compact ? 'true' : 'false';
}

let densityListening = false;

export function initDensity(): void {
  if (typeof window === 'undefined') return;
  applyDensity();
  if (densityListening) return;
  densityListening = true;
  window.addEventListener(SETTINGS_CHANGED_EVENT, applyDensity);
}
