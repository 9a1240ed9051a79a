// Avatar addresses may carry a crop position and zoom (ax, ay, az) in their fragment or query;
// the picture itself is fetched without them. Also the status dot's cut-out mask.

const FRAMING_KEYS = new Set(['ax', 'ay', 'az', '_ax', '_ay', '_az']);

export interface AvatarFraming {
  /** The address without its fragment and without the framing parameters. */
  url: string;
  /** Position as fractions of the picture's width and height; null unless both are numbers. */
  position: { x: number; y: number } | null;
  /** 1 to 5. */
  zoom: number;
}

function parsePairs(text: string): Array<[string, string, string]> {
  if (!text) return [];
  return text.split('&').map((raw) => {
    const at = raw.indexOf('=');
    const key = at < 0 ? raw : raw.slice(0, at);
    const value = at < 0 ? '' : raw.slice(at + 1);
    let decoded = key;
    let decodedValue = value;
    try {
      decoded = decodeURIComponent(key.replace(/\+/g, ' '));
      decodedValue = decodeURIComponent(value.replace(/\+/g, ' '));
    } catch {
      // kept as written
    }
    return [raw, decoded, decodedValue];
  });
}

function number(text: string | undefined): number | null {
  if (text === undefined || text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function splitAvatarFraming(address: string): AvatarFraming {
  const hashAt = address.indexOf('#');
  const withoutFragment = hashAt < 0 ? address : address.slice(0, hashAt);
  const fragment = hashAt < 0 ? '' : address.slice(hashAt + 1);
  const queryAt = withoutFragment.indexOf('?');
  const path = queryAt < 0 ? withoutFragment : withoutFragment.slice(0, queryAt);
  const query = queryAt < 0 ? '' : withoutFragment.slice(queryAt + 1);

  const fromFragment = new Map(parsePairs(fragment).map(([, k, v]) => [k, v]));
  const queryPairs = parsePairs(query);
  const fromQuery = new Map(queryPairs.map(([, k, v]) => [k, v]));
  const read = (name: string) => {
    for (const source of [fromFragment.get(name), fromQuery.get(`_${name}`), fromQuery.get(name)]) {
      if (source !== undefined) return source;
    }
    return undefined;
  };

  const kept = queryPairs.filter(([, key]) => !FRAMING_KEYS.has(key)).map(([raw]) => raw);
  const url = kept.length ? `${path}?${kept.join('&')}` : path;
  const x = number(read('ax'));
  const y = number(read('ay'));
  const z = number(read('az'));
  return {
    url,
    position: x !== null && y !== null ? { x, y } : null,
    zoom: z === null ? 1 : Math.min(5, Math.max(1, z)),
  };
}

export type DotSize = { kind: 'fraction'; value: number } | { kind: 'px'; value: number };

/** The dot's size from its width class: w-[35%], w-[12px] or a step w-3 (4 px each). */
export function dotSizeFromClass(indicatorClass: string): DotSize | null {
  for (const token of indicatorClass.split(/\s+/)) {
    let m = /^w-\[(\d+(?:\.\d+)?)%\]$/.exec(token);
    if (m) return { kind: 'fraction', value: Number(m[1]) / 100 };
    m = /^w-\[(\d+(?:\.\d+)?)px\]$/.exec(token);
    if (m) return { kind: 'px', value: Number(m[1]) };
    m = /^w-(\d+(?:\.\d+)?)$/.exec(token);
    if (m) return { kind: 'px', value: Number(m[1]) * 4 };
  }
  return null;
}

/** An avatar's size in px from a size class such as "w-10 h-10" or "w-[48px]". */
export function sizeFromClass(sizeClass: string): number | null {
  const size = dotSizeFromClass(sizeClass);
  return size?.kind === 'px' ? size.value : null;
}

/** The mask that leaves a transparent ring around the status dot, or null without a usable size. */
export function statusCutoutMask(indicatorClass: string, sharp: boolean, avatarPx: number | null): string | null {
  const dot = dotSizeFromClass(indicatorClass);
  if (!dot) return null;
  if (dot.kind === 'fraction') {
    const s = dot.value;
    const gap = sharp ? 0.03 : 0.0625;
    const l = (1 - s / 2) * 100;
    const d = (((s / 2 + gap) * 100) / (Math.SQRT2 * l)) * 100;
    const e = sharp ? d : d + 2.8;
    return `radial-gradient(circle at ${l}% ${l}%, transparent 0 ${d.toFixed(2)}%, #000 ${e.toFixed(2)}%)`;
  }
  if (!avatarPx) return null;
  const a = avatarPx - dot.value / 2;
  const o = dot.value / 2 + 2;
  return `radial-gradient(circle ${o}px at ${a}px ${a}px, transparent ${o}px, #000 ${o + 1}px)`;
}
