// The tone-curve panel: the channel, the curve drawn and edited with the pointer, the chosen
// point's values and the presets.
import type { ReactNode, RefObject } from 'react';
import type { CurveChannel, History, PhotoEditState, Point } from './photoEditState';
import { CHANNELS } from './photoEditorOptions';
import type { PhotoEditorTexts, panelControls } from './panelControls';
import { CURVE_PRESETS, IDENTITY_CURVE, addCurvePoint, clamp, curveFunction, moveCurvePoint, removeCurvePoint } from './photoMath';

/** What the curve panel reads and changes of the editor. */
export interface CurvePanelContext {
  texts: PhotoEditorTexts;
  state: PhotoEditState;
  channel: CurveChannel;
  setChannel(channel: CurveChannel): void;
  curvePoint: number | null;
  setCurvePoint(index: number | null): void;
  change(next: PhotoEditState): void;
  gather(next: PhotoEditState): void;
  settle(): void;
  historyRef: RefObject<History>;
  choice: ReturnType<typeof panelControls>['choice'];
}

export function curvePanel(context: CurvePanelContext): ReactNode {
  const { texts, state, channel, setChannel, curvePoint, setCurvePoint, change, gather, settle, historyRef, choice } = context;
  const points = state.curves[channel] ?? IDENTITY_CURVE;
  const f = curveFunction(points);
  const path = Array.from({ length: 65 }, (_, i) => `${i === 0 ? 'M' : 'L'}${(i / 64) * 100},${100 - f(i / 64) * 100}`).join(' ');
  const setPoints = (next: Point[], gathered = false) => (gathered ? gather : change)({ ...historyRef.current.present, curves: { ...historyRef.current.present.curves, [channel]: next } });
  const at = (e: React.PointerEvent<SVGSVGElement>): Point => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: clamp((e.clientX - r.left) / r.width, 0, 1), y: clamp(1 - (e.clientY - r.top) / r.height, 0, 1) };
  };
  const chosen = curvePoint !== null ? points[curvePoint] : undefined;
  return (
    <div className="photo-editor__curve">
      {choice(CHANNELS, texts.channels, channel, (c) => (setChannel(c), setCurvePoint(null)))}
      <svg
        viewBox="0 0 100 100"
        role="img"
        aria-label={texts.curve.label}
        onPointerDown={(e) => {
          const p = at(e);
          const near = points.findIndex((q) => Math.abs(q.x - p.x) < 0.04 && Math.abs(q.y - p.y) < 0.08);
          if (near >= 0) setCurvePoint(near);
          else {
            const next = addCurvePoint(points, p);
            if (!next) return;
            setPoints(next);
            setCurvePoint(next.findIndex((q) => q.x === p.x));
          }
          e.currentTarget.setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          if (curvePoint === null || e.buttons === 0) return;
          setPoints(moveCurvePoint(historyRef.current.present.curves[channel] ?? IDENTITY_CURVE, curvePoint, at(e)), true);
        }}
        onPointerUp={settle}
      >
        <path d="M0,100 L100,0" className="photo-editor__curve-diagonal" />
        <path d={path} className="photo-editor__curve-line" />
        {points.map((p, i) => (
          <circle key={i} cx={p.x * 100} cy={100 - p.y * 100} r={curvePoint === i ? 3 : 2} />
        ))}
      </svg>
      {chosen && curvePoint !== null && (
        <div className="photo-editor__curve-point">
          <label>
            {texts.curve.input}
            <input
              type="number"
              min={0}
              max={255}
              value={Math.round(chosen.x * 255)}
              onChange={(e) => setPoints(moveCurvePoint(points, curvePoint, { x: Number(e.target.value) / 255, y: chosen.y }), true)}
              onBlur={settle}
            />
          </label>
          <label>
            {texts.curve.output}
            <input
              type="number"
              min={0}
              max={255}
              value={Math.round(chosen.y * 255)}
              onChange={(e) => setPoints(moveCurvePoint(points, curvePoint, { x: chosen.x, y: Number(e.target.value) / 255 }), true)}
              onBlur={settle}
            />
          </label>
          {curvePoint > 0 && curvePoint < points.length - 1 && (
            <button type="button" onClick={() => (setPoints(removeCurvePoint(points, curvePoint)), setCurvePoint(null))}>
              {texts.curve.removePoint}
            </button>
          )}
        </div>
      )}
      <div className="photo-editor__choices">
        {CURVE_PRESETS.map((p) => (
          <button key={p.id} type="button" onClick={() => (setPoints(p.points.map((q) => ({ ...q }))), setCurvePoint(null))}>
            {texts.curve[p.id]}
          </button>
        ))}
      </div>
    </div>
  );
}
