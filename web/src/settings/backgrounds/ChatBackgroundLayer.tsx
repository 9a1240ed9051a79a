// The layer behind the open chat's messages. A new style is decoded first, then fades in over the
// old one (0.18 s); while a fade runs only the newest waiting style is kept. A CSS-blurred layer
// stays invisible underneath after a switch, so coming back to it costs nothing.
import { useEffect, useRef, useState } from 'react';
import { isAndroidShell } from '../../shell/bridge/platform';
import type { LayerStyle } from './records';

export const BACKGROUND_FADE_MS = 190;
const DECODED_LIMIT = 6;

const decoded = new Map<string, { image: HTMLImageElement; ready: Promise<void> }>();

/** Decodes an image once per address (the last 6 are kept). */
export function decodeBackgroundImage(address: string): Promise<void> {
  const hit = decoded.get(address);
  if (hit) {
    decoded.delete(address);
    decoded.set(address, hit);
    return hit.ready;
  }
  const image = new Image();
  image.decoding = 'async';
  image.src = address;
  const ready = typeof image.decode === 'function' ? image.decode() : new Promise<void>((ok, fail) => ((image.onload = () => ok()), (image.onerror = fail)));
  const entry = { image, ready };
  decoded.set(address, entry);
  ready.catch(() => {
    if (decoded.get(address) === entry) decoded.delete(address);
  });
  while (decoded.size > DECODED_LIMIT) decoded.delete(decoded.keys().next().value as string);
  return ready;
}

const reducedMotion = () => {
  try {
    return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
  } catch {
    return false;
  }
};

interface Shown {
  key: string;
  layer: LayerStyle | null;
  phase: 'in' | 'out' | 'still' | 'retained';
}

export interface ChatBackgroundLayerProps {
  style: LayerStyle | null;
  pending: boolean;
}

function LayerBox({ shown }: { shown: Shown }) {
  if (!shown.layer) return null;
  const { style, masked, cssBlur } = shown.layer;
  const classes = ['shell-background-layer__image'];
  if (masked) classes.push('shell-background-pattern');
  if (cssBlur) classes.push('shell-background-blurred');
  if (shown.phase === 'in') classes.push('shell-background-fade-in');
  if (shown.phase === 'out') classes.push('shell-background-fade-out');
  if (shown.phase === 'retained') classes.push('shell-background-retained');
  return <div className={classes.join(' ')} style={style as React.CSSProperties} data-background-key={shown.key} />;
}

export function ChatBackgroundLayer({ style, pending }: ChatBackgroundLayerProps) {
  const key = JSON.stringify(style);
  const [layers, setLayers] = useState<Shown[]>([]);
  const current = useRef<string | null>(null);
  const animating = useRef(false);
  const waiting = useRef<LayerStyle | null | undefined>(undefined);
  const generation = useRef(0);

  useEffect(() => {
    if (pending) return;
    const apply = (next: LayerStyle | null) => {
      const nextKey = JSON.stringify(next);
      if (nextKey === current.current) return;
      if (animating.current) {
        waiting.current = next;
        return;
      }
      const mine = ++generation.current;
      const image = next?.image ?? null;
      const decode = image ? decodeBackgroundImage(image).then(() => true, () => false) : Promise.resolve(true);
      void decode.then((ok) => {
        if (mine !== generation.current) return;
        // A custom image that does not decode leaves the earlier background in place.
        if (!ok && next && !next.masked) return;
        switchTo(next, nextKey);
      });
    };
    const switchTo = (next: LayerStyle | null, nextKey: string) => {
      current.current = nextKey;
      const instant = isAndroidShell() || reducedMotion();
      setLayers((old) => {
        const previous = old.find((l) => l.phase === 'still' || l.phase === 'in');
        const retainedOld = previous?.layer?.cssBlur && next ? { ...previous, phase: 'retained' as const } : null;
        const incoming: Shown = { key: nextKey, layer: next, phase: instant ? 'still' : 'in' };
        if (instant || !previous) return [...(retainedOld ? [retainedOld] : []), incoming];
        return [{ ...previous, phase: 'out' }, incoming];
      });
      if (instant) return;
      animating.current = true;
      window.setTimeout(() => {
        animating.current = false;
        setLayers((old) => {
          const wasBlurred = old.find((l) => l.phase === 'out' && l.layer?.cssBlur);
          const kept = old.filter((l) => l.phase === 'in').map((l) => ({ ...l, phase: 'still' as const }));
          const nextLayer = kept[0]?.layer;
          return wasBlurred && nextLayer ? [{ ...wasBlurred, phase: 'retained' as const }, ...kept] : kept;
        });
        const later = waiting.current;
        waiting.current = undefined;
        if (later !== undefined) apply(later);
      }, BACKGROUND_FADE_MS);
    };
    apply(style);
    // The style's JSON identifies it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, pending]);

  return (
    <div className="shell-background-layer" aria-hidden="true" data-chat-background-layer="">
      {layers.map((shown) => (
        <LayerBox key={shown.key} shown={shown} />
      ))}
    </div>
  );
}
