import { describe, expect, it } from 'vitest';
import { collectStatsReports, ConnectionStatsSampler, type SideReport } from './connectionStats';

type Entry = Record<string, unknown>;
const report = (side: 'publisher' | 'subscriber', ...entries: Entry[]): SideReport => ({ side, report: new Map(entries.map((e) => [e.id as string, e])) });
const pair = (rtt: number, extra: Entry = {}): Entry => ({ id: 'cp', type: 'candidate-pair', state: 'succeeded', nominated: true, currentRoundTripTime: rtt, ...extra });
const inbound = (t: number, bytes: number, lost: number, recv: number, jitter = 0.004): Entry => ({
  id: 'in',
  type: 'inbound-rtp',
  timestamp: t,
  bytesReceived: bytes,
  packetsLost: lost,
  packetsReceived: recv,
  jitter,
});
const outbound = (t: number, bytes: number): Entry => ({ id: 'out', type: 'outbound-rtp', timestamp: t, bytesSent: bytes });

describe('ConnectionStatsSampler', () => {
  it('has no rates or loss in the first sample, then both rates and the loss', () => {
    const s = new ConnectionStatsSampler();
    const first = s.sample([report('publisher', pair(0.04), outbound(1000, 0)), report('subscriber', inbound(1000, 0, 0, 0))]);
    expect(first).toEqual({ rttMs: 40, jitterMs: 4, lossPercent: null, uploadKbps: null, downloadKbps: null, quality: 'excellent' });

    const second = s.sample([report('publisher', pair(0.05), outbound(3000, 16_000)), report('subscriber', inbound(3000, 32_000, 1, 99))]);
    expect(second.uploadKbps).toBeCloseTo(64);
    expect(second.downloadKbps).toBeCloseTo(128);
    expect(second.lossPercent).toBeCloseTo(1);
    expect(second.rttMs).toBe(50);
  });

  it('gives no rate for an entry whose byte counter went down (a restarted stream)', () => {
    const s = new ConnectionStatsSampler();
    s.sample([report('subscriber', inbound(1000, 50_000, 0, 100))]);
    const after = s.sample([report('subscriber', inbound(2000, 10, 0, 101))]);
    expect(after.downloadKbps).toBeNull();
    expect(after.uploadKbps).toBeNull();
  });

  it.each([
    [301, 0, 'poor'],
    [100, 6, 'poor'],
    [151, 0, 'good'],
    [100, 1.1, 'good'],
    [150, 1, 'excellent'],
  ])('rates %d ms with %d %% loss as %s', (rtt, lossPct, quality) => {
    const s = new ConnectionStatsSampler();
    s.sample([report('subscriber', inbound(1000, 0, 0, 0), pair(rtt / 1000))]);
    const lost = lossPct * 10;
    const out = s.sample([report('subscriber', inbound(2000, 1000, lost, 1000 - lost), pair(rtt / 1000))]);
    expect(out.quality).toBe(quality);
  });

  it("keeps the library's quality, and stays unknown without a round-trip time", () => {
    const s = new ConnectionStatsSampler();
    expect(s.sample([report('subscriber', inbound(1000, 0, 0, 0))]).quality).toBe('unknown');
    expect(s.sample([report('subscriber', pair(0.5))], 'excellent').quality).toBe('excellent');
    // Unselected pairs do not count; remote-inbound round trips do.
    expect(s.sample([report('publisher', pair(0.9, { nominated: false }))]).rttMs).toBeNull();
    expect(s.sample([report('publisher', { id: 'ri', type: 'remote-inbound-rtp', roundTripTime: 0.2 })]).rttMs).toBe(200);
  });
});

describe('collectStatsReports', () => {
  it('asks every published track and leaves out a failing one', async () => {
    const ok = (id: string) => ({ track: { getRTCStatsReport: async () => new Map([[id, { id, type: 'outbound-rtp' }]]) as unknown as RTCStatsReport } });
    const failing = { track: { getRTCStatsReport: async () => Promise.reject(new Error('closed')) } };
    const room = {
      localParticipant: { trackPublications: new Map<string, object>([['a', ok('mic')], ['b', { track: null }]]) },
      remoteParticipants: new Map([['2', { trackPublications: new Map<string, object>([['c', failing], ['d', ok('cam')]]) }]]),
    };
    const reports = await collectStatsReports(room as never);
    expect(reports.map((r) => r.side)).toEqual(['publisher', 'subscriber']);
  });
});
