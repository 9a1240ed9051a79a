// The characters a TrueType font maps (its cmap's format 12 or format 4 subtable), and the CSS
// unicode-range that covers exactly them.
export function mappedCodePoints(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tables = view.getUint16(4);
  let cmap = -1;
  for (let i = 0; i < tables; i++) {
    const at = 12 + 16 * i;
    if (String.fromCharCode(...bytes.subarray(at, at + 4)) === 'cmap') cmap = view.getUint32(at + 8);
  }
  if (cmap < 0) throw new Error('the font has no cmap');
  const subtables = [];
  for (let i = 0; i < view.getUint16(cmap + 2); i++) subtables.push(cmap + view.getUint32(cmap + 4 + 8 * i + 4));
  const points = new Set();
  const full = subtables.find((at) => view.getUint16(at) === 12);
  if (full !== undefined) {
    for (let g = 0, groups = view.getUint32(full + 12); g < groups; g++) {
      const at = full + 16 + 12 * g;
      for (let c = view.getUint32(at); c <= view.getUint32(at + 4); c++) points.add(c);
    }
    return [...points].sort((a, b) => a - b);
  }
  const basic = subtables.find((at) => view.getUint16(at) === 4);
  if (basic === undefined) throw new Error('the font has no Unicode cmap');
  const segments = view.getUint16(basic + 6) / 2;
  for (let s = 0; s < segments; s++) {
    const end = view.getUint16(basic + 14 + 2 * s);
    const start = view.getUint16(basic + 16 + 2 * segments + 2 * s);
    for (let c = start; c <= end && c !== 0xffff; c++) points.add(c);
  }
  return [...points].sort((a, b) => a - b);
}

/** The emoji and their joiners, without the controls and the space a face maps for its own layout. */
export const drawnCodePoints = (points) => points.filter((c) => c > 0x20);

/** "U+23, U+2A, U+30-39, …": the ranges of consecutive code points, ascending. */
export function unicodeRange(points) {
  const parts = [];
  for (let i = 0; i < points.length; ) {
    let j = i;
    while (j + 1 < points.length && points[j + 1] === points[j] + 1) j++;
    const hex = (n) => n.toString(16).toUpperCase();
    parts.push(i === j ? `U+${hex(points[i])}` : `U+${hex(points[i])}-${hex(points[j])}`);
    i = j + 1;
  }
  return parts.join(', ');
}
