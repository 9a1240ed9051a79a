// The custom-status emoji beside a name, with its text in a tooltip on hover or tap.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';

const EDGE = 12;
const GAP = 7;
const ABOVE_MIN_TOP = 90;
const ANCHOR_EDGE = 140;
const MAX_WIDTH = 280;

export interface TooltipPlacement {
  style: CSSProperties;
}

/** Where the tooltip stands for a button at `rect` in a window `width` × (any) pixels. */
export function tooltipPlacement(rect: { left: number; top: number; bottom: number; width: number }, width: number): CSSProperties {
  const centre = Math.min(Math.max(rect.left + rect.width / 2, EDGE), width - EDGE);
  const maxWidth = Math.min(MAX_WIDTH, width - 2 * EDGE);
  const vertical: CSSProperties = rect.top >= ABOVE_MIN_TOP ? { bottom: window.innerHeight - rect.top + GAP } : { top: rect.bottom + GAP };
  const horizontal: CSSProperties =
    centre < ANCHOR_EDGE ? { left: Math.max(EDGE, centre) } : width - centre < ANCHOR_EDGE ? { right: Math.max(EDGE, width - centre) } : { left: centre, transform: 'translateX(-50%)' };
  return { position: 'fixed', maxWidth, zIndex: 10000, pointerEvents: 'none', ...vertical, ...horizontal };
}

export function StatusTooltip({ emoji, text }: { emoji?: string | null; text?: string | null }) {
  const [open, setOpen] = useState(false);
  const [style, setStyle] = useState<CSSProperties>({});
  const button = useRef<HTMLButtonElement>(null);
  const trimmed = (text ?? '').trim();

  useEffect(() => setOpen(false), [emoji, text]);
  useLayoutEffect(() => {
    if (open && button.current) setStyle(tooltipPlacement(button.current.getBoundingClientRect(), window.innerWidth));
  }, [open]);
  useEffect(() => {
    if (!open) return undefined;
    const close = () => setOpen(false);
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    const onPointer = (e: PointerEvent) => !button.current?.contains(e.target as Node) && close();
    window.addEventListener('resize', close);
    window.addEventListener('scroll', close, true);
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPointer);
    return () => {
      window.removeEventListener('resize', close);
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPointer);
    };
  }, [open]);

  if (!emoji) return null;
  if (!trimmed) return <span className="status-tooltip__emoji">{emoji}</span>;
  return (
    <>
      <button
        ref={button}
        type="button"
        className="status-tooltip__button"
        aria-label={trimmed}
        onPointerEnter={(e) => e.pointerType === 'mouse' && setOpen(true)}
        onPointerLeave={(e) => e.pointerType === 'mouse' && setOpen(false)}
        onBlur={() => setOpen(false)}
        onClick={() => setOpen((v) => !v)}
      >
        {emoji}
      </button>
      {open && (
        <span role="tooltip" className="status-tooltip" style={style}>
          {trimmed}
        </span>
      )}
    </>
  );
}
