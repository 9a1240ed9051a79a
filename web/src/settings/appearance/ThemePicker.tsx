// The theme picker: a preview drawn from theme tokens beside the mode, colour, tint and contrast
// controls. Continuous controls go through the pending edit (themeEdit.ts); discrete ones commit.
import { useEffect, useReducer, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { normalizeHexColor } from '../../shell/core/color';
import type { ThemeAccent, ThemeName } from '../../shell/core/settings';
import { ACCENT_PRESETS, DEFAULT_ACCENT_COLOR, normalizeTint, type ThemeSettings } from '../../shell/core/theme';
import type { Translations } from '../../shell/i18n';
import { SettingsToggle } from '../frame/controls';
import { ThemeEdit, writePreviewTokens, type ThemePatch } from './themeEdit';

const MODES: readonly { mode: ThemeName; key: string }[] = [
  { mode: 'light', key: 'light' },
  { mode: 'dark', key: 'dark' },
  { mode: 'black', key: 'black' },
  { mode: 'auto', key: 'appearanceThemeModeAuto' },
];

const PRESETS: readonly { accent: Exclude<ThemeAccent, 'custom'>; key: string }[] = [
  { accent: 'default', key: 'Default' },
  { accent: 'mint', key: 'Mint' },
  { accent: 'rose', key: 'Rose' },
  { accent: 'amber', key: 'Amber' },
  { accent: 'violet', key: 'Violet' },
];

const CUSTOM_GRADIENT = 'conic-gradient(#f87171, #f59e0b, #4ade80, #2dd4bf, #5b8def, #a78bfa, #fb7185, #f87171)';

export interface ThemePickerProps {
  t: Translations;
  theme: ThemeSettings;
  onAppearanceChange: (patch: ThemePatch) => void;
}

function ThemePreview({ t, previewRef }: { t: Translations; previewRef: RefObject<HTMLDivElement | null> }) {
  return (
    <div ref={previewRef} className="appearance-preview" aria-hidden="true" data-theme-preview="">
      <div className="appearance-preview__rail">
        <span className="appearance-preview__rail-accent" />
        <span className="appearance-preview__rail-dot" />
        <span className="appearance-preview__rail-dot" />
        <span className="appearance-preview__rail-dot" />
      </div>
      <div className="appearance-preview__chat">
        <div className="appearance-preview__header"># {t.settings.appearancePreviewChannel}</div>
        <div className="appearance-preview__messages">
          <div className="appearance-preview__bubble appearance-preview__bubble--in">{t.settings.appearancePreviewIncoming}</div>
          <div className="appearance-preview__bubble appearance-preview__bubble--out">{t.settings.appearancePreviewOutgoing}</div>
        </div>
        <div className="appearance-preview__composer">
          <span>{t.settings.appearancePreviewComposer}</span>
          <span className="appearance-preview__send" />
        </div>
      </div>
    </div>
  );
}

export function ThemePicker({ t, theme, onAppearanceChange }: ThemePickerProps) {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const previewRef = useRef<HTMLDivElement>(null);
  const colourRef = useRef<HTMLInputElement>(null);
  const latest = useRef({ theme, onAppearanceChange });
  latest.current = { theme, onAppearanceChange };
  const editRef = useRef<ThemeEdit | null>(null);
  if (!editRef.current) {
    editRef.current = new ThemeEdit({
      base: () => latest.current.theme,
      commit: (patch) => latest.current.onAppearanceChange(patch),
      preview: (tokens) => writePreviewTokens(previewRef.current, tokens),
      changed: rerender,
    });
  }
  const edit = editRef.current;
  const shown = edit.view(theme);
  const customColor = normalizeHexColor(shown.themeCustomColor) ?? DEFAULT_ACCENT_COLOR;
  const custom = shown.themeAccent === 'custom';
  const tint = normalizeTint(shown.themeTint);

  // Removing the picker commits what is pending.
  useEffect(() => () => edit.commit(), [edit]);

  // The colour input's change event (the system picker closed) commits.
  useEffect(() => {
    const input = colourRef.current;
    if (!input) return;
    const onChange = () => edit.commit();
    input.addEventListener('change', onChange);
    return () => input.removeEventListener('change', onChange);
  }, [edit]);

  // The hex text keeps what is typed and follows the colour when it changes elsewhere.
  const [hexText, setHexText] = useState(customColor);
  useEffect(() => {
    setHexText((text) => (normalizeHexColor(text) === customColor ? text : customColor));
  }, [customColor]);

  const pickColour = (value: string) => {
    const colour = normalizeHexColor(value) ?? customColor;
    edit.edit({ themeAccent: 'custom', themeCustomColor: colour });
  };

  return (
    <div className="appearance-theme-picker">
      <ThemePreview t={t} previewRef={previewRef} />
      <div className="appearance-theme-controls">
        <div className="appearance-field">
          <span className="appearance-field__label" id="appearance-theme-mode">
            {t.settings.appearanceThemeMode}
          </span>
          <div className="appearance-mode-group" role="group" aria-labelledby="appearance-theme-mode">
            {MODES.map(({ mode, key }) => (
              <button
                key={mode}
                type="button"
                className={`appearance-mode${shown.theme === mode ? ' is-active' : ''}`}
                aria-pressed={shown.theme === mode}
                data-theme-mode={mode}
                onClick={() => edit.immediate({ theme: mode })}
              >
                {t.settings[key]}
              </button>
            ))}
          </div>
        </div>

        <div className="appearance-field">
          <span className="appearance-field__label" id="appearance-theme-color">
            {t.settings.appearanceThemeColor}
          </span>
          <div className="appearance-swatches" role="group" aria-labelledby="appearance-theme-color">
            {PRESETS.map(({ accent, key }) => {
              const name = t.settings[`appearanceAccent${key}`] as string;
              return (
                <button
                  key={accent}
                  type="button"
                  className={`appearance-swatch${shown.themeAccent === accent ? ' is-active' : ''}`}
                  aria-label={name}
                  aria-pressed={shown.themeAccent === accent}
                  title={`${name}: ${t.settings[`appearanceAccent${key}Hint`] as string}`}
                  data-accent={accent}
                  style={{ background: ACCENT_PRESETS[accent] }}
                  onClick={() => edit.immediate({ themeAccent: accent })}
                />
              );
            })}
            <label
              className={`appearance-swatch appearance-swatch--custom${custom ? ' is-active' : ''}`}
              title={t.settings.appearanceAccentCustomHint}
              data-accent="custom"
              style={{ background: custom ? customColor : CUSTOM_GRADIENT }}
            >
              <span className="appearance-visually-hidden">{t.settings.appearanceAccentCustom}</span>
              <input
                ref={colourRef}
                type="color"
                className="appearance-colour-input"
                value={customColor.toLowerCase()}
                onClick={() => {
                  // Back to "custom" with the colour kept from the last time, before any new pick.
                  if (!custom) edit.immediate({ themeAccent: 'custom' });
                }}
                onChange={(e) => pickColour(e.target.value)}
                onBlur={() => edit.commit()}
              />
            </label>
          </div>
          {custom && (
            <input
              type="text"
              className="appearance-hex"
              maxLength={7}
              spellCheck={false}
              aria-label={t.settings.appearanceAccentCustomHex}
              value={hexText}
              style={{ textTransform: 'uppercase' } as CSSProperties}
              onChange={(e) => {
                const text = e.target.value;
                setHexText(text);
                const colour = normalizeHexColor(text);
                if (colour) edit.edit({ themeAccent: 'custom', themeCustomColor: colour });
              }}
              onBlur={() => {
                const current = normalizeHexColor(edit.view(latest.current.theme).themeCustomColor) ?? DEFAULT_ACCENT_COLOR;
                edit.commit();
                setHexText(current);
              }}
            />
          )}
        </div>

        <div className="appearance-field">
          <div className="appearance-field__row">
            <label className="appearance-field__label" htmlFor="theme-tint">
              {t.settings.appearanceThemeTint}
            </label>
            <span className="appearance-field__value">{tint}%</span>
          </div>
          <p className="settings-control__description">{t.settings.appearanceThemeTintHint}</p>
          <input
            id="theme-tint"
            type="range"
            min={0}
            max={100}
            step={1}
            value={tint}
            onChange={(e) => edit.edit({ themeTint: Number(e.target.value) })}
            onPointerUp={() => edit.commit()}
            onBlur={() => edit.commit()}
          />
        </div>

        <SettingsToggle
          label={t.settings.highContrast}
          description={t.settings.highContrastHint}
          checked={shown.themeHighContrast === true}
          onChange={(on) => edit.immediate({ themeHighContrast: on })}
        />
      </div>
    </div>
  );
}
