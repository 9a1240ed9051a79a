// The photo editor: crop, turn, draw, write, place elements, hide parts, filter and adjust a
// photo before it is attached. Everything stays an editable description over the untouched
// source (at most 4096 px), with undo and redo; "Done" renders it once into a PNG file.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { formatBytes, formatNumber, formatTranslation, useTranslation } from '../../shell/i18n';
import {
  addEdit,
  apply,
  commit,
  initialPhotoEditState,
  newEdit,
  preview,
  redo,
  removeEdit,
  startHistory,
  storedSize,
  MAX_EDITS,
  undo,
  updateEdit,
  type AdjustmentId,
  type ArrowStyle,
  type Brush,
  type CropRect,
  type CurveChannel,
  type FontId,
  type HideStyle,
  type History,
  type PhotoEdit,
  type PhotoEditState,
  type Point,
  type ShapeKind,
} from './photoEditState';
import { clamp, dragCrop, snapArrowEnd, toPictureAxes, type CropHandle } from './photoMath';
import { savePng } from './canvasPng';
import { elementPanel, toolPanel, type ToolPanelContext } from './toolPanels';
import { panelControls } from './panelControls';
import { editBounds, lastRenderGeometry, outputToSource, renderPhotoEdit, sourceToOutput, type PhotoPartCache, type RenderGeometry } from './renderPhotoEdit';
import { EDITOR_GESTURE_EVENT, MOVE_SLOP, STAGE_LONGEST, TAP_MS, TOOLS, hintOf, UPLOAD_LIMIT, UPLOAD_TYPES, VIEW_MAX, VIEW_MIN, type PhotoTool } from './photoEditorOptions';
import { type Loaded, loadEditorSource, editedFileName, stickerPicture } from './photoSource';
import './photoEditor.css';

export interface PhotoEditorProps {
  file: File;
  onSave(file: File): void;
  onClose(): void;
}

interface View {
  x: number;
  y: number;
  scale: number;
}

type Drag =
  | { type: 'stroke'; edit: PhotoEdit }
  | { type: 'box'; edit: PhotoEdit; start: Point }
  | { type: 'move'; id: string; start: Point; points: Point[] }
  | { type: 'handle'; id: string; handle: 'e' | 'w' | 'n' | 's' | 'corner' | 'rotate'; start: Point; edit: PhotoEdit; center: Point }
  | { type: 'crop'; handle: CropHandle; startX: number; startY: number; frame: CropRect }
  | null;

export function PhotoEditor({ file, onSave, onClose }: PhotoEditorProps) {
  const { t, language } = useTranslation();
  const texts = t.photoEditor;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [history, setHistory] = useState<History>(() => startHistory(initialPhotoEditState()));
  const historyRef = useRef(history);
  historyRef.current = history;
  const state = history.present;
  const [tool, setToolState] = useState<PhotoTool>('draw');
  const [color, setColor] = useState('#ff5252');
  const [size, setSize] = useState(8);
  const [brush, setBrush] = useState<Brush>('pen');
  const [opacity, setOpacity] = useState(100);
  const [element, setElement] = useState<'arrow' | ShapeKind | 'sticker'>('arrow');
  const [filled, setFilled] = useState(false);
  const [arrowStyle, setArrowStyle] = useState<ArrowStyle>('straight');
  const [hideStyle, setHideStyle] = useState<HideStyle>('pixelate');
  const [font, setFont] = useState<FontId>('classic');
  const [textSize, setTextSize] = useState(32);
  const [adjustment, setAdjustment] = useState<AdjustmentId | 'curve'>('exposure');
  const [channel, setChannel] = useState<CurveChannel>('rgb');
  const [selected, setSelected] = useState<string | null>(null);
  const [editingText, setEditingText] = useState<string | null>(null);
  const [cropFrame, setCropFrame] = useState<CropRect | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [view, setView] = useState<View>({ x: 0, y: 0, scale: 1 });
  const [draft, setDraft] = useState<PhotoEdit | null>(null);
  const [elementPanelOpen, setElementPanelOpen] = useState(true);
  const [curvePoint, setCurvePoint] = useState<number | null>(null);
  const images = useRef(new Map<string, CanvasImageSource>());
  const [, setImagesRevision] = useState(0);
  const stage = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const partCache = useRef<PhotoPartCache>({ key: '', canvas: null });
  const geometry = useRef<RenderGeometry | null>(null);
  const drag = useRef<Drag>(null);
  const pointers = useRef(new Map<number, { x: number; y: number; startX: number; startY: number }>());
  const gesture = useRef<{ startedAt: number; most: number; moved: boolean; view: boolean; startView: View; startDistance: number; startMid: Point } | null>(null);
  const frame = useRef<number | null>(null);

  const pictureWidth = loaded?.source.width ?? 1024;
  const pictureHeight = loaded?.source.height ?? 1024;

  // Loading the source once.
  useEffect(() => {
    let live = true;
    loadEditorSource(file).then(
      (l) => live && setLoaded(l),
      () => live && setLoadFailed(true),
    );
    return () => {
      live = false;
    };
  }, [file]);

  // Object addresses of placed pictures go with the editor.
  useEffect(
    () => () => {
      for (const address of images.current.keys()) if (address.startsWith('blob:')) URL.revokeObjectURL(address);
    },
    [],
  );

  const change = useCallback((next: PhotoEditState) => setHistory((h) => apply(h, next)), []);
  const gather = useCallback((next: PhotoEditState) => setHistory((h) => preview(h, next)), []);
  const settle = useCallback(() => setHistory((h) => commit(h)), []);
  const doUndo = useCallback(() => setHistory((h) => undo(h)), []);
  const doRedo = useCallback(() => setHistory((h) => redo(h)), []);

  const setTool = (t: PhotoTool) => {
    if (editingText) finishText();
    setToolState(t);
    if (t === 'crop') {
      setView({ x: 0, y: 0, scale: 1 });
      setCropFrame(state.crop);
    } else setCropFrame(null);
    if (t !== 'select' && t !== 'text' && t !== 'arrow') setSelected(null);
  };

  /** A new element, unless 150 are there already. */
  const addElement = (edit: PhotoEdit, select = false): boolean => {
    const result = addEdit(historyRef.current.present, edit);
    if ('refused' in result) {
      setMessage(formatTranslation(texts.tooManyEdits, { count: formatNumber(MAX_EDITS, language) }));
      return false;
    }
    setMessage(null);
    change(result.state);
    if (select) setSelected(edit.id);
    return true;
  };

  // ---- Stage drawing (at most once per animation frame)

  const shown = useMemo<PhotoEditState>(() => {
    let s = state;
    if (draft) s = { ...s, edits: [...s.edits.filter((e) => e.id !== draft.id), draft] };
    // The crop tool shows the whole picture, untilted, with the frame over it.
    if (tool === 'crop') s = { ...s, crop: { x: 0, y: 0, width: 1, height: 1 }, transform: { ...s.transform, tilt: 0 } };
    return s;
  }, [state, draft, tool]);

  useEffect(() => {
    if (!loaded || !canvas.current) return;
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (!canvas.current) return;
      renderPhotoEdit(canvas.current, loaded.source, shown, { images: images.current, cache: partCache.current, longest: STAGE_LONGEST });
      geometry.current = lastRenderGeometry();
      setImagesRevision((n) => n + 1);
    });
    return () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, [loaded, shown]);

  // ---- Pointer positions

  const outputPoint = (clientX: number, clientY: number): Point | null => {
    const c = canvas.current;
    if (!c) return null;
    const r = c.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return null;
    return { x: ((clientX - r.left) * c.width) / r.width, y: ((clientY - r.top) * c.height) / r.height };
  };
  const sourcePoint = (clientX: number, clientY: number): Point | null => {
    const o = outputPoint(clientX, clientY);
    const g = geometry.current;
    return o && g ? outputToSource(g, o) : null;
  };
  /** Screen pixels per output pixel. */
  const screenScale = () => {
    const c = canvas.current;
    if (!c || c.width === 0) return 1;
    return c.getBoundingClientRect().width / c.width;
  };

  const hitElement = (p: Point): PhotoEdit | null => {
    const ctx = canvas.current?.getContext('2d') ?? undefined;
    for (let i = state.edits.length - 1; i >= 0; i--) {
      const e = state.edits[i]!;
      const box = editBounds(e, ctx);
      const cx = box.x + box.width / 2;
      const cy = box.y + box.height / 2;
      const a = (-e.rotation * Math.PI) / 180;
      const dx = p.x - cx;
      const dy = p.y - cy;
      const lx = (dx * Math.cos(a) - dy * Math.sin(a)) / (e.scaleX || 1);
      const ly = (dx * Math.sin(a) + dy * Math.cos(a)) / (e.scaleY || 1);
      const pad = Math.max(6, e.size / 2);
      if (Math.abs(lx) <= box.width / 2 + pad && Math.abs(ly) <= box.height / 2 + pad) return e;
    }
    return null;
  };

  // ---- View gestures

  const applyView = (next: View) => {
    const el = stage.current;
    const w = el?.clientWidth ?? 0;
    const h = el?.clientHeight ?? 0;
    const scale = clamp(next.scale, VIEW_MIN, VIEW_MAX);
    if (scale === 1) return setView({ x: 0, y: 0, scale: 1 });
    const limX = (w * scale) / 2;
    const limY = (h * scale) / 2;
    setView({ x: clamp(next.x, -limX, limX), y: clamp(next.y, -limY, limY), scale });
  };

  const abandonDrag = () => {
    const d = drag.current;
    if (d?.type === 'crop') setCropFrame(d.frame);
    drag.current = null;
    setDraft(null);
  };

  const startViewGesture = () => {
    abandonDrag();
    stage.current?.dispatchEvent(new Event(EDITOR_GESTURE_EVENT, { bubbles: true }));
    const pts = [...pointers.current.values()];
    const g = gesture.current!;
    g.view = true;
    g.startView = view;
    g.startDistance = pts.length >= 2 ? Math.max(1, Math.hypot(pts[0]!.x - pts[1]!.x, pts[0]!.y - pts[1]!.y)) : 1;
    g.startMid = midpoint(pts);
  };

  const midpoint = (pts: { x: number; y: number }[]): Point => ({ x: pts.reduce((a, p) => a + p.x, 0) / pts.length, y: pts.reduce((a, p) => a + p.y, 0) / pts.length });

  const moveView = () => {
    const g = gesture.current;
    const el = stage.current;
    if (!g || !el) return;
    const pts = [...pointers.current.values()];
    if (pts.length === 0) return;
    const scale = pts.length >= 2 ? clamp((g.startView.scale * Math.max(1, Math.hypot(pts[0]!.x - pts[1]!.x, pts[0]!.y - pts[1]!.y))) / g.startDistance, VIEW_MIN, VIEW_MAX) : g.startView.scale;
    const mid = midpoint(pts);
    const r = el.getBoundingClientRect();
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    // The stage point under the starting midpoint stays under the moving midpoint.
    const k = scale / g.startView.scale;
    const x = mid.x - cx - (g.startMid.x - cx - g.startView.x) * k;
    const y = mid.y - cy - (g.startMid.y - cy - g.startView.y) * k;
    applyView({ x, y, scale });
  };

  const toggleZoom = () => applyView(view.scale > 1 ? { x: 0, y: 0, scale: 1 } : { x: 0, y: 0, scale: 2 });

  // ---- Stage pointers

  const onPointerDown = (e: React.PointerEvent) => {
    if (!loaded) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY, startX: e.clientX, startY: e.clientY });
    const count = pointers.current.size;
    if (count === 1) gesture.current = { startedAt: performance.now(), most: 1, moved: false, view: false, startView: view, startDistance: 1, startMid: { x: e.clientX, y: e.clientY } };
    const g = gesture.current!;
    g.most = Math.max(g.most, count);
    if (count >= 2 || tool === 'hand') {
      startViewGesture();
      return;
    }
    startToolDrag(e);
  };

  const onPointerMove = (e: React.PointerEvent) => {
    const p = pointers.current.get(e.pointerId);
    if (!p) return;
    p.x = e.clientX;
    p.y = e.clientY;
    const g = gesture.current;
    if (g && Math.hypot(p.x - p.startX, p.y - p.startY) > MOVE_SLOP) g.moved = true;
    if (g?.view) {
      moveView();
      return;
    }
    moveToolDrag(e);
  };

  const onPointerUp = (e: React.PointerEvent, cancelled: boolean) => {
    if (!pointers.current.has(e.pointerId)) return;
    pointers.current.delete(e.pointerId);
    const g = gesture.current;
    if (g && !g.view) endToolDrag(e, cancelled);
    if (pointers.current.size === 0 && g) {
      gesture.current = null;
      if (!cancelled && !g.moved && performance.now() - g.startedAt < TAP_MS) {
        if (g.most === 2) doUndo();
        else if (g.most === 3) doRedo();
      }
    } else if (g?.view && pointers.current.size > 0) startViewGesture();
  };

  const onWheel = (e: React.WheelEvent) => {
    if (!e.ctrlKey && tool !== 'hand') return;
    applyView({ ...view, scale: view.scale * Math.exp(-e.deltaY * 0.002) });
  };

  const startToolDrag = (e: React.PointerEvent) => {
    const p = sourcePoint(e.clientX, e.clientY);
    if (!p) return;
    const shownSizeOf = (v: number) => storedSize(v, pictureWidth);
    if (tool === 'draw') {
      drag.current = { type: 'stroke', edit: newEdit('draw', [p], { brush, size: shownSizeOf(size), color, opacity: opacity / 100 }) };
      setDraft(drag.current.edit);
    } else if (tool === 'arrow' && element !== 'sticker') {
      const fields: Partial<PhotoEdit> =
        element === 'arrow' ? { arrow: arrowStyle } : { shape: element, filled: element === 'line' ? false : filled };
      const edit = newEdit(element === 'arrow' ? 'arrow' : 'shape', [p, p], { ...fields, size: shownSizeOf(size), color, opacity: opacity / 100 });
      const hit = hitElement(p);
      if (hit && hit.id === selected) startMove(hit, p);
      else drag.current = { type: 'box', edit, start: p };
    } else if (tool === 'hide') {
      drag.current = { type: 'box', edit: newEdit('hide', [p, p], { hide: hideStyle, size: shownSizeOf(size), color, opacity: 1 }), start: p };
    } else if (tool === 'select' || tool === 'text' || tool === 'arrow') {
      const hit = hitElement(p);
      if (hit) {
        setSelected(hit.id);
        startMove(hit, p);
      } else setSelected(null);
    }
  };

  const startMove = (edit: PhotoEdit, p: Point) => {
    drag.current = { type: 'move', id: edit.id, start: p, points: edit.points };
  };

  const moveToolDrag = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    if (d.type === 'crop') {
      const s = screenScale();
      const flip = state.transform;
      const delta = toPictureAxes((e.clientX - d.startX) / s, (e.clientY - d.startY) / s, flip.rotation, flip.flipX, flip.flipY);
      setCropFrame(dragCrop(d.frame, d.handle, delta.x / pictureWidth, delta.y / pictureHeight));
      return;
    }
    const p = sourcePoint(e.clientX, e.clientY);
    if (!p) return;
    if (d.type === 'stroke') {
      d.edit = { ...d.edit, points: [...d.edit.points, p] };
      setDraft(d.edit);
    } else if (d.type === 'box') {
      const end = d.edit.kind === 'arrow' ? snapArrowEnd(d.start, p) : p;
      d.edit = { ...d.edit, points: [d.start, end] };
      setDraft(d.edit);
    } else if (d.type === 'move') {
      const dx = p.x - d.start.x;
      const dy = p.y - d.start.y;
      gather(updateEdit(historyRef.current.present, d.id, { points: d.points.map((q) => ({ x: q.x + dx, y: q.y + dy })) }));
    } else if (d.type === 'handle') {
      const a = (-d.edit.rotation * Math.PI) / 180;
      const local = (q: Point) => {
        const x = q.x - d.center.x;
        const y = q.y - d.center.y;
        return { x: x * Math.cos(a) - y * Math.sin(a), y: x * Math.sin(a) + y * Math.cos(a) };
      };
      const box = editBounds(d.edit, canvas.current?.getContext('2d') ?? undefined);
      const now = local(p);
      const was = local(d.start);
      let patch: Partial<PhotoEdit> = {};
      if (d.handle === 'e' || d.handle === 'w') patch = { scaleX: Math.sign(d.edit.scaleX || 1) * clamp(Math.abs(now.x) / Math.max(1, box.width / 2), 0.1, 4) };
      else if (d.handle === 'n' || d.handle === 's') patch = { scaleY: Math.sign(d.edit.scaleY || 1) * clamp(Math.abs(now.y) / Math.max(1, box.height / 2), 0.1, 4) };
      else if (d.handle === 'corner') {
        const k = Math.hypot(now.x, now.y) / Math.max(1, Math.hypot(was.x, was.y));
        patch = { scaleX: clamp(d.edit.scaleX * k, -4, 4), scaleY: clamp(d.edit.scaleY * k, -4, 4) };
      } else {
        const turn = (Math.atan2(p.y - d.center.y, p.x - d.center.x) - Math.atan2(d.start.y - d.center.y, d.start.x - d.center.x)) * (180 / Math.PI);
        patch = { rotation: ((((d.edit.rotation + turn + 180) % 360) + 360) % 360) - 180 };
      }
      gather(updateEdit(historyRef.current.present, d.id, patch));
    }
  };

  const endToolDrag = (_e: React.PointerEvent, cancelled: boolean) => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (cancelled) {
      if (d.type === 'crop') setCropFrame(d.frame);
      setDraft(null);
      settle();
      return;
    }
    if (d.type === 'stroke' || d.type === 'box') {
      setDraft(null);
      const [a, b] = [d.edit.points[0]!, d.edit.points[d.edit.points.length - 1]!];
      if (d.type === 'box' && Math.hypot(b.x - a.x, b.y - a.y) < 2) return;
      addElement(d.edit);
    } else settle();
  };

  // ---- Crop and element handles (overlay)

  const startCropDrag = (handle: CropHandle) => (e: React.PointerEvent) => {
    e.stopPropagation();
    if (!cropFrame) return;
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY, startX: e.clientX, startY: e.clientY });
    gesture.current = { startedAt: performance.now(), most: 1, moved: false, view: false, startView: view, startDistance: 1, startMid: { x: e.clientX, y: e.clientY } };
    drag.current = { type: 'crop', handle, startX: e.clientX, startY: e.clientY, frame: cropFrame };
  };

  const startHandleDrag = (edit: PhotoEdit, handle: 'e' | 'w' | 'n' | 's' | 'corner' | 'rotate') => (e: React.PointerEvent) => {
    e.stopPropagation();
    const p = sourcePoint(e.clientX, e.clientY);
    if (!p) return;
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY, startX: e.clientX, startY: e.clientY });
    gesture.current = { startedAt: performance.now(), most: 1, moved: false, view: false, startView: view, startDistance: 1, startMid: { x: e.clientX, y: e.clientY } };
    const box = editBounds(edit, canvas.current?.getContext('2d') ?? undefined);
    drag.current = { type: 'handle', id: edit.id, handle, start: p, edit, center: { x: box.x + box.width / 2, y: box.y + box.height / 2 } };
  };

  const selectedEdit = selected ? (state.edits.find((e) => e.id === selected) ?? null) : null;

  // ---- Text

  const addText = () => {
    const edit = newEdit('text', [{ x: pictureWidth * (state.crop.x + state.crop.width / 2), y: pictureHeight * (state.crop.y + state.crop.height / 2) }], {
      text: '',
      font,
      size: storedSize(textSize, pictureWidth),
      color,
      textStyle: 'plain',
    });
    if (addElement(edit, true)) setEditingText(edit.id);
  };
  const finishText = () => {
    const id = editingText;
    setEditingText(null);
    const edit = historyRef.current.present.edits.find((e) => e.id === id);
    // A text left empty goes away.
    if (edit && !(edit.text ?? '').trim()) {
      setHistory((h) => apply(h, removeEdit(h.present, edit.id)));
      setSelected(null);
    } else settle();
  };
  const hideKeyboard = () => {
    finishText();
    (window as Window & { TuvimoBridge?: { hideKeyboard?: () => void } }).TuvimoBridge?.hideKeyboard?.();
  };

  // ---- Pictures

  const placeSticker = async (value: string) => {
    try {
      const { address, picture } = await stickerPicture(value);
      images.current.set(address, picture);
      const w = picture.width || 256;
      const h = picture.height || 256;
      const side = Math.min(pictureWidth, pictureHeight) * 0.3;
      const k = side / Math.max(w, h);
      const cx = pictureWidth * (state.crop.x + state.crop.width / 2);
      const cy = pictureHeight * (state.crop.y + state.crop.height / 2);
      const edit = newEdit('sticker', [{ x: cx - (w * k) / 2, y: cy - (h * k) / 2 }, { x: cx + (w * k) / 2, y: cy + (h * k) / 2 }], { image: address });
      if (!addElement(edit, true)) return;
      setToolState('select');
    } catch {
      setMessage(texts.addImageFailed);
    }
  };
  const uploadPicture = (f: File | undefined) => {
    if (!f) return;
    if (!UPLOAD_TYPES.includes(f.type)) return setMessage(texts.addImageFailed);
    if (f.size > UPLOAD_LIMIT) return setMessage(formatTranslation(texts.imageTooLarge, { size: formatBytes(UPLOAD_LIMIT, language) }));
    const address = URL.createObjectURL(f);
    void placeSticker(address).finally(() => URL.revokeObjectURL(address));
  };

  // ---- Saving

  const save = async () => {
    if (!loaded || saving) return;
    if (editingText) finishText();
    setSaving(true);
    setMessage(null);
    try {
      const final = { ...historyRef.current.present, ...(cropFrame && tool === 'crop' ? { crop: cropFrame } : {}) };
      const blob = await savePng(() => renderPhotoEdit(document.createElement('canvas'), loaded.source, final, { images: images.current }));
      onSave(new File([blob], editedFileName(file.name), { type: 'image/png' }));
    } catch {
      setMessage(texts.saveFailed);
    } finally {
      setSaving(false);
    }
  };

  // Keys: Escape closes a text box, else the editor; Ctrl+Z and Ctrl+Shift+Z / Ctrl+Y step the history.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const typing = (e.target as HTMLElement | null)?.closest?.('input, textarea');
      if (e.key === 'Escape' && !typing) {
        e.preventDefault();
        onClose();
      } else if ((e.ctrlKey || e.metaKey) && !typing && e.key.toLowerCase() === 'z') {
        e.preventDefault();
        if (e.shiftKey) doRedo();
        else doUndo();
      } else if ((e.ctrlKey || e.metaKey) && !typing && e.key.toLowerCase() === 'y') {
        e.preventDefault();
        doRedo();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose, doUndo, doRedo]);

  // ---- Overlay geometry

  const overlay = (): ReactNode => {
    const g = geometry.current;
    const c = canvas.current;
    if (!g || !c || !loaded) return null;
    const s = screenScale();
    const toScreen = (p: Point) => {
      const o = sourceToOutput(g, p);
      return { x: o.x * s, y: o.y * s };
    };
    if (tool === 'crop' && cropFrame) {
      const a = toScreen({ x: cropFrame.x * pictureWidth, y: cropFrame.y * pictureHeight });
      const b = toScreen({ x: (cropFrame.x + cropFrame.width) * pictureWidth, y: (cropFrame.y + cropFrame.height) * pictureHeight });
      const left = Math.min(a.x, b.x);
      const top = Math.min(a.y, b.y);
      const style = { left, top, width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
      // Handles name the picture's own sides; on screen they sit where the turn puts them.
      return (
        <div className="photo-editor__crop" style={style} onPointerDown={startCropDrag('move')} data-testid="crop-frame">
          <div className="photo-editor__crop-grid" />
          {(['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'] as CropHandle[]).map((h) => {
            const px = h.includes('w') ? cropFrame.x : h.includes('e') ? cropFrame.x + cropFrame.width : cropFrame.x + cropFrame.width / 2;
            const py = h.includes('n') ? cropFrame.y : h.includes('s') ? cropFrame.y + cropFrame.height : cropFrame.y + cropFrame.height / 2;
            const at = toScreen({ x: px * pictureWidth, y: py * pictureHeight });
            return <span key={h} className="photo-editor__handle" data-handle={h} style={{ left: at.x - left, top: at.y - top }} onPointerDown={startCropDrag(h)} />;
          })}
        </div>
      );
    }
    if (selectedEdit && (tool === 'select' || tool === 'text' || tool === 'arrow')) {
      const box = editBounds(selectedEdit, c.getContext('2d') ?? undefined);
      const center = toScreen({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
      const zoom = Math.abs(g.zoomX) * s * (g.flatWidth / g.crop.width);
      const width = box.width * Math.abs(selectedEdit.scaleX) * zoom;
      const height = box.height * Math.abs(selectedEdit.scaleY) * zoom;
      const turn = selectedEdit.rotation + (g.angle * 180) / Math.PI;
      const handles: ['e' | 'w' | 'n' | 's' | 'corner' | 'rotate', number, number][] =
        selectedEdit.kind === 'hide' ? [] : [
          ['e', 1, 0.5],
          ['w', 0, 0.5],
          ['n', 0.5, 0],
          ['s', 0.5, 1],
          ['corner', 1, 1],
          ['rotate', 0.5, -0.25],
        ];
      return (
        <div
          className="photo-editor__selection"
          style={{ left: center.x - width / 2, top: center.y - height / 2, width, height, transform: `rotate(${turn}deg)` }}
        >
          {handles.map(([h, fx, fy]) => (
            <span key={h} className={`photo-editor__handle is-${h}`} data-handle={h} style={{ left: fx * width, top: fy === -0.25 ? -24 : fy * height }} onPointerDown={startHandleDrag(selectedEdit, h)} />
          ))}
        </div>
      );
    }
    return null;
  };

  // ---- Panels

  const { slider, choice, colorInput } = panelControls(texts, settle);

  const setEditField = (id: string, patch: Partial<PhotoEdit>, gathered = false) =>
    (gathered ? gather : change)(updateEdit(historyRef.current.present, id, patch));

  const panelContext: ToolPanelContext = {
    texts, tool, state, historyRef, loaded, pictureWidth, pictureHeight, change, gather, settle, slider, choice, colorInput, selectedEdit, setSelected, setEditField, addElement, elementPanelOpen, setElementPanelOpen, cropFrame, setCropFrame, color, setColor, size, setSize, brush, setBrush, opacity, setOpacity, element, setElement, filled, setFilled, arrowStyle, setArrowStyle, hideStyle, setHideStyle, font, setFont, textSize, setTextSize, editingText, setEditingText, adjustment, setAdjustment, channel, setChannel, curvePoint, setCurvePoint, addText, hideKeyboard, placeSticker, uploadPicture,
  };

  const title = texts.title;

  return createPortal(
    <div className="photo-editor" role="dialog" aria-modal="true" aria-label={title}>
      <header className="photo-editor__header">
        <button type="button" className="photo-editor__close" aria-label={texts.close} onClick={onClose}>
          ✕
        </button>
        <h2>{title}</h2>
        <button type="button" aria-label={texts.undo} title={texts.undo} disabled={history.past.length === 0 && !history.pending} onClick={doUndo}>
          ↶
        </button>
        <button type="button" aria-label={texts.redo} title={texts.redo} disabled={history.future.length === 0} onClick={doRedo}>
          ↷
        </button>
        <button type="button" className="photo-editor__done" disabled={!loaded || saving} onClick={() => void save()}>
          {saving ? texts.saving : texts.done}
        </button>
      </header>
      {loadFailed ? (
        <p className="photo-editor__message" role="alert">
          {texts.openFailed}
        </p>
      ) : (
        <>
          <div
            ref={stage}
            className={`photo-editor__stage is-${tool}`}
            aria-label={texts.stage}
            data-elements={state.edits.length}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={(e) => onPointerUp(e, false)}
            onPointerCancel={(e) => onPointerUp(e, true)}
            onWheel={onWheel}
            onDoubleClick={() => tool === 'hand' && toggleZoom()}
          >
            <div className="photo-editor__view" style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.scale})` }}>
              <div className="photo-editor__picture">
                <canvas ref={canvas} className="photo-editor__canvas" />
                {overlay()}
              </div>
            </div>
          </div>
          <div className="photo-editor__view-controls">
            <button type="button" onClick={toggleZoom}>
              {Math.round(view.scale * 100)}%
            </button>
            <button type="button" onClick={() => applyView({ x: 0, y: 0, scale: 1 })}>
              {texts.fit}
            </button>
          </div>
        </>
      )}
      {message && (
        <p className="photo-editor__message" role="alert">
          {message}
        </p>
      )}
      <nav className="photo-editor__tools" role="toolbar" aria-label={texts.toolbar}>
        {TOOLS.map((id) => (
          <button key={id} type="button" data-tool={id} aria-pressed={tool === id} onClick={() => setTool(id)}>
            {texts.tools[id]}
          </button>
        ))}
      </nav>
      <p className="photo-editor__hint">{texts.hints[hintOf(tool)]}</p>
      <div className="photo-editor__panel">
        {elementPanel(panelContext)}
        {toolPanel(panelContext)}
      </div>
    </div>,
    document.body,
  );
}
