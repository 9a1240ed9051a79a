// The ring chart of the storage section: one slice per measured category, turned by dragging,
// with the total in its middle and a legend of shares beside it.
import { useEffect, useId, useRef, useState } from 'react';
import { formatBytes, formatNumber } from '../../shell/i18n';
import type { CacheCategoryStats } from './cacheInventory';

export const CHART_COLORS = ['#3b82f6', '#10b981', '#f59e0b', '#ef4444', '#8b5cf6', '#ec4899', '#06b6d4', '#84cc16', '#f97316', '#6366f1'] as const;

const SHARE: Intl.NumberFormatOptions = { style: 'percent', minimumFractionDigits: 1, maximumFractionDigits: 1 };
const OUTER = 44;
const INNER = 28;

export interface ChartSlice {
  id: string;
  size: number;
  color: string;
  start: number;
  sweep: number;
}

/** The measured, non-empty categories with their angles (degrees, clockwise from the top). */
export function chartSlices(stats: readonly CacheCategoryStats[], rotation = 0, colors: readonly string[] = CHART_COLORS): { slices: ChartSlice[]; total: number } {
  const kept = stats.filter((s) => !s.sizeUnknown && s.totalSize > 0);
  const total = kept.reduce((sum, s) => sum + s.totalSize, 0);
  let at = rotation;
  const slices = kept.map((s, k) => {
    const sweep = (s.totalSize / total) * 360;
    const slice = { id: s.id, size: s.totalSize, color: colors[k % colors.length]!, start: at, sweep };
    at += sweep;
    return slice;
  });
  return { slices, total };
}

const point = (deg: number, r: number) => {
  const a = (deg * Math.PI) / 180;
  return `${(50 + r * Math.sin(a)).toFixed(3)} ${(50 - r * Math.cos(a)).toFixed(3)}`;
};

/** The ring segment between two angles; a slice of the whole total fills the ring. */
export function slicePath(start: number, sweep: number): string {
  if (sweep >= 359.999) {
    return [
      `M ${point(0, OUTER)}`,
      `A ${OUTER} ${OUTER} 0 1 1 ${point(180, OUTER)}`,
      `A ${OUTER} ${OUTER} 0 1 1 ${point(360, OUTER)}`,
      `M ${point(0, INNER)}`,
      `A ${INNER} ${INNER} 0 1 0 ${point(180, INNER)}`,
      `A ${INNER} ${INNER} 0 1 0 ${point(360, INNER)}`,
      'Z',
    ].join(' ');
  }
  const end = start + sweep;
  const large = sweep > 180 ? 1 : 0;
  return `M ${point(start, OUTER)} A ${OUTER} ${OUTER} 0 ${large} 1 ${point(end, OUTER)} L ${point(end, INNER)} A ${INNER} ${INNER} 0 ${large} 0 ${point(start, INNER)} Z`;
}

export interface StorageUsageChartProps {
  stats: readonly CacheCategoryStats[];
  size?: number;
  getLabel: (id: string) => string;
  /** The interface language the total and the shares are written in. */
  language: string;
  colors?: readonly string[];
}

export function StorageUsageChart({ stats, size = 220, getLabel, language, colors = CHART_COLORS }: StorageUsageChartProps) {
  const [rotation, setRotation] = useState(0);
  const drag = useRef<{ x: number; rotation: number } | null>(null);
  const gradientBase = useId().replace(/:/g, '');
  const { slices, total } = chartSlices(stats, rotation, colors);

  useEffect(() => {
    const end = () => {
      drag.current = null;
    };
    window.addEventListener('pointerup', end);
    return () => window.removeEventListener('pointerup', end);
  }, []);

  if (slices.length === 0) {
    return (
      <div className="storage-chart storage-chart--empty" data-storage-chart="empty">
        <div className="storage-chart__disc" style={{ width: size, height: size }}>
          —
        </div>
      </div>
    );
  }

  return (
    <div className="storage-chart" data-storage-chart="">
      <svg
        viewBox="0 0 100 100"
        width={size}
        height={size}
        className="storage-chart__ring"
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          drag.current = { x: e.clientX, rotation };
        }}
        onPointerMove={(e) => {
          if (drag.current) setRotation(drag.current.rotation + (e.clientX - drag.current.x));
        }}
        onPointerUp={() => (drag.current = null)}
        onPointerLeave={() => (drag.current = null)}
      >
        <defs>
          {slices.map((s, k) => (
            <linearGradient key={s.id} id={`${gradientBase}-${k}`} x1="0" y1="0" x2="1" y2="1">
              <stop offset="0%" stopColor={s.color} stopOpacity={1} />
              <stop offset="100%" stopColor={s.color} stopOpacity={0.8} />
            </linearGradient>
          ))}
        </defs>
        {slices.map((s, k) => (
          <path
            key={s.id}
            d={slicePath(s.start, s.sweep)}
            data-slice={s.id}
            data-color={s.color}
            fill={`url(#${gradientBase}-${k})`}
            fillRule="evenodd"
            stroke="rgba(0, 0, 0, 0.15)"
            strokeWidth={0.5}
            className="storage-chart__slice"
            style={{ animationDelay: `${k * 0.04}s` }}
          />
        ))}
        <circle cx={50} cy={50} r={27} fill="rgb(30 41 59)" stroke="rgb(51 65 85)" strokeWidth={1} />
        <text x={50} y={50} textAnchor="middle" dominantBaseline="central" fontSize={11 * (100 / size)} fill="#fff" className="storage-chart__total">
          {formatBytes(total, language)}
        </text>
      </svg>
      <ul className="storage-chart__legend">
        {slices.map((s) => (
          <li key={s.id} data-legend={s.id}>
            <span className="storage-chart__dot" style={{ background: s.color }} />
            {`${getLabel(s.id)}: ${formatNumber(s.size / total, language, SHARE)}`}
          </li>
        ))}
      </ul>
    </div>
  );
}
