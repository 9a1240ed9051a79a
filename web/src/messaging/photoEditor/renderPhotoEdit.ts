// Draws an edit description over its source picture: the crop, the filter and adjustments (under
// or over the elements), every element in order, and the rotation, tilt and flips last.
import { fontOf, type PhotoEdit, type PhotoEditState, type Point } from './photoEditState';
import {
  LONGEST_SIDE,
  adjustmentFilter,
  arrowControl,
  arrowGeometry,
  cropPixels,
  hasLook,
  needsToneTables,
  pointsAlong,
  presetFilter,
  rotatedBounds,
  seededRandom,
  toneTables,
} from './photoMath';

type Ctx = CanvasRenderingContext2D;
export type PictureSource = HTMLCanvasElement | HTMLImageElement | ImageBitmap;

export interface RenderOptions {
  longest?: number;
  /** Loaded sticker pictures by their address. */
  images?: Map<string, CanvasImageSource>;
  makeCanvas?: () => HTMLCanvasElement;
}

const sourceSize = (s: PictureSource) => ({ width: s.width, height: s.height });
const newCanvas = () => document.createElement('canvas');

function context(canvas: HTMLCanvasElement): Ctx {
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  return ctx;
}

function copyOf(canvas: HTMLCanvasElement, make: () => HTMLCanvasElement): HTMLCanvasElement {
  const copy = make();
  copy.width = canvas.width;
  copy.height = canvas.height;
  context(copy).drawImage(canvas, 0, 0);
  return copy;
}

// The tone tables as an SVG filter the canvas applies while it draws: one pass instead of reading
// every pixel back. Each set of tables gets its own filter element (a canvas may keep what a
// filter address resolved to), the last few kept.
const SVG_NS = 'http://www.w3.org/2000/svg';
const toneFilters = new Map<string, string>();
let toneHost: SVGSVGElement | null = null;
let toneCount = 0;

function toneFilterAddress(t: { red: Uint8Array | number[]; green: Uint8Array | number[]; blue: Uint8Array | number[] }): string {
  const values = (table: ArrayLike<number>) => Array.from(table, (v) => String(v / 255)).join(' ');
  const key = [values(t.red), values(t.green), values(t.blue)].join('|');
  const known = toneFilters.get(key);
  if (known) return known;
  if (!toneHost || !toneHost.isConnected) {
    toneHost = document.createElementNS(SVG_NS, 'svg');
    toneHost.setAttribute('aria-hidden', 'true');
    toneHost.setAttribute('width', '0');
    toneHost.setAttribute('height', '0');
    toneHost.style.position = 'absolute';
    toneHost.style.pointerEvents = 'none';
    document.body.appendChild(toneHost);
    toneFilters.clear();
  }
  const id = `tuvimo-photo-tone-${++toneCount}`;
  const filter = document.createElementNS(SVG_NS, 'filter');
  filter.id = id;
  filter.setAttribute('color-interpolation-filters', 'sRGB');
  const transfer = document.createElementNS(SVG_NS, 'feComponentTransfer');
  for (const [channel, table] of [['R', t.red], ['G', t.green], ['B', t.blue]] as const) {
    const f = document.createElementNS(SVG_NS, `feFunc${channel}`);
    f.setAttribute('type', 'table');
    f.setAttribute('tableValues', values(table));
    transfer.appendChild(f);
  }
  filter.appendChild(transfer);
  toneHost.appendChild(filter);
  const address = `url(#${id})`;
  toneFilters.set(key, address);
  while (toneFilters.size > 6) {
    const [oldKey, oldAddress] = toneFilters.entries().next().value as [string, string];
    toneFilters.delete(oldKey);
    toneHost.querySelector(`#${oldAddress.slice(5, -1)}`)?.remove();
  }
  return address;
}

let svgTonesWork: boolean | null = null;
/** Whether this page's canvas applies an SVG filter (checked once on a pixel). */
function canvasTakesSvgTones(): boolean {
  if (svgTonesWork !== null) return svgTonesWork;
  svgTonesWork = false;
  try {
    if (typeof document === 'undefined' || !document.body) return false;
    const probe = document.createElement('canvas');
    probe.width = 1;
    probe.height = 1;
    const ctx = probe.getContext('2d', { willReadFrequently: true });
    if (!ctx) return false;
    const up = Uint8Array.from({ length: 256 }, (_, v) => 255 - v);
    ctx.filter = toneFilterAddress({ red: up, green: up, blue: up });
    ctx.fillStyle = 'rgb(10, 10, 10)';
    ctx.fillRect(0, 0, 1, 1);
    const d = ctx.getImageData(0, 0, 1, 1).data;
    svgTonesWork = ctx.filter.startsWith('url(') && Math.abs(d[0]! - 245) <= 1 && d[3] === 255;
  } catch {
    svgTonesWork = false;
  }
  return svgTonesWork;
}

/**
 * The filter preset, exposure, contrast and saturation, the tone tables and the vignette. `draw`
 * paints the picture that takes the look (by default the canvas's own content).
 */
export function applyLook(canvas: HTMLCanvasElement, state: PhotoEditState, _make: () => HTMLCanvasElement = newCanvas, draw?: (ctx: Ctx) => void): void {
  const ctx = context(canvas);
  const paint = draw ?? ((c: Ctx) => c.drawImage(canvas, 0, 0));
  if (!hasLook(state)) {
    if (draw) draw(ctx);
    return;
  }
  const { width, height } = canvas;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const preset = state.filter !== 'original' && state.filterIntensity > 0 ? presetFilter(state.filter) : null;
  const partial = preset !== null && state.filterIntensity < 100;
  const a = state.adjustments;
  const chain: string[] = [];
  if (preset && !partial) chain.push(preset);
  if (a.exposure !== 0 || a.contrast !== 0 || a.saturation !== 0) chain.push(adjustmentFilter(a));
  let tables = needsToneTables(state) ? toneTables(a, state.curves) : null;
  if (tables && canvasTakesSvgTones()) {
    chain.push(toneFilterAddress(tables));
    tables = null;
  }
  // Drawn over itself (or its picture) with "copy": no second canvas of the picture's size.
  if (partial) {
    if (draw) {
      ctx.globalCompositeOperation = 'copy';
      draw(ctx);
      ctx.globalCompositeOperation = 'source-over';
    }
    ctx.filter = preset;
    ctx.globalAlpha = state.filterIntensity / 100;
    paint(ctx);
    ctx.globalAlpha = 1;
    if (chain.length > 0) {
      ctx.globalCompositeOperation = 'copy';
      ctx.filter = chain.join(' ');
      ctx.drawImage(canvas, 0, 0);
    }
  } else if (chain.length > 0 || draw) {
    ctx.globalCompositeOperation = 'copy';
    ctx.filter = chain.length > 0 ? chain.join(' ') : 'none';
    paint(ctx);
  }
  ctx.filter = 'none';
  ctx.globalCompositeOperation = 'source-over';
  if (tables) {
    const image = ctx.getImageData(0, 0, width, height);
    const d = image.data;
    for (let i = 0; i < d.length; i += 4) {
      d[i] = tables.red[d[i]!]!;
      d[i + 1] = tables.green[d[i + 1]!]!;
      d[i + 2] = tables.blue[d[i + 2]!]!;
    }
    ctx.putImageData(image, 0, 0);
  }
  if (a.vignette > 0) {
    const half = Math.hypot(width, height) / 2;
    const g = ctx.createRadialGradient(width / 2, height / 2, half * 0.3, width / 2, height / 2, half);
    g.addColorStop(0, 'rgba(0,0,0,0)');
    g.addColorStop(1, `rgba(0,0,0,${a.vignette / 140})`);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, width, height);
  }
  ctx.restore();
}

// ---- Elements

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function textLines(ctx: Ctx, edit: PhotoEdit): string[] {
  const lines: string[] = [];
  for (const raw of (edit.text ?? '').split('\n')) {
    if (!edit.textWidth || edit.textWidth <= 0) {
      lines.push(raw);
      continue;
    }
    let line = '';
    for (const ch of raw) {
      if (line && ctx.measureText(line + ch).width > edit.textWidth) {
        lines.push(line);
        line = ch;
      } else line += ch;
    }
    lines.push(line);
  }
  return lines;
}

export const textFont = (edit: PhotoEdit) => {
  const font = fontOf(edit.font);
  const italic = edit.italic ?? font.italic;
  return `${italic ? 'italic ' : ''}${edit.fontWeight ?? font.weight} ${edit.size}px ${font.family}`;
};

// Setting a font and measuring is costly; a redraw measures every text element again.
const measured = new Map<string, { lines: number; width: number }>();
// A font that arrives later measures differently.
if (typeof document !== 'undefined') document.fonts?.addEventListener?.('loadingdone', () => measured.clear());
function measuredText(ctx: Ctx, edit: PhotoEdit): { lines: number; width: number } {
  const font = textFont(edit);
  const key = JSON.stringify([font, edit.text ?? '', edit.textWidth ?? 0]);
  let m = measured.get(key);
  if (!m) {
    ctx.save();
    ctx.font = font;
    const shown = textLines(ctx, edit);
    m = { lines: shown.length, width: Math.max(1, ...shown.map((l) => ctx.measureText(l).width)) };
    ctx.restore();
    if (measured.size >= 500) measured.clear();
    measured.set(key, m);
  }
  return m;
}

/** The box of an element in source pixels, before its own rotation and scale. */
export function editBounds(edit: PhotoEdit, measure?: Ctx): Box {
  if (edit.kind === 'text') {
    const at = edit.points[0] ?? { x: 0, y: 0 };
    let width = edit.size * Math.max(1, (edit.text ?? '').length) * 0.6;
    let lines = Math.max(1, (edit.text ?? '').split('\n').length);
    if (measure) {
      const m = measuredText(measure, edit);
      lines = m.lines;
      width = m.width;
    }
    const height = lines * edit.size * 1.25;
    return { x: at.x - width / 2, y: at.y - height / 2, width, height };
  }
  const xs = edit.points.map((p) => p.x);
  const ys = edit.points.map((p) => p.y);
  const pad = edit.kind === 'draw' || edit.kind === 'arrow' ? edit.size / 2 : 0;
  const x = Math.min(...xs) - pad;
  const y = Math.min(...ys) - pad;
  return { x, y, width: Math.max(...xs) + pad - x, height: Math.max(...ys) + pad - y };
}

function smoothPath(ctx: Ctx, pts: Point[]): void {
  ctx.beginPath();
  const first = pts[0]!;
  ctx.moveTo(first.x, first.y);
  if (pts.length === 1) {
    ctx.lineTo(first.x + 0.01, first.y);
    return;
  }
  for (let i = 1; i < pts.length - 1; i++) {
    const p = pts[i]!;
    const n = pts[i + 1]!;
    ctx.quadraticCurveTo(p.x, p.y, (p.x + n.x) / 2, (p.y + n.y) / 2);
  }
  const last = pts[pts.length - 1]!;
  ctx.lineTo(last.x, last.y);
}

function drawStroke(ctx: Ctx, e: PhotoEdit): void {
  const pts = e.points;
  if (pts.length === 0) return;
  const size = e.size;
  ctx.strokeStyle = e.color;
  ctx.fillStyle = e.color;
  switch (e.brush ?? 'pen') {
    case 'pen':
      ctx.lineWidth = size;
      smoothPath(ctx, pts);
      ctx.stroke();
      return;
    case 'marker':
      ctx.lineCap = 'square';
      ctx.lineJoin = 'bevel';
      ctx.lineWidth = size * 2;
      smoothPath(ctx, pts);
      ctx.stroke();
      return;
    case 'ribbon': {
      const left: Point[] = [];
      const right: Point[] = [];
      pts.forEach((p, i) => {
        const a = pts[Math.max(0, i - 2)]!;
        const b = pts[Math.min(pts.length - 1, i + 2)]!;
        const dx = b.x - a.x;
        const dy = b.y - a.y;
        const len = Math.hypot(dx, dy) || 1;
        const half = size * (0.4 + 0.25 * Math.abs(dy / len));
        const nx = len === 1 && dx === 0 && dy === 0 ? 0 : -dy / len;
        const ny = len === 1 && dx === 0 && dy === 0 ? 1 : dx / len;
        left.push({ x: p.x + nx * half, y: p.y + ny * half });
        right.push({ x: p.x - nx * half, y: p.y - ny * half });
      });
      ctx.beginPath();
      [...left, ...right.reverse()].forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
      ctx.closePath();
      ctx.fill();
      return;
    }
    case 'spray': {
      const random = seededRandom(e.id);
      const radius = Math.max(0.5, size * 0.035);
      ctx.beginPath();
      for (const p of pointsAlong(pts, Math.max(0.8, size * 0.16))) {
        for (let k = 0; k < 9; k++) {
          const angle = random() * Math.PI * 2;
          const r = Math.sqrt(random()) * size;
          const x = p.x + Math.cos(angle) * r;
          const y = p.y + Math.sin(angle) * r;
          ctx.moveTo(x + radius, y);
          ctx.arc(x, y, radius, 0, Math.PI * 2);
        }
      }
      ctx.fill();
      return;
    }
    case 'dots':
      ctx.beginPath();
      for (const p of pointsAlong(pts, size * 1.5)) {
        ctx.moveTo(p.x + size / 2, p.y);
        ctx.arc(p.x, p.y, size / 2, 0, Math.PI * 2);
      }
      ctx.fill();
      return;
    case 'calligraphy':
      ctx.beginPath();
      for (const p of pointsAlong(pts, Math.max(0.8, size * 0.16))) {
        ctx.moveTo(p.x + Math.cos(-Math.PI / 4) * size * 0.1, p.y + Math.sin(-Math.PI / 4) * size * 0.1);
        ctx.ellipse(p.x, p.y, size * 0.1, size * 0.4, -Math.PI / 4, 0, Math.PI * 2);
      }
      ctx.fill();
      return;
  }
}

function arrowHead(ctx: Ctx, tip: Point, from: Point, head: number): void {
  const angle = Math.atan2(tip.y - from.y, tip.x - from.x);
  const spread = 0.5;
  ctx.beginPath();
  ctx.moveTo(tip.x, tip.y);
  ctx.lineTo(tip.x - head * Math.cos(angle - spread), tip.y - head * Math.sin(angle - spread));
  ctx.lineTo(tip.x - head * Math.cos(angle + spread), tip.y - head * Math.sin(angle + spread));
  ctx.closePath();
  ctx.fill();
}

/** A point `by` back from `tip` toward `from`. */
const backFrom = (tip: Point, from: Point, by: number): Point => {
  const len = Math.hypot(tip.x - from.x, tip.y - from.y) || 1;
  return { x: tip.x - ((tip.x - from.x) / len) * by, y: tip.y - ((tip.y - from.y) / len) * by };
};

function drawArrow(ctx: Ctx, e: PhotoEdit): void {
  const a = e.points[0];
  const b = e.points[e.points.length - 1];
  if (!a || !b) return;
  const length = Math.hypot(b.x - a.x, b.y - a.y);
  if (length === 0) return;
  const double = e.arrow === 'double';
  const { head, lineWidth, lineStop } = arrowGeometry(e.size, length, double);
  const control = e.arrow === 'curve' ? arrowControl(a, b) : null;
  const endFrom = control ?? a;
  const startFrom = control ?? b;
  const end = backFrom(b, endFrom, lineStop);
  const start = double ? backFrom(a, startFrom, lineStop) : a;
  ctx.strokeStyle = e.color;
  ctx.fillStyle = e.color;
  ctx.lineWidth = lineWidth;
  ctx.beginPath();
  ctx.moveTo(start.x, start.y);
  if (control) ctx.quadraticCurveTo(control.x, control.y, end.x, end.y);
  else ctx.lineTo(end.x, end.y);
  ctx.stroke();
  arrowHead(ctx, b, endFrom, head);
  if (double) arrowHead(ctx, a, startFrom, head);
}

function shapePath(ctx: Ctx, e: PhotoEdit, box: Box): void {
  const { x, y, width: w, height: h } = box;
  const cx = x + w / 2;
  const cy = y + h / 2;
  ctx.beginPath();
  switch (e.shape ?? 'rectangle') {
    case 'rectangle':
      ctx.rect(x, y, w, h);
      break;
    case 'ellipse':
      ctx.ellipse(cx, cy, w / 2, h / 2, 0, 0, Math.PI * 2);
      break;
    case 'line': {
      const [a, b] = [e.points[0]!, e.points[e.points.length - 1]!];
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
      break;
    }
    case 'triangle':
      ctx.moveTo(cx, y);
      ctx.lineTo(x + w, y + h);
      ctx.lineTo(x, y + h);
      ctx.closePath();
      break;
    case 'star':
      for (let i = 0; i < 10; i++) {
        const r = i % 2 === 0 ? 0.5 : 0.22;
        const angle = -Math.PI / 2 + (i * Math.PI) / 5;
        const px = cx + Math.cos(angle) * w * r;
        const py = cy + Math.sin(angle) * h * r;
        if (i === 0) ctx.moveTo(px, py);
        else ctx.lineTo(px, py);
      }
      ctx.closePath();
      break;
    case 'heart':
      ctx.moveTo(cx, y + h * 0.3);
      ctx.bezierCurveTo(cx + w * 0.1, y - h * 0.1, x + w * 1.15, y + h * 0.25, cx, y + h);
      ctx.bezierCurveTo(x - w * 0.15, y + h * 0.25, cx - w * 0.1, y - h * 0.1, cx, y + h * 0.3);
      ctx.closePath();
      break;
  }
}

function drawText(ctx: Ctx, e: PhotoEdit): void {
  ctx.font = textFont(e);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const lines = textLines(ctx, e);
  const at = e.points[0] ?? { x: 0, y: 0 };
  const lineHeight = e.size * 1.25;
  const top = at.y - (lines.length * lineHeight) / 2 + lineHeight / 2;
  if (e.textStyle === 'label') {
    ctx.fillStyle = e.color;
    for (const [i, line] of lines.entries()) {
      const w = ctx.measureText(line).width;
      ctx.fillRect(at.x - w / 2 - e.size * 0.15, top + i * lineHeight - lineHeight / 2 - e.size * 0.1 + e.size * 0.125, w + e.size * 0.3, e.size + e.size * 0.2);
    }
  }
  ctx.fillStyle = e.textStyle === 'label' ? '#ffffff' : e.color;
  for (const [i, line] of lines.entries()) {
    if (e.textStyle === 'outline') {
      ctx.strokeStyle = '#000a';
      ctx.lineWidth = Math.max(1, e.size / 16);
      ctx.strokeText(line, at.x, top + i * lineHeight);
    }
    ctx.fillText(line, at.x, top + i * lineHeight);
  }
}

let hideScratch: HTMLCanvasElement | null = null;

function drawHide(ctx: Ctx, e: PhotoEdit, box: Box, make: () => HTMLCanvasElement): void {
  if (box.width < 1 || box.height < 1) return;
  if (e.hide === 'solid') {
    ctx.fillStyle = e.color;
    ctx.fillRect(box.x, box.y, box.width, box.height);
    return;
  }
  // The box's pixels as they are on the canvas, at a reduced resolution.
  const m = ctx.getTransform();
  const dx = m.a * box.x + m.e;
  const dy = m.d * box.y + m.f;
  const dw = box.width * m.a;
  const dh = box.height * m.d;
  const cell = Math.max(4, 2 * e.size * m.a);
  const small = (hideScratch ??= make());
  small.width = Math.max(1, Math.ceil(dw / cell));
  small.height = Math.max(1, Math.ceil(dh / cell));
  const sctx = context(small);
  sctx.imageSmoothingEnabled = e.hide === 'blur';
  sctx.drawImage(ctx.canvas, dx, dy, dw, dh, 0, 0, small.width, small.height);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.beginPath();
  ctx.rect(dx, dy, dw, dh);
  ctx.clip();
  if (e.hide === 'blur') {
    ctx.imageSmoothingEnabled = true;
    ctx.filter = `blur(${Math.max(3, e.size * m.a)}px)`;
  } else ctx.imageSmoothingEnabled = false;
  ctx.drawImage(small, dx, dy, dw, dh);
  ctx.restore();
}

/** One element in source coordinates on a context already placed for the crop and scale. */
export function drawEdit(ctx: Ctx, e: PhotoEdit, images: Map<string, CanvasImageSource> | undefined, make: () => HTMLCanvasElement = newCanvas): void {
  const box = editBounds(e, ctx);
  ctx.save();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  ctx.translate(cx, cy);
  ctx.rotate((e.rotation * Math.PI) / 180);
  ctx.scale(e.scaleX, e.scaleY);
  ctx.translate(-cx, -cy);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  switch (e.kind) {
    case 'draw':
      drawStroke(ctx, e);
      break;
    case 'arrow':
      drawArrow(ctx, e);
      break;
    case 'shape':
      ctx.strokeStyle = e.color;
      ctx.fillStyle = e.color;
      ctx.lineWidth = e.size;
      shapePath(ctx, e, box);
      if (e.filled && e.shape !== 'line') ctx.fill();
      else ctx.stroke();
      break;
    case 'sticker': {
      const picture = e.image ? images?.get(e.image) : undefined;
      if (picture) ctx.drawImage(picture, box.x, box.y, box.width, box.height);
      break;
    }
    case 'text':
      drawText(ctx, e);
      break;
    case 'hide':
      drawHide(ctx, e, box, make);
      break;
  }
  ctx.restore();
}

/** The opacity an element is composited at (a marker is always translucent). */
export const editOpacity = (e: PhotoEdit) => (e.kind === 'draw' && e.brush === 'marker' ? 0.45 : 1) * e.opacity;

/** Draws the elements; a translucent one goes opaque on a layer of its own first, so its overlaps do not darken. */
export function drawEdits(ctx: Ctx, edits: PhotoEdit[], images: Map<string, CanvasImageSource> | undefined, make: () => HTMLCanvasElement = newCanvas): void {
  let layer: HTMLCanvasElement | null = null;
  for (const e of edits) {
    const alpha = editOpacity(e);
    if (alpha >= 1 || e.kind === 'hide') {
      drawEdit(ctx, e, images, make);
      continue;
    }
    if (!layer) {
      layer = make();
      layer.width = ctx.canvas.width;
      layer.height = ctx.canvas.height;
    }
    const lctx = context(layer);
    lctx.setTransform(1, 0, 0, 1, 0, 0);
    lctx.clearRect(0, 0, layer.width, layer.height);
    lctx.setTransform(ctx.getTransform());
    drawEdit(lctx, e, images, make);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = alpha;
    ctx.drawImage(layer, 0, 0);
    ctx.restore();
  }
}

/** Where a rendering put the picture: what maps output pixels back to source pixels. */
export interface RenderGeometry {
  crop: { x: number; y: number; width: number; height: number };
  flatWidth: number;
  flatHeight: number;
  outWidth: number;
  outHeight: number;
  angle: number;
  zoomX: number;
  zoomY: number;
}

/** An output pixel position as a source pixel position. */
export function outputToSource(g: RenderGeometry, p: Point): Point {
  const dx = p.x - g.outWidth / 2;
  const dy = p.y - g.outHeight / 2;
  const c = Math.cos(-g.angle);
  const s = Math.sin(-g.angle);
  const fx = (dx * c - dy * s) / g.zoomX + g.flatWidth / 2;
  const fy = (dx * s + dy * c) / g.zoomY + g.flatHeight / 2;
  return { x: g.crop.x + (fx * g.crop.width) / g.flatWidth, y: g.crop.y + (fy * g.crop.height) / g.flatHeight };
}

/** A source pixel position as an output pixel position. */
export function sourceToOutput(g: RenderGeometry, p: Point): Point {
  const fx = ((p.x - g.crop.x) * g.flatWidth) / g.crop.width - g.flatWidth / 2;
  const fy = ((p.y - g.crop.y) * g.flatHeight) / g.crop.height - g.flatHeight / 2;
  const x = fx * g.zoomX;
  const y = fy * g.zoomY;
  const c = Math.cos(g.angle);
  const s = Math.sin(g.angle);
  return { x: x * c - y * s + g.outWidth / 2, y: x * s + y * c + g.outHeight / 2 };
}

/** The photo part kept between stage redraws: the cropped picture with its look, while they stay. */
export interface PhotoPartCache {
  key: string;
  canvas: HTMLCanvasElement | null;
  /** The working canvas, reused while its size stays. */
  flat?: HTMLCanvasElement;
}

const photoPartKey = (state: PhotoEditState, longest: number) =>
  JSON.stringify([state.crop, longest, state.filterScope === 'photo' ? [state.filter, state.filterIntensity, state.adjustments, state.curves] : null]);

let lastGeometry: RenderGeometry | null = null;
/** The geometry of the last rendering (the stage maps pointers with it). */
export const lastRenderGeometry = () => lastGeometry;

/** Renders the edit of `source` into `canvas` (its longer side at most `longest`). */
export function renderPhotoEdit(canvas: HTMLCanvasElement, source: PictureSource, state: PhotoEditState, options: RenderOptions & { cache?: PhotoPartCache } = {}): HTMLCanvasElement {
  const longest = options.longest ?? LONGEST_SIDE;
  const make = options.makeCanvas ?? newCanvas;
  const { width: sw, height: sh } = sourceSize(source);
  const crop = cropPixels(state.crop, sw, sh);
  const scale = Math.min(1, longest / Math.max(crop.width, crop.height));
  const cache = options.cache;
  const fw = Math.max(1, Math.round(crop.width * scale));
  const fh = Math.max(1, Math.round(crop.height * scale));
  const t = state.transform;
  const straight = t.rotation === 0 && t.tilt === 0 && !t.flipX && !t.flipY;
  // Without a turn the picture is drawn straight into the output.
  const flat = straight ? canvas : cache?.flat && cache.flat.width === fw && cache.flat.height === fh ? cache.flat : make();
  // A stage redraw keeps the canvas of the same size (setting its size would allocate it anew)
  // and paints over all of it.
  const kept = !!cache && flat.width === fw && flat.height === fh;
  if (!kept) {
    flat.width = fw;
    flat.height = fh;
  }
  if (cache && flat !== canvas) cache.flat = flat;
  const ctx = context(flat);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const key = cache ? photoPartKey(state, longest) : '';
  if (cache?.canvas && cache.key === key) {
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(cache.canvas, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
  } else {
    if (kept) ctx.clearRect(0, 0, fw, fh);
    const drawPicture = (c: Ctx) => {
      c.imageSmoothingQuality = 'high';
      c.drawImage(source, crop.x, crop.y, crop.width, crop.height, 0, 0, flat.width, flat.height);
    };
    // The picture takes its look as it is drawn.
    if (state.filterScope === 'photo') applyLook(flat, state, make, drawPicture);
    else drawPicture(ctx);
    if (cache) {
      cache.key = key;
      cache.canvas = copyOf(flat, make);
    }
  }
  ctx.setTransform(flat.width / crop.width, 0, 0, flat.height / crop.height, -crop.x * (flat.width / crop.width), -crop.y * (flat.height / crop.height));
  drawEdits(ctx, state.edits, options.images, make);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (state.filterScope === 'all') applyLook(flat, state, make);
  const geometry = { crop, flatWidth: flat.width, flatHeight: flat.height, outWidth: flat.width, outHeight: flat.height, angle: 0, zoomX: 1, zoomY: 1 };
  if (straight) {
    if (flat !== canvas) {
      canvas.width = flat.width;
      canvas.height = flat.height;
      context(canvas).drawImage(flat, 0, 0);
    }
    lastGeometry = geometry;
    return canvas;
  }
  const bounds = rotatedBounds(flat.width, flat.height, t.rotation, t.tilt);
  canvas.width = bounds.width;
  canvas.height = bounds.height;
  const out = context(canvas);
  out.imageSmoothingQuality = 'high';
  out.translate(bounds.width / 2, bounds.height / 2);
  out.rotate(bounds.angle);
  // A tilted picture touches the corners exactly; a pixel more keeps their edge pixels opaque.
  const zoom = t.tilt === 0 ? bounds.zoom : bounds.zoom * (1 + 2 / Math.min(flat.width, flat.height));
  out.scale((t.flipX ? -1 : 1) * zoom, (t.flipY ? -1 : 1) * zoom);
  out.drawImage(flat, -flat.width / 2, -flat.height / 2);
  lastGeometry = { ...geometry, outWidth: bounds.width, outHeight: bounds.height, angle: bounds.angle, zoomX: (t.flipX ? -1 : 1) * zoom, zoomY: (t.flipY ? -1 : 1) * zoom };
  return canvas;
}
