import { describe, expect, it } from 'vitest';
import { afterPoll, panelProgressLine, waitForJobEnd } from './jobState';
import type { ProvisionJob } from './provisioning';

const job = (status: string, id = 7): ProvisionJob => ({ id, status });

describe('polling the current job', () => {
  it.each([
    ['pending', 7, { keepPolling: true, openHost: false, refreshList: false, remembered: 7 }],
    ['running', null, { keepPolling: true, openHost: false, refreshList: false, remembered: null }],
    ['succeeded', 7, { keepPolling: false, openHost: true, refreshList: true, remembered: null }],
    // A job picked from the list is not the one submitted here: it is not opened.
    ['succeeded', 9, { keepPolling: false, openHost: false, refreshList: true, remembered: 9 }],
    ['succeeded', null, { keepPolling: false, openHost: false, refreshList: true, remembered: null }],
    ['failed', 7, { keepPolling: false, openHost: false, refreshList: true, remembered: 7 }],
    ['cancelled', 7, { keepPolling: false, openHost: false, refreshList: true, remembered: 7 }],
  ])('%s with remembered %s', (status, remembered, outcome) => {
    expect(afterPoll(job(status), remembered)).toEqual(outcome);
  });
});

describe('waiting for a task', () => {
  function clock() {
    let now = 0;
    return { now: () => now, sleep: async (ms: number) => void (now += ms) };
  }

  it('reads after each interval until the job is neither pending nor running', async () => {
    const answers = ['pending', 'running', 'running', 'succeeded'].map((s) => job(s));
    const seen: string[] = [];
    const c = clock();
    const end = await waitForJobEnd({ read: async () => answers.shift()!, onJob: (j) => seen.push(String(j.status)), intervalMs: 2500, ...c });
    expect(end?.status).toBe('succeeded');
    expect(seen).toEqual(['pending', 'running', 'running', 'succeeded']);
    expect(c.now()).toBe(10_000);
  });

  it('gives up after 300 s without reading past the limit', async () => {
    let reads = 0;
    const c = clock();
    const end = await waitForJobEnd({ read: async () => (reads++, job('running')), intervalMs: 2000, ...c });
    expect(end).toBeNull();
    expect(reads).toBe(150);
    expect(c.now()).toBe(300_000);
  });

  it('stops when cancelled and passes a failed read on', async () => {
    const c = clock();
    let reads = 0;
    expect(await waitForJobEnd({ read: async () => (reads++, job('running')), intervalMs: 2000, cancelled: () => reads >= 2, ...c })).toBeNull();
    expect(reads).toBe(2);
    await expect(waitForJobEnd({ read: async () => Promise.reject(new Error('down')), intervalMs: 2000, ...c })).rejects.toThrow('down');
  });

  it('shows the last log line without the trace prefix', () => {
    expect(panelProgressLine({ id: 1, status: 'running', progressLog: 'a\nTUVIMO_PANEL_TRACE: Starting the service\n' })).toBe('Starting the service');
    expect(panelProgressLine({ id: 1, status: 'running', progressLog: 'plain line' })).toBe('plain line');
    expect(panelProgressLine(null)).toBe('');
  });
});
