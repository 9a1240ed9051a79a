// The layout invariants of a screen, measured inside the page. `pageFindings` is self-contained
// (no closure, no import) so that Playwright and a bare DevTools connection to the shell can both
// send it into the page as it is; it answers findings {check, element, value}.

/**
 * @param {object} options
 * @param {string|string[]|null} options.scope  the part of the page whose controls must be free
 *                                         (a selector, or several: the first present); by default
 *                                         the topmost open dialog, else all
 * @param {string[]|null} options.foreign  texts the interface must not show (the English of a
 *                                         further language); null skips the language check
 */
export function pageFindings({ scope = null, foreign = null } = {}) {
  const findings = [];
  const add = (check, el, value) => findings.push({ check, element: el ? nameOf(el) : 'document', value: String(value) });
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;

  function nameOf(el) {
    const parts = [];
    for (let node = el; node && node.nodeType === 1 && parts.length < 2; node = node.parentElement) {
      let part = node.tagName.toLowerCase();
      const testId = node.getAttribute('data-testid');
      const cls = typeof node.className === 'string' ? node.className.trim().split(/\s+/)[0] : '';
      if (node.id && !/^(:|_r_|«|radix|react)/.test(node.id)) part += `#${node.id}`;
      else if (testId) part += `[data-testid="${testId}"]`;
      else if (cls) part += `.${cls}`;
      parts.unshift(part);
      if (node.id || testId || cls) break;
    }
    return parts.join(' > ');
  }
  // An older engine (the shell's) lacks checkVisibility: the same answer from the computed styles.
  const shown = (el) => {
    if (el.checkVisibility) return el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });
    if (!el.getClientRects().length) return false;
    for (let node = el; node; node = node.parentElement) {
      const s = getComputedStyle(node);
      if (s.opacity === '0' || (node === el && s.visibility !== 'visible')) return false;
    }
    return true;
  };
  const clipping = (style) => style.overflowX !== 'visible' || style.overflowY !== 'visible';

  // The part of a box that the viewport and its clipping ancestors leave in sight.
  function visibleBox(el) {
    const r = el.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (let up = el.parentElement; up && up !== document.documentElement; up = up.parentElement) {
      if (!clipping(getComputedStyle(up))) continue;
      const c = up.getBoundingClientRect();
      box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top), right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
    }
    box = { left: Math.max(box.left, 0), top: Math.max(box.top, 0), right: Math.min(box.right, vw), bottom: Math.min(box.bottom, vh) };
    return { ...box, width: box.right - box.left, height: box.bottom - box.top, full: r };
  }

  // A rounded corner's radius, of the control or of the clipping ancestor that shapes it there
  // (a round picture clipped by its frame): the engine's hit test leaves out what the curve cuts.
  const radiusPx = (value, r) => {
    const [x, y = x] = value.split(' ');
    const px = (v, size) => (v.endsWith('%') ? (parseFloat(v) / 100) * size : parseFloat(v) || 0);
    return Math.min(px(x, r.width), px(y, r.height), r.width / 2, r.height / 2);
  };
  function cornerRadius(el, corner, box) {
    const [vertical, horizontal] = corner;
    let radius = 0;
    for (let node = el; node && node !== document.documentElement; node = node.parentElement) {
      if (node !== el && !clipping(getComputedStyle(node))) continue;
      const r = node.getBoundingClientRect();
      if (Math.abs(r[vertical] - box[vertical]) > 1 || Math.abs(r[horizontal] - box[horizontal]) > 1) {
        if (node === el) continue;
        break;
      }
      radius = Math.max(radius, radiusPx(getComputedStyle(node)[`border${vertical[0].toUpperCase()}${vertical.slice(1)}${horizontal[0].toUpperCase()}${horizontal.slice(1)}Radius`], r));
    }
    return radius;
  }

  // 1. Controls that something else lies over: at the corners (2 px in, and inside a rounded
  // corner's curve) and the centre of the part of the control in sight, the topmost element must
  // be the control or inside it.
  const openDialogs = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"], dialog[open], [aria-modal="true"]')].filter(shown);
  const root = scope ? [scope].flat().map((sel) => document.querySelector(sel)).find(Boolean) : openDialogs.at(-1) ?? document.body;
  const CONTROLS = 'button, [role="button"], input:not([type="hidden"]), textarea, select, a[href], [contenteditable="true"], [role="tab"], [role="menuitem"], [role="switch"], [role="checkbox"]';
  for (const el of root ? root.querySelectorAll(CONTROLS) : []) {
    if (!shown(el) || el.closest('[aria-hidden="true"], [inert]')) continue;
    const box = visibleBox(el);
    // Scrolled away or folded to nothing is not covered: only a control mostly in sight is asked.
    if (box.width < 6 || box.height < 6 || box.width * box.height < 0.5 * box.full.width * box.full.height) continue;
    // The point of a corner's curve nearest the box's corner lies 1 − 1/√2 of the radius in.
    const inset = (corner) => 2 + cornerRadius(el, corner, box) * (1 - Math.SQRT1_2);
    const [tl, tr, bl, br] = [['top', 'left'], ['top', 'right'], ['bottom', 'left'], ['bottom', 'right']].map(inset);
    const points = [
      [box.left + tl, box.top + tl], [box.right - tr, box.top + tr], [box.left + bl, box.bottom - bl], [box.right - br, box.bottom - br],
      [(box.left + box.right) / 2, (box.top + box.bottom) / 2],
    ];
    for (const [x, y] of points) {
      const hit = document.elementFromPoint(x, y);
      if (hit && hit !== el && !el.contains(hit) && !hit.contains(el)) {
        add('covered', el, `${nameOf(hit)} at ${Math.round(x)},${Math.round(y)}`);
        break;
      }
    }
  }

  // 2. Nothing reaches past the window's sides or its bottom edge, where it would be cut off: an
  // element may pass an edge only inside an ancestor the user can scroll, or one that ends inside
  // the window (a cut row with its ellipsis).
  const scroller = document.scrollingElement;
  if (scroller.scrollWidth > scroller.clientWidth) add('overflow-x', null, `scrollWidth ${scroller.scrollWidth} > ${scroller.clientWidth}`);
  const scrollable = (value) => value === 'auto' || value === 'scroll';
  const axes = [
    { check: 'overflow-x', size: vw, from: 'left', to: 'right', overflow: 'overflowX' },
    { check: 'overflow-y', size: vh, from: 'top', to: 'bottom', overflow: 'overflowY' },
  ];
  for (const axis of axes) {
    const reported = [];
    for (const el of document.body.querySelectorAll('*')) {
      const r = el.getBoundingClientRect();
      if (r.width < 2 || r.height < 2 || r.right <= 0 || r.left >= vw || r.bottom <= 0 || r.top >= vh) continue;
      const past = r[axis.to] > axis.size + 1 ? 'end' : r[axis.from] < -1 ? 'start' : null;
      if (!past) continue;
      if (reported.some((p) => p.contains(el)) || !shown(el)) continue;
      // A decoration (a pattern drawn past its layer, nothing to read or press) may pass an edge.
      if (getComputedStyle(el).pointerEvents === 'none' && !el.textContent.trim()) continue;
      let contained = false;
      for (let up = el.parentElement; up && up !== document.documentElement; up = up.parentElement) {
        const s = getComputedStyle(up);
        if (s[axis.overflow] === 'visible') continue;
        const u = up.getBoundingClientRect();
        if (scrollable(s[axis.overflow]) || (past === 'end' ? u[axis.to] < axis.size - 0.5 : u[axis.from] > 0.5)) {
          contained = true;
          break;
        }
      }
      if (contained) continue;
      reported.push(el);
      add(axis.check, el, `${Math.round(r[axis.from])}..${Math.round(r[axis.to])} of ${axis.size}`);
    }
  }

  // An area that scrolls down holds its content's width: what passes its side (a row of options
  // wider than its column) would be cut there, reachable only by a sideways scroll nobody expects.
  for (const el of document.body.querySelectorAll('*')) {
    const s = getComputedStyle(el);
    if (!scrollable(s.overflowY) || !scrollable(s.overflowX) || el.scrollWidth <= el.clientWidth + 1 || !shown(el)) continue;
    add('sideways', el, `scrollWidth ${el.scrollWidth} > ${el.clientWidth}`);
  }

  // A mark laid past its holder's edge (a badge, a dot) is cut where the area that clips it ends
  // while the holder itself is wholly in sight: the first or last row of a scroll area. A mark that
  // reads (a count) is cut by its holder's own clip too: a picture may be shaped by its frame, a
  // number may not.
  for (const el of document.body.querySelectorAll('*')) {
    const holder = el.offsetParent;
    if (!holder || getComputedStyle(el).position !== 'absolute' || !shown(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) continue;
    const reads = !!el.textContent.trim();
    for (let up = el.parentElement; up && up !== document.documentElement; up = up.parentElement) {
      if (!clipping(getComputedStyle(up))) continue;
      // The holder's own clip is its design for a drawn mark; an area inside the holder does not clip the mark.
      if (up === holder && !reads) break;
      if (up !== holder && holder.contains(up)) continue;
      const c = up.getBoundingClientRect();
      const h = holder.getBoundingClientRect();
      const inside = (box) => box.left >= c.left - 0.5 && box.right <= c.right + 0.5 && box.top >= c.top - 0.5 && box.bottom <= c.bottom + 0.5;
      if (inside(h) && !inside(r)) add('clipped', el, `${nameOf(up)} cuts ${Math.round(Math.max(c.left - r.left, r.right - c.right, c.top - r.top, r.bottom - c.bottom))} px`);
      break;
    }
  }

  // 3. The page itself never scrolls.
  if (scroller.scrollHeight > scroller.clientHeight) add('page-scroll', null, `scrollHeight ${scroller.scrollHeight} > ${scroller.clientHeight}`);
  // One scroll area per list: no area that scrolls holds another that scrolls (a wheel over the
  // inner one would move the outer at its ends, and the outer takes the layout with it).
  const scrolls = (el) => scrollable(getComputedStyle(el).overflowY) && el.scrollHeight > el.clientHeight + 1;
  const outers = new Set();
  for (const el of document.body.querySelectorAll('*')) {
    if (!scrolls(el) || !shown(el)) continue;
    for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
      if (scrolls(up) && !outers.has(up)) {
        outers.add(up);
        add('nested-scroll', up, `holds ${nameOf(el)}`);
      }
    }
  }

  // 4. Text contrast against the first opaque background behind it (WCAG AA: 4.5, large text 3).
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  const colours = new Map();
  function rgba(text) {
    if (!colours.has(text)) {
      g.clearRect(0, 0, 1, 1);
      g.fillStyle = '#000';
      g.fillStyle = text;
      g.fillRect(0, 0, 1, 1);
      const [r, gg, b, a] = g.getImageData(0, 0, 1, 1).data;
      colours.set(text, { r, g: gg, b, a: a / 255 });
    }
    return colours.get(text);
  }
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g: gg, b }) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(gg) + 0.0722 * lin(b);
  };
  const hex = ({ r, g: gg, b }) => '#' + [r, gg, b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  // The background behind an element: its own and its ancestors' colours laid over each other down
  // to the first opaque one; null where a picture or gradient lies behind (not measurable here).
  function background(el) {
    const layers = [];
    for (let node = el; node; node = node.parentElement) {
      const s = getComputedStyle(node);
      if (s.backgroundImage !== 'none') return null;
      const c = rgba(s.backgroundColor);
      if (c.a > 0) layers.push(c);
      if (c.a >= 0.99) break;
    }
    let base = { r: 255, g: 255, b: 255, a: 1 };
    for (const layer of layers.reverse()) base = over(layer, base);
    return base;
  }
  const textElements = [];
  for (const el of document.body.querySelectorAll('*')) {
    if (['SCRIPT', 'STYLE', 'NOSCRIPT', 'svg'].includes(el.tagName) || el.closest('svg')) continue;
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    const field = (el.tagName === 'INPUT' && !['checkbox', 'radio', 'range', 'color', 'file', 'hidden'].includes(el.type)) || el.tagName === 'TEXTAREA';
    if ((own || field || el.tagName === 'BUTTON') && shown(el)) textElements.push({ el, own });
  }
  // Only text the user sees on top: what a dialog, a popover or a drawer lies over is not judged.
  const onTop = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1 || r.bottom <= 0 || r.top >= vh || r.right <= 0 || r.left >= vw) return false;
    const hit = document.elementFromPoint(Math.min(Math.max((r.left + r.right) / 2, 0), vw - 1), Math.min(Math.max((r.top + r.bottom) / 2, 0), vh - 1));
    return !!hit && (hit === el || el.contains(hit) || hit.contains(el));
  };
  const topText = textElements.filter(({ el }) => onTop(el));
  for (const { el, own } of topText) {
    if (!own) continue;
    if (el.closest(':disabled, [aria-disabled="true"], .is-disabled, [data-placeholder]')) continue;
    const s = getComputedStyle(el);
    let alpha = rgba(s.color).a;
    for (let node = el; node; node = node.parentElement) alpha *= Number(getComputedStyle(node).opacity);
    const bg = background(el);
    if (!bg || alpha === 0) continue;
    const fg = over({ ...rgba(s.color), a: alpha }, bg);
    const [hi, lo] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
    const ratio = (hi + 0.05) / (lo + 0.05);
    const size = parseFloat(s.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) add('contrast', el, `${ratio.toFixed(2)}:1 (${hex(fg)} on ${hex(bg)}) "${el.textContent.trim().slice(0, 30)}"`);
  }

  // 5. Every text asks for the client's own faces first and falls back to sans-serif; a code face
  // may be the system's monospace.
  const bundled = new Set([...document.fonts].map((f) => f.family.replace(/^["']|["']$/g, '').toLowerCase()));
  const badStacks = new Map();
  for (const { el } of topText) {
    const stack = getComputedStyle(el).fontFamily.split(',').map((f) => f.trim().replace(/^["']|["']$/g, '').toLowerCase());
    const code = el.closest('code, pre, kbd, samp') && stack.includes('monospace');
    if (code || (bundled.has(stack[0]) && stack.includes('sans-serif'))) continue;
    const key = stack.join(', ');
    if (!badStacks.has(key)) badStacks.set(key, el);
  }
  for (const [stack, el] of badStacks) add('font', el, stack);

  // 6. A further language shows no Russian and none of the English texts it translates.
  if (foreign) {
    const banned = new Set(foreign);
    const cyrillic = /[\u0400-\u04FF]/;
    const seen = new Set();
    const judge = (el, where, text) => {
      const t = text.trim();
      if (!t || seen.has(where + t)) return;
      seen.add(where + t);
      if (cyrillic.test(t)) add('language', el, `${where}Cyrillic "${t.slice(0, 60)}"`);
      else if (banned.has(t)) add('language', el, `${where}English "${t.slice(0, 60)}"`);
    };
    // Messages are what people wrote, not the interface; a language's own name is written in
    // that language (the language list), as is any text marked with another language.
    const written = '.chat-message__text, .message-bubble__text, .forward-dialog__preview-text, [data-user-content], [data-language]';
    const otherLanguage = (el) => {
      const marked = el.closest('[lang]');
      return !!marked && marked !== document.documentElement && marked.lang !== document.documentElement.lang;
    };
    for (const { el, own } of topText) {
      if (own && !el.closest(written) && !otherLanguage(el)) for (const n of el.childNodes) if (n.nodeType === 3) judge(el, '', n.textContent);
    }
    for (const el of document.body.querySelectorAll('[aria-label], [title], [placeholder], img[alt]')) {
      if (!shown(el) || el.closest(written) || otherLanguage(el)) continue;
      for (const attribute of ['aria-label', 'title', 'placeholder', 'alt']) {
        const value = el.getAttribute(attribute);
        if (value) judge(el, `${attribute}=`, value);
      }
    }
  }
  return findings;
}
