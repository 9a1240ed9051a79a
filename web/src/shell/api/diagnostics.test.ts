import { beforeEach, describe, expect, it, vi } from 'vitest';

async function load() {
  vi.resetModules();
  return import('./diagnostics');
}

beforeEach(() => localStorage.clear());

describe('connection diagnostics', () => {
  it('cut long texts, keep two levels of data and at most 200 events', async () => {
    const d = await load();
    d.logConnectionEvent('net', 'x'.repeat(500), {
      text: 'y'.repeat(400),
      list: Array.from({ length: 30 }, (_, i) => i),
      nested: { inner: { deep: 1 }, plain: 2 },
      fn: () => 1,
    });
    const [event] = d.getDiagnosticsSnapshot().events;
    expect(event.message).toHaveLength(300);
    expect(event.data).toEqual({
      text: `${'y'.repeat(300)}…`,
      list: Array.from({ length: 20 }, (_, i) => i),
      nested: { plain: 2 },
    });
    for (let i = 0; i < 200; i += 1) d.logConnectionEvent('net', `e${i}`);
    const events = d.getDiagnosticsSnapshot().events;
    expect(events).toHaveLength(200);
    expect(events[0].message).toBe('e199');
    expect(events.at(-1)?.message).toBe('e0');
  });

  it('count socket drops but not normal closes, and API errors by kind', async () => {
    const d = await load();
    d.logConnectionEvent('ws', 'соединение закрыто штатно', { event: 'clean_close', code: 1000 });
    d.logConnectionEvent('ws', 'обрыв соединения', { event: 'close', code: 1006 });
    d.logConnectionEvent('ws', 'ошибка сокета', { event: 'error' });
    d.recordApiError('/api/guilds', 403, 120);
    d.recordApiError('/api/x', 500, 6000);
    const snapshot = d.getDiagnosticsSnapshot({ appVersion: '1.2.5', session: { user_id: 1 } });
    expect(snapshot.connection.counters).toEqual({
      ws_opens: 0,
      ws_drops: 1,
      ws_errors: 1,
      api_errors: 2,
      api_unauthorized: 1,
      api_slow: 1,
    });
    expect(snapshot.connection.last_api_error).toMatchObject({ status: 500, url: '/api/x' });
    expect(snapshot.session).toEqual({ user_id: 1 });
    expect(d.getConnectionProblems()).toMatchObject({ problems: 4, drops: 1 });
  });
});
