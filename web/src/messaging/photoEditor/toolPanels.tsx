// The panels under the stage: the selected element's transform, and the options of each tool.
import type { ReactNode, RefObject } from 'react';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { ExpressionPicker } from '../expressions/ExpressionPicker';
import { curvePanel } from './curvePanel';
import type { PhotoEditorTexts, panelControls } from './panelControls';
import { PHOTO_FILTERS, TEXT_FONTS, removeEdit, reorderEdit, shownSize, storedSize, type AdjustmentId, type ArrowStyle, type Brush, type CropRect, type CurveChannel, type FontId, type HideStyle, type History, type PhotoEdit, type PhotoEditState, type ShapeKind } from './photoEditState';
import { ADJUST_ORDER, ARROWS, BRUSHES, HIDES, SHAPES, TEXT_STYLES, UPLOAD_TYPES, type PhotoTool } from './photoEditorOptions';
import { CROP_RATIOS, clamp, ratioCrop } from './photoMath';
import type { Loaded } from './photoSource';

type Controls = ReturnType<typeof panelControls>;

/** What the panels read and change of the editor. */
export interface ToolPanelContext {
  texts: PhotoEditorTexts;
  tool: PhotoTool;
  state: PhotoEditState;
  historyRef: RefObject<History>;
  loaded: Loaded | null;
  pictureWidth: number;
  pictureHeight: number;
  change(next: PhotoEditState): void;
  gather(next: PhotoEditState): void;
  settle(): void;
  slider: Controls['slider'];
  choice: Controls['choice'];
  colorInput: Controls['colorInput'];
  selectedEdit: PhotoEdit | null;
  setSelected(id: string | null): void;
  setEditField(id: string, patch: Partial<PhotoEdit>, gathered?: boolean): void;
  addElement(edit: PhotoEdit, select?: boolean): boolean;
  elementPanelOpen: boolean;
  setElementPanelOpen(open: boolean): void;
  cropFrame: CropRect | null;
  setCropFrame(frame: CropRect | null): void;
  color: string;
  setColor(color: string): void;
  size: number;
  setSize(size: number): void;
  brush: Brush;
  setBrush(brush: Brush): void;
  opacity: number;
  setOpacity(opacity: number): void;
  element: 'arrow' | ShapeKind | 'sticker';
  setElement(element: 'arrow' | ShapeKind | 'sticker'): void;
  filled: boolean;
  setFilled(filled: boolean): void;
  arrowStyle: ArrowStyle;
  setArrowStyle(style: ArrowStyle): void;
  hideStyle: HideStyle;
  setHideStyle(style: HideStyle): void;
  font: FontId;
  setFont(font: FontId): void;
  textSize: number;
  setTextSize(size: number): void;
  editingText: string | null;
  setEditingText(id: string | null): void;
  adjustment: AdjustmentId | 'curve';
  setAdjustment(adjustment: AdjustmentId | 'curve'): void;
  channel: CurveChannel;
  setChannel(channel: CurveChannel): void;
  curvePoint: number | null;
  setCurvePoint(index: number | null): void;
  addText(): void;
  hideKeyboard(): void;
  placeSticker(value: string): Promise<void>;
  uploadPicture(file: File | undefined): void;
}

export function elementPanel(context: ToolPanelContext): ReactNode {
  const { texts, tool, state, change, slider, selectedEdit, setSelected, setEditField, addElement, elementPanelOpen, setElementPanelOpen } = context;
  if (!selectedEdit || !(tool === 'select' || tool === 'text' || tool === 'arrow')) return null;
  const e = selectedEdit;
  if (e.kind === 'hide') {
    return (
      <button type="button" onClick={() => (change(removeEdit(state, e.id)), setSelected(null))}>
        {texts.element.delete}
      </button>
    );
  }
  return (
    <details className="photo-editor__element" open={tool === 'select' || elementPanelOpen} onToggle={(ev) => setElementPanelOpen((ev.target as HTMLDetailsElement).open)}>
      <summary>{texts.element.transform}</summary>
      {slider(texts.element.width, Math.abs(e.scaleX) * 100, 10, 400, 1, (v) => setEditField(e.id, { scaleX: Math.sign(e.scaleX || 1) * (v / 100) }, true))}
      {slider(texts.element.height, Math.abs(e.scaleY) * 100, 10, 400, 1, (v) => setEditField(e.id, { scaleY: Math.sign(e.scaleY || 1) * (v / 100) }, true))}
      {slider(texts.element.rotation, e.rotation, -180, 180, 1, (v) => setEditField(e.id, { rotation: v }, true))}
      {slider(texts.opacity, e.opacity * 100, 5, 100, 1, (v) => setEditField(e.id, { opacity: v / 100 }, true))}
      <div className="photo-editor__choices">
        <button type="button" onClick={() => setEditField(e.id, { scaleX: -e.scaleX })}>
          {texts.flipHorizontal}
        </button>
        <button type="button" onClick={() => setEditField(e.id, { scaleY: -e.scaleY })}>
          {texts.flipVertical}
        </button>
        <button type="button" onClick={() => setEditField(e.id, { scaleX: 1, scaleY: 1, rotation: 0, opacity: 1 })}>
          {texts.reset}
        </button>
        <button type="button" onClick={() => addElement({ ...e, id: crypto.randomUUID(), points: e.points.map((p) => ({ x: p.x + 24, y: p.y + 24 })) }, true)}>
          {texts.element.duplicate}
        </button>
        <button type="button" onClick={() => change(reorderEdit(state, e.id, 'front'))}>
          {texts.element.toFront}
        </button>
        <button type="button" onClick={() => change(reorderEdit(state, e.id, 'back'))}>
          {texts.element.toBack}
        </button>
        <button type="button" onClick={() => (change(removeEdit(state, e.id)), setSelected(null))}>
          {texts.element.remove}
        </button>
      </div>
    </details>
  );
}

/** The options of the tool in hand. */
export function toolPanel(context: ToolPanelContext): ReactNode {
  const { texts, tool, state, historyRef, loaded, pictureWidth, pictureHeight, change, gather, settle, slider, choice, colorInput, selectedEdit, setSelected, setEditField, cropFrame, setCropFrame, color, setColor, size, setSize, brush, setBrush, opacity, setOpacity, element, setElement, filled, setFilled, arrowStyle, setArrowStyle, hideStyle, setHideStyle, font, setFont, textSize, setTextSize, editingText, setEditingText, adjustment, setAdjustment, channel, setChannel, curvePoint, setCurvePoint, addText, hideKeyboard, placeSticker, uploadPicture } = context;
  switch (tool) {
    case 'crop':
      return (
        <div className="photo-editor__choices">
          {CROP_RATIOS.map(([name, ratio]) => (
            <button key={name} type="button" onClick={() => setCropFrame(ratioCrop(ratio, pictureWidth, pictureHeight, state.transform.rotation))}>
              {name}
            </button>
          ))}
          <button type="button" className="is-primary" onClick={() => cropFrame && change({ ...state, crop: cropFrame })}>
            {texts.apply}
          </button>
        </div>
      );
    case 'transform': {
      const t = state.transform;
      const setT = (patch: Partial<typeof t>, gathered = false) => (gathered ? gather : change)({ ...historyRef.current.present, transform: { ...historyRef.current.present.transform, ...patch } });
      return (
        <>
          <div className="photo-editor__choices">
            <button type="button" onClick={() => setT({ rotation: ((t.rotation + 90) % 360) as 0 | 90 | 180 | 270 })}>
              {texts.rotate90}
            </button>
            <button type="button" onClick={() => setT({ flipX: !t.flipX })}>
              {texts.flipHorizontal}
            </button>
            <button type="button" onClick={() => setT({ flipY: !t.flipY })}>
              {texts.flipVertical}
            </button>
            <button type="button" onClick={() => setT({ rotation: 0, tilt: 0, flipX: false, flipY: false })}>
              {texts.reset}
            </button>
          </div>
          {slider(texts.tilt, t.tilt, -45, 45, 0.1, (v) => setT({ tilt: v }, true))}
        </>
      );
    }
    case 'draw':
      return (
        <>
          {choice(BRUSHES, texts.brushes, brush, setBrush)}
          {colorInput(color, setColor)}
          {slider(texts.size, size, 1, 128, 1, setSize)}
          {slider(texts.opacity, opacity, 5, 100, 1, setOpacity)}
        </>
      );
    case 'text': {
      const e = selectedEdit?.kind === 'text' ? selectedEdit : null;
      return (
        <>
          {e && editingText === e.id && (
            <div className="photo-editor__text-box">
              <textarea
                aria-label={texts.text.field}
                placeholder={texts.text.placeholder}
                autoFocus
                value={e.text ?? ''}
                onChange={(ev) => setEditField(e.id, { text: ev.target.value }, true)}
                onBlur={settle}
              />
              <button type="button" aria-label={texts.text.hideKeyboard} onClick={hideKeyboard}>
                ✓
              </button>
            </div>
          )}
          {e && choice(TEXT_STYLES, texts.textStyles, e.textStyle ?? 'plain', (v) => setEditField(e.id, { textStyle: v }))}
          {choice(
            TEXT_FONTS.map((f) => f.id),
            texts.fonts,
            e?.font ?? font,
            (v) => {
              setFont(v);
              if (e) setEditField(e.id, { font: v, fontWeight: undefined, italic: undefined });
            },
          )}
          <label className="photo-editor__number">
            <span>{texts.text.size}</span>
            <input
              type="number"
              aria-label={texts.text.size}
              min={8}
              max={512}
              value={Math.round(e ? shownSize(e.size, pictureWidth) : textSize)}
              onChange={(ev) => {
                const v = clamp(Number(ev.target.value) || 8, 8, 512);
                setTextSize(v);
                if (e) setEditField(e.id, { size: storedSize(v, pictureWidth) }, true);
              }}
              onBlur={settle}
            />
          </label>
          {colorInput(e?.color ?? color, (v) => {
            setColor(v);
            if (e) setEditField(e.id, { color: v }, true);
          })}
          <div className="photo-editor__choices">
            <button type="button" onClick={addText}>
              {e ? texts.text.addMore : texts.text.add}
            </button>
            {e && (
              <button type="button" onClick={() => (setEditingText(null), change(removeEdit(state, e.id)), setSelected(null))}>
                {texts.text.delete}
              </button>
            )}
          </div>
        </>
      );
    }
    case 'arrow':
      return (
        <>
          <div className="photo-editor__choices">
            <button type="button" aria-pressed={element === 'arrow'} onClick={() => setElement('arrow')}>
              {texts.arrow}
            </button>
            {SHAPES.map((id) => (
              <button key={id} type="button" aria-pressed={element === id} onClick={() => setElement(id)}>
                {texts.shapes[id]}
              </button>
            ))}
            <FilePickerButton className="photo-editor__upload" accept={UPLOAD_TYPES.join(',')} onFiles={(files) => uploadPicture(files[0])}>
              {texts.uploadImage}
            </FilePickerButton>
          </div>
          {element === 'arrow' && choice(ARROWS, texts.arrows, arrowStyle, setArrowStyle)}
          {element !== 'arrow' && element !== 'line' && (
            <label className="photo-editor__check">
              <input type="checkbox" checked={filled} onChange={(e) => setFilled(e.target.checked)} />
              {texts.fill}
            </label>
          )}
          {colorInput(color, setColor)}
          {slider(texts.size, size, 1, 128, 1, setSize)}
          <div className="photo-editor__picker">
            <ExpressionPicker allowPacks onSelect={(v) => void placeSticker(v)} canBackspace={false} />
          </div>
        </>
      );
    case 'hide':
      return (
        <>
          {choice(HIDES, texts.hides, hideStyle, setHideStyle)}
          {hideStyle === 'solid' && colorInput(color, setColor)}
          {slider(texts.size, size, 1, 128, 1, setSize)}
        </>
      );
    case 'filter':
      return (
        <>
          <div className="photo-editor__filters">
            {PHOTO_FILTERS.map((f) => (
              <button key={f.id} type="button" aria-pressed={state.filter === f.id} onClick={() => change({ ...state, filter: f.id })}>
                {loaded && <img src={loaded.thumb} alt="" style={{ filter: f.css === 'none' ? undefined : f.css }} />}
                <span>{texts.filters[f.id]}</span>
              </button>
            ))}
          </div>
          {slider(texts.strength, state.filterIntensity, 0, 100, 1, (v) => gather({ ...historyRef.current.present, filterIntensity: v }))}
          <div className="photo-editor__scope">
            <span>{texts.applyTo}</span>
            {choice(
              ['photo', 'all'] as const,
              { photo: texts.scopePhoto, all: texts.scopeAll },
              state.filterScope,
              (v) => change({ ...state, filterScope: v }),
            )}
          </div>
        </>
      );
    case 'adjust':
      return (
        <>
          {choice(
            ADJUST_ORDER,
            texts.adjustments,
            adjustment,
            setAdjustment,
          )}
          {adjustment === 'curve'
            ? curvePanel({ texts, state, channel, setChannel, curvePoint, setCurvePoint, change, gather, settle, historyRef, choice })
            : slider(texts.adjustments[adjustment], state.adjustments[adjustment], adjustment === 'fade' || adjustment === 'vignette' ? 0 : -100, 100, 1, (v) =>
                gather({ ...historyRef.current.present, adjustments: { ...historyRef.current.present.adjustments, [adjustment]: v } }),
              )}
          <button
            type="button"
            onClick={() =>
              adjustment === 'curve'
                ? change({ ...state, curves: { ...state.curves, [channel]: undefined } })
                : change({ ...state, adjustments: { ...state.adjustments, [adjustment]: 0 } })
            }
          >
            {texts.reset}
          </button>
        </>
      );
    case 'hand':
      return <p className="photo-editor__help">{texts.hints.hand}</p>;
    case 'select':
      return null;
  }
}
