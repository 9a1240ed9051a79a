// Checks of what a screen shows, run inside the page: the contrast of visible text against the
// background it is drawn on (WCAG 2 relative luminance), and the faces the engine really drew with.

/**
 * Visible texts whose contrast against their background is below `minimum` (large text: 3).
 * Texts over an image or gradient and disabled controls are left out.
 * Answers [{ text, ratio, color, background, selector }].
 */
export function lowContrastTexts(page, { minimum = 4.5, within = 'body' } = {}) {
  return page.evaluate(
    ({ minimum, within }) => {
      const parse = (value) => {
        const m = /rgba?\(([^)]+)\)/.exec(value);
        if (!m) return null;
        const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
        return { r, g, b, a };
      };
      const over = (top, below) => {
        const a = top.a + below.a * (1 - top.a);
        if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
        const mix = (k) => (top[k] * top.a + below[k] * below.a * (1 - top.a)) / a;
        return { r: mix('r'), g: mix('g'), b: mix('b'), a };
      };
      const luminance = ({ r, g, b }) => {
        const lin = (v) => {
          const c = v / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        };
        return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
      };
      const ratio = (a, b) => {
        const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (hi + 0.05) / (lo + 0.05);
      };
      /** The colour behind `el`, compositing the backgrounds of its ancestors; null over an image. */
      const backgroundOf = (el) => {
        const layers = [];
        for (let node = el; node; node = node.parentElement) {
          const style = getComputedStyle(node);
          if (style.backgroundImage !== 'none') return null;
          const colour = parse(style.backgroundColor);
          if (colour && colour.a > 0) layers.push(colour);
          if (colour && colour.a >= 1) break;
        }
        let result = { r: 255, g: 255, b: 255, a: 1 };
        for (const layer of layers.reverse()) result = over(layer, result);
        return result;
      };
      const describe = (el) => {
        const cls = typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).slice(0, 2).join('.') : '';
        return `${el.tagName.toLowerCase()}${cls}`;
      };
      const found = [];
      const root = document.querySelector(within) ?? document.body;
      for (const el of root.querySelectorAll('*')) {
        const own = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim()).map((n) => n.textContent.trim()).join(' ');
        if (!own) continue;
        const box = el.getBoundingClientRect();
        if (box.width < 1 || box.height < 1 || box.bottom < 0 || box.right < 0 || box.top > innerHeight || box.left > innerWidth) continue;
        const style = getComputedStyle(el);
        if (style.visibility !== 'visible' || el.closest('[aria-hidden="true"], :disabled, [aria-disabled="true"]')) continue;
        let opacity = 1;
        for (let node = el; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
        if (opacity < 0.05) continue;
        const background = backgroundOf(el);
        if (!background) continue;
        const text = parse(style.color);
        if (!text) continue;
        const drawn = over({ ...text, a: text.a * opacity }, background);
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        const r = ratio(drawn, background);
        if (r < (large ? 3 : minimum)) {
          found.push({ text: own.slice(0, 40), ratio: Math.round(r * 100) / 100, color: style.color, background: `rgb(${Math.round(background.r)}, ${Math.round(background.g)}, ${Math.round(background.b)})`, selector: describe(el) });
        }
      }
      return found;
    },
    { minimum, within },
  );
}

/**
 * The faces the engine drew the text of every element matching `selector` with (only those on
 * screen): the set of family names.
 */
export async function drawnFaces(page, selector) {
  // A Playwright page opens a session of its own; a page of the shell's harness has its client.
  const session = page.client ? null : await page.context().newCDPSession(page);
  const send = session ? (method, params) => session.send(method, params) : (method, params) => page.client.send(method, params);
  try {
    await send('DOM.enable');
    await send('CSS.enable');
    const { root } = await send('DOM.getDocument', { depth: -1 });
    const { nodeIds } = await send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
    if (nodeIds.length === 0) throw new Error(`no element ${selector} to read the faces of`);
    const families = new Set();
    for (const nodeId of nodeIds) {
      const { fonts } = await send('CSS.getPlatformFontsForNode', { nodeId });
      for (const { familyName } of fonts) families.add(familyName);
    }
    return families;
  } finally {
    await session?.detach().catch(() => {});
  }
}

/**
 * An expression, for a page of either engine, answering {faces, coloured}: how many faces loaded
 * for 🎉 in the client's emoji family and how many saturated pixels it draws with it (none when
 * the engine cannot paint the face, or no face is there).
 */
export const EMOJI_IN_COLOUR = `(async () => {
  const faces = (await document.fonts.load('32px "Noto Color Emoji"', '🎉')).length;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 48;
  const g = canvas.getContext('2d');
  g.font = '32px "Noto Color Emoji"';
  g.fillText('🎉', 4, 38);
  const { data } = g.getImageData(0, 0, 48, 48);
  let coloured = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] > 128 && Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 80) coloured += 1;
  }
  return { faces, coloured };
})()`;
