// The editor's panel controls: a slider that settles the history when let go, a row of choices and
// a colour field, each labelled in the interface language.
import type { Dictionary } from '../../shell/i18n';

export type PhotoEditorTexts = Dictionary['photoEditor'];

export function panelControls(texts: PhotoEditorTexts, settle: () => void) {
  const slider = (label: string, value: number, min: number, max: number, step: number, onValue: (v: number) => void, key?: string) => (
    <label className="photo-editor__slider" key={key ?? label}>
      <span>{label}</span>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onValue(Number(e.target.value))}
        onPointerUp={settle}
        onKeyUp={settle}
        onBlur={settle}
      />
      <output>{Math.round(value * 10) / 10}</output>
    </label>
  );
  const choice = <T extends string>(options: readonly T[], labels: Readonly<Record<T, string>>, current: T, onPick: (v: T) => void) => (
    <div className="photo-editor__choices">
      {options.map((id) => (
        <button key={id} type="button" aria-pressed={current === id} onClick={() => onPick(id)}>
          {labels[id]}
        </button>
      ))}
    </div>
  );
  const colorInput = (value: string, onValue: (v: string) => void) => (
    <label className="photo-editor__color">
      <span>{texts.color}</span>
      <input type="color" aria-label={texts.color} value={value} onChange={(e) => onValue(e.target.value)} />
    </label>
  );
  return { slider, choice, colorInput };
}
