// The connection-quality indicator of a call view's header: a dot and the ping, and on a press a
// popover with the connection's statistics, above every other layer and inside a full-screen tile.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useDictionaryText } from '../../shell/api/deps';
import type { CallManager } from '../CallManager';

interface Stats {
  quality?: string;
  rttMs?: number;
  lossPercent?: number;
  jitterMs?: number;
  uploadKbps?: number;
  downloadKbps?: number;
}

/** A dot and the ping while connected; the manager's statistics every 3 s (when it has them). */
export function ConnectionQualityIndicator({ client, connected, bitrate }: { client: CallManager | null; connected: boolean; bitrate?: number }) {
  const text = useDictionaryText();
  const [stats, setStats] = useState<Stats | null>(null);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const popover = useRef<HTMLDivElement | null>(null);
  // Escape or a press anywhere else closes it.
  useEffect(() => {
    if (!open) return;
    const key = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    const press = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (target && (popover.current?.contains(target) || trigger.current?.contains(target))) return;
      setOpen(false);
    };
    document.addEventListener('keydown', key);
    document.addEventListener('pointerdown', press, true);
    return () => {
      document.removeEventListener('keydown', key);
      document.removeEventListener('pointerdown', press, true);
    };
  }, [open]);
  const toggle = () => {
    const r = trigger.current?.getBoundingClientRect();
    if (r) setPlace({ top: r.bottom + 4, right: Math.max(8, window.innerWidth - r.right) });
    setOpen((o) => !o);
  };
  useEffect(() => {
    setStats(null);
    setOpen(false);
    const read = (client as unknown as { getConnectionStats?: () => Promise<Stats> } | null)?.getConnectionStats;
    if (!connected || !client || typeof read !== 'function') return;
    let pending = false;
    let stop = false;
    const tick = () => {
      if (pending || document.visibilityState === 'hidden') return;
      pending = true;
      read
        .call(client)
        .then(
          (s) => !stop && setStats(s ?? null),
          () => !stop && setStats(null),
        )
        .finally(() => (pending = false));
    };
    tick();
    const timer = setInterval(tick, 3000);
    return () => {
      stop = true;
      clearInterval(timer);
    };
  }, [client, connected]);
  if (!connected) return null;
  const q = stats?.quality;
  const label =
    q === 'excellent' ? text('voice.qualityExcellent') : q === 'good' ? text('voice.qualityGood') : q === 'poor' ? text('voice.qualityPoor') : q === 'lost' ? text('voice.qualityLost') : text('voice.qualityMeasuring');
  const ping = typeof stats?.rttMs === 'number' ? text('voice.valueMs').replace('{value}', String(Math.round(stats.rttMs))) : '—';
  const colour = q === 'poor' || q === 'lost' ? 'var(--accent-danger, #dc2626)' : q === 'excellent' || q === 'good' ? 'var(--accent-success, #16a34a)' : 'var(--text-muted, #888)';
  const value = (v: number | undefined, key: 'voice.valueMs' | 'voice.valueKbps' | 'voice.valuePercent', digits = 0) =>
    typeof v === 'number' ? text(key).replace('{value}', v.toFixed(digits)) : '—';
  return (
    <span className="call-quality">
      <button type="button" className="call-quality__trigger" title={`${label} · ${ping}`} aria-label={`${text('voice.connectionQualityTitle')}: ${label}, ${ping}`} onClick={toggle} ref={trigger}>
        <span className="call-quality__dot" style={{ background: colour }} />
        {ping}
      </button>
      {open &&
        createPortal(
          <div ref={popover} className="call-quality__popover" role="dialog" aria-label={text('voice.connectionQualityTitle')} style={place ?? undefined}>
            <div className="call-quality__title">{text('voice.connectionQualityTitle')}</div>
            <div>{label}</div>
            <dl>
              <dt>{text('voice.metricPing')}</dt>
              <dd>{value(stats?.rttMs, 'voice.valueMs')}</dd>
              <dt>{text('voice.metricPacketLoss')}</dt>
              <dd>{value(stats?.lossPercent, 'voice.valuePercent', 1)}</dd>
              <dt>{text('voice.metricJitter')}</dt>
              <dd>{value(stats?.jitterMs, 'voice.valueMs')}</dd>
              <dt>{text('voice.metricUpload')}</dt>
              <dd>{value(stats?.uploadKbps, 'voice.valueKbps')}</dd>
              <dt>{text('voice.metricDownload')}</dt>
              <dd>{value(stats?.downloadKbps, 'voice.valueKbps')}</dd>
              {bitrate !== undefined && (
                <>
                  <dt>{text('voice.metricVoiceBitrate')}</dt>
                  <dd>{text('voice.valueKbps').replace('{value}', String(bitrate))}</dd>
                </>
              )}
            </dl>
          </div>,
          // Above the header and inside a full-screen tile, which alone is shown then.
          document.fullscreenElement ?? document.body,
        )}
    </span>
  );
}
