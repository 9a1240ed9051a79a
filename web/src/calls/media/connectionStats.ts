// Six figures for the connection-quality indicator, from the WebRTC statistics of all the session's
// tracks. Rates and loss are differences to the previous sample, so the first sample has none.

export type StatsSide = 'publisher' | 'subscriber';
export type ConnectionQualityText = 'excellent' | 'good' | 'poor' | 'unknown' | string;

export interface ConnectionStatsSample {
  rttMs: number | null;
  jitterMs: number | null;
  lossPercent: number | null;
  uploadKbps: number | null;
  downloadKbps: number | null;
  quality: ConnectionQualityText;
}

export interface SideReport {
  side: StatsSide;
  report: RTCStatsReport | Map<string, Record<string, unknown>> | Iterable<[string, Record<string, unknown>]>;
}

interface Kept {
  bytesSent: number;
  bytesReceived: number;
  packetsLost: number;
  packetsReceived: number;
  timestamp: number;
}

export const EMPTY_STATS: Readonly<ConnectionStatsSample> = { rttMs: null, jitterMs: null, lossPercent: null, uploadKbps: null, downloadKbps: null, quality: 'unknown' };

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const maxOf = (a: number | null, b: number | null) => (b === null ? a : a === null ? b : Math.max(a, b));

function entriesOf(report: SideReport['report']): Iterable<[string, Record<string, unknown>]> {
  const r = report as { entries?: () => Iterable<[string, Record<string, unknown>]> };
  return typeof r.entries === 'function' ? r.entries() : (report as Iterable<[string, Record<string, unknown>]>);
}

export class ConnectionStatsSampler {
  private kept = new Map<string, Kept>();

  reset(): void {
    this.kept.clear();
  }

  sample(reports: SideReport[], quality: ConnectionQualityText = 'unknown'): ConnectionStatsSample {
    const merged = new Map<string, Record<string, unknown>>();
    for (const { side, report } of reports) {
      for (const [id, entry] of entriesOf(report)) merged.set(`${side}:${(entry.id as string | undefined) ?? id}`, entry);
    }

    let rtt: number | null = null;
    let jitter: number | null = null;
    let upload = 0;
    let download = 0;
    let ratesValid = false;
    let lost = 0;
    let received = 0;
    let lossValid = false;
    const next = new Map<string, Kept>();

    for (const [key, e] of merged) {
      const type = e.type;
      if (type === 'candidate-pair' && e.state === 'succeeded' && (e.nominated === true || e.selected === true)) {
        const r = num(e.currentRoundTripTime);
        if (r !== null) rtt = maxOf(rtt, r * 1000);
      } else if (type === 'remote-inbound-rtp') {
        const r = num(e.roundTripTime);
        if (r !== null) rtt = maxOf(rtt, r * 1000);
      }
      if (type !== 'inbound-rtp' && type !== 'outbound-rtp') continue;
      const j = num(e.jitter);
      if (j !== null) jitter = maxOf(jitter, j * 1000);
      const now: Kept = {
        bytesSent: num(e.bytesSent) ?? 0,
        bytesReceived: num(e.bytesReceived) ?? 0,
        packetsLost: Math.max(0, num(e.packetsLost) ?? 0),
        packetsReceived: num(e.packetsReceived) ?? 0,
        timestamp: num(e.timestamp) ?? 0,
      };
      next.set(key, now);
      const before = this.kept.get(key);
      if (!before || !(before.timestamp < now.timestamp)) continue;
      const dt = (now.timestamp - before.timestamp) / 1000;
      if (now.bytesSent >= before.bytesSent && now.bytesReceived >= before.bytesReceived) {
        upload += ((now.bytesSent - before.bytesSent) * 8) / dt / 1000;
        download += ((now.bytesReceived - before.bytesReceived) * 8) / dt / 1000;
        ratesValid = true;
      }
      if (type === 'inbound-rtp' && num(e.packetsLost) !== null && now.packetsReceived >= before.packetsReceived) {
        lost += Math.max(0, now.packetsLost - before.packetsLost);
        received += now.packetsReceived - before.packetsReceived;
        lossValid = true;
      }
    }
    this.kept = next;

    const lossPercent = lossValid && lost + received > 0 ? (lost / (lost + received)) * 100 : null;
    let q = quality;
    if (quality === 'unknown' && rtt !== null) {
      const loss = lossPercent ?? 0;
      q = rtt > 300 || loss > 5 ? 'poor' : rtt > 150 || loss > 1 ? 'good' : 'excellent';
    }
    return {
      rttMs: rtt,
      jitterMs: jitter,
      lossPercent,
      uploadKbps: ratesValid ? upload : null,
      downloadKbps: ratesValid ? download : null,
      quality: q,
    };
  }
}

interface StatsTrack {
  getRTCStatsReport?: () => Promise<RTCStatsReport | undefined>;
}
interface StatsPublication {
  track?: StatsTrack | null;
}
interface StatsParticipant {
  trackPublications: Map<string, StatsPublication>;
  connectionQuality?: string;
}
export interface StatsRoom {
  localParticipant: StatsParticipant;
  remoteParticipants: Map<string, StatsParticipant>;
}

/** Every published track's report, asked all at once; a failed request is left out. */
export async function collectStatsReports(room: StatsRoom): Promise<SideReport[]> {
  const asks: Promise<SideReport | null>[] = [];
  const ask = (side: StatsSide, p: StatsParticipant) => {
    for (const pub of p.trackPublications.values()) {
      const track = pub.track;
      if (!track || typeof track.getRTCStatsReport !== 'function') continue;
      asks.push(
        Promise.resolve()
          .then(() => track.getRTCStatsReport!())
          .then((report) => (report ? { side, report } : null))
          .catch(() => null),
      );
    }
  };
  ask('publisher', room.localParticipant);
  for (const p of room.remoteParticipants.values()) ask('subscriber', p);
  return (await Promise.all(asks)).filter((r): r is SideReport => r !== null);
}
