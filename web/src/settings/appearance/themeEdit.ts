// The theme picker's pending edit: continuous controls (colour input, hex field, tint) show their
// value in the preview at most once per animation frame and reach the whole application only at a
// commit, 220 ms after the last movement or when the control lets go.
import { accentColor, buildThemeTokens, legibleColourTokens, LEGIBLE_TOKEN_NAMES, resolveThemeMode, THEME_TOKEN_NAMES, type ThemeSettings } from '../../shell/core/theme';

export const THEME_COMMIT_DELAY_MS = 220;

export type ThemePatch = Partial<ThemeSettings>;

export function pickTheme(source: ThemeSettings): ThemeSettings {
  return {
    theme: source.theme,
    themeTint: source.themeTint,
    themeHighContrast: source.themeHighContrast,
    themeAccent: source.themeAccent,
    themeCustomColor: source.themeCustomColor,
  };
}

/** The 33 tokens the preview shows for a theme record, with the fills and coloured texts drawn from them. */
export function previewTokens(theme: ThemeSettings): Record<string, string> {
  const mode = resolveThemeMode(theme);
  const tokens = buildThemeTokens(mode, accentColor(theme.themeAccent, theme.themeCustomColor), theme.themeAccent !== 'custom', theme.themeTint, theme.themeHighContrast === true);
  return { ...tokens, ...legibleColourTokens(tokens, mode, theme.themeHighContrast === true) };
}

export function writePreviewTokens(element: HTMLElement | null, tokens: Record<string, string> | null): void {
  if (!element) return;
  if (tokens) for (const [name, value] of Object.entries(tokens)) element.style.setProperty(name, value);
  else for (const name of [...THEME_TOKEN_NAMES, ...LEGIBLE_TOKEN_NAMES]) element.style.removeProperty(name);
}

export interface ThemeEditHooks {
  /** The dialog's copy of the five theme fields. */
  base(): ThemeSettings;
  /** Hands a finished edit to the dialog. */
  commit(patch: ThemePatch): void;
  /** Shows tokens in the preview; null takes them away. */
  preview(tokens: Record<string, string> | null): void;
  /** Asks the controls to show the pending edit. */
  changed(): void;
  requestFrame?: (callback: () => void) => number;
  cancelFrame?: (handle: number) => void;
}

export class ThemeEdit {
  private pendingPatch: ThemePatch | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private frame: number | null = null;
  private readonly requestFrame: (callback: () => void) => number;
  private readonly cancelFrame: (handle: number) => void;

  constructor(private readonly hooks: ThemeEditHooks) {
    this.requestFrame = hooks.requestFrame ?? ((cb) => window.requestAnimationFrame(cb));
    this.cancelFrame = hooks.cancelFrame ?? ((h) => window.cancelAnimationFrame(h));
  }

  get pending(): ThemePatch | null {
    return this.pendingPatch;
  }

  /** The dialog's copy with the pending edit laid over it: what every control shows. */
  view(base: ThemeSettings = this.hooks.base()): ThemeSettings {
    return this.pendingPatch ? { ...base, ...this.pendingPatch } : base;
  }

  /** A continuous control moved. */
  edit(patch: ThemePatch): void {
    this.pendingPatch = { ...(this.pendingPatch ?? {}), ...patch };
    this.hooks.changed();
    if (this.frame === null) {
      this.frame = this.requestFrame(() => {
        this.frame = null;
        this.hooks.preview(previewTokens(this.view()));
      });
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.commit(), THEME_COMMIT_DELAY_MS);
  }

  /** Hands the pending edit to the dialog and gives the preview back to the application's theme. */
  commit(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.frame !== null) this.cancelFrame(this.frame);
    this.frame = null;
    const patch = this.pendingPatch;
    if (!patch) return;
    this.pendingPatch = null;
    this.hooks.commit(patch);
    this.hooks.preview(null);
    this.hooks.changed();
  }

  /** A discrete control (mode, preset, contrast): the pending edit first, then its own field. */
  immediate(patch: ThemePatch): void {
    this.commit();
    this.hooks.commit(patch);
  }
}
