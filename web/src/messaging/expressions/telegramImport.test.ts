import { beforeEach, describe, expect, it, vi } from 'vitest';

const server = vi.hoisted(() => ({ packs: [] as Array<{ id: number; title: string }>, imported: [] as Array<[number, number]>, refuse: (_index: number, _attempt: number): unknown => null, attempts: new Map<number, number>() }));
vi.mock('../../shell/api/requestCore', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../shell/api/requestCore')>()),
  currentSession: () => ({ apiBase: 'http://home.example', token: 't' }),
  apiRequest: async (path: string, init?: RequestInit) => {
    const body = JSON.parse(String(init?.body ?? '{}'));
    if (path === '/api/expression-packs') {
      const pack = { id: server.packs.length + 1, title: body.title };
      server.packs.push(pack);
      return { pack };
    }
    const packId = Number(/\/api\/expression-packs\/(\d+)\/telegram-items/.exec(path)![1]);
    const attempt = server.attempts.get(body.index) ?? 0;
    server.attempts.set(body.index, attempt + 1);
    const refusal = server.refuse(body.index, attempt);
    if (refusal) throw refusal;
    server.imported.push([packId, body.index]);
    return {};
  },
}));

import { ApiError } from '../../shell/api/requestCore';
import { chunkTitle, failureAction, importTelegramItems, newImportPlan, retryAfterMs, type TelegramPreview } from './telegramImport';

const preview = (count: number): TelegramPreview => ({ ticket: 'tk', kind: 'sticker', title: 'Cats', items: Array.from({ length: count }, (_, index) => ({ index, emoji: '🐱', format: 'static', size: 10 })) });
const all = (count: number) => Array.from({ length: count }, (_, i) => i);

describe('the import plan', () => {
  beforeEach(() => {
    server.packs = [];
    server.imported = [];
    server.attempts = new Map();
    server.refuse = () => null;
  });

  it('splits 250 items into three packs of 100, 100 and 50 titled by their chunk', async () => {
    const plan = newImportPlan(all(250), '  Cats ');
    const result = await importTelegramItems({ plan, preview: preview(250), userPacks: 0, shouldStop: () => false });
    expect(result).toMatchObject({ done: 250, total: 250, failed: [], stopped: false });
    expect(server.packs.map((p) => p.title)).toEqual(['Cats (1/3)', 'Cats (2/3)', 'Cats (3/3)']);
    expect([1, 2, 3].map((id) => server.imported.filter(([p]) => p === id).length)).toEqual([100, 100, 50]);
    expect(chunkTitle('x'.repeat(80), 0, 3)).toBe(`${'x'.repeat(74)} (1/3)`);
    expect(chunkTitle('x'.repeat(80), 0, 1)).toHaveLength(80);
  });

  it('refuses a set that needs two packs with 99 packs, allows it with 98, and refuses unknown items', async () => {
    await expect(importTelegramItems({ plan: newImportPlan(all(150), 'Cats'), preview: preview(150), userPacks: 99, shouldStop: () => false })).rejects.toThrow('Недостаточно места для новых наборов (максимум 100).');
    expect(server.packs).toEqual([]);
    await expect(importTelegramItems({ plan: newImportPlan(all(150), 'Cats'), preview: preview(150), userPacks: 98, shouldStop: () => false })).resolves.toMatchObject({ done: 150 });
    await expect(importTelegramItems({ plan: newImportPlan([0, 7], 'Cats'), preview: preview(3), userPacks: 0, shouldStop: () => false })).rejects.toThrow('Invalid selection');
  });

  it('lists a 422 item and goes on; a 403 ends the run; a retry after a stop makes no second pack', async () => {
    server.refuse = (index) => (index === 1 ? new ApiError('Animation is longer than 3 s', 422) : index === 3 ? new ApiError('Forbidden', 403) : null);
    const plan = newImportPlan(all(5), 'Cats');
    await expect(importTelegramItems({ plan, preview: preview(5), userPacks: 0, shouldStop: () => false })).rejects.toThrow('Forbidden');
    expect(plan.completed).toEqual([0, 2]);
    server.refuse = () => null;
    let asked = 0;
    const stopped = await importTelegramItems({ plan, preview: preview(5), userPacks: 1, shouldStop: () => asked++ > 1 });
    expect(stopped.stopped).toBe(true);
    const done = await importTelegramItems({ plan, preview: preview(5), userPacks: 1, shouldStop: () => false });
    expect(done).toMatchObject({ done: 5, stopped: false });
    expect(server.packs).toHaveLength(1);
    expect(server.imported.map(([, i]) => i)).toEqual([0, 2, 1, 3, 4]);
  });

  it('waits as the server asks before trying an item again', async () => {
    server.refuse = (index, attempt) => (index === 0 && attempt === 0 ? new ApiError('Slow down', 429, '3') : null);
    const waits: number[] = [];
    await importTelegramItems({ plan: newImportPlan([0], 'Cats'), preview: preview(1), userPacks: 0, shouldStop: () => false, wait: async (ms) => void waits.push(ms) });
    expect(waits).toEqual([3000]);
    expect(server.attempts.get(0)).toBe(2);
  });
});

describe('retries', () => {
  const now = Date.parse('2030-01-01T00:00:00Z');
  it.each([
    [{ status: undefined }, 0, { kind: 'retry', waitMs: 1000 }],
    [{ status: undefined }, 1, { kind: 'retry', waitMs: 2000 }],
    [{ status: undefined }, 2, { kind: 'stop' }],
    [{ status: 408 }, 0, { kind: 'retry', waitMs: 1000 }],
    [{ status: 502 }, 1, { kind: 'retry', waitMs: 2000 }],
    [{ status: 504 }, 2, { kind: 'stop' }],
    [{ status: 429, retryAfter: '3' }, 0, { kind: 'retry', waitMs: 3000 }],
    [{ status: 429, retryAfter: '30' }, 0, { kind: 'stop' }],
    [{ status: 503, retryAfter: 'Tue, 01 Jan 2030 00:00:10 GMT' }, 0, { kind: 'retry', waitMs: 10000 }],
    [{ status: 503, retryAfter: 'Tue, 01 Jan 2030 00:00:20 GMT' }, 0, { kind: 'stop' }],
    [{ status: 429, retryAfter: '0' }, 1, { kind: 'retry', waitMs: 2000 }],
    [{ status: 422 }, 0, { kind: 'skip' }],
    [{ status: 413 }, 0, { kind: 'skip' }],
    [{ status: 401 }, 0, { kind: 'stop' }],
    [{ status: 409 }, 0, { kind: 'stop' }],
    [{ status: 500 }, 0, { kind: 'stop' }],
    [{ status: 500, message: 'ffprobe could not read the file' }, 0, { kind: 'skip' }],
    [{ status: 500, message: 'FFmpeg failed' }, 0, { kind: 'skip' }],
  ] as const)('%j after %i retries', (error, attempt, expected) => {
    expect(failureAction(error, attempt, now)).toEqual(expected);
  });

  it('reads Retry-After as seconds or a date', () => {
    expect(retryAfterMs('5', now)).toBe(5000);
    expect(retryAfterMs('Tue, 01 Jan 2030 00:00:04 GMT', now)).toBe(4000);
    expect(retryAfterMs('soon', now)).toBeNull();
    expect(retryAfterMs(null, now)).toBeNull();
  });
});
