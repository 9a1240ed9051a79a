// Calls that carry a password must not leave for a home host on plain http.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/api';
import { jsonResponse, selectHost } from '../api/testing';

const REFUSED = 'Для удалённого управления нужен HTTPS на домашнем хосте';

const calls: [string, () => Promise<unknown>][] = [
  ['checkHostSsh', () => api.checkHostSsh({ sshHost: 'h', sshPassword: 'pw' })],
  ['provisionHost', () => api.provisionHost({ sshHost: 'h', sshPassword: 'pw' })],
  ['reconfigureHost', () => api.reconfigureHost(1, { sshPassword: 'pw' })],
  ['updateHost', () => api.updateHost(1, 'pw')],
  ['startHostAdminPanel', () => api.startHostAdminPanel(1, 'pw')],
  ['getHostAdminPanel', () => api.getHostAdminPanel(1)],
  ['startHostWebUi', () => api.startHostWebUi(1, 'pw')],
  ['connectHosts', () => api.connectHosts(1, 2, 'a', 'b')],
  ['uninstallProvisionJob', () => api.uninstallProvisionJob(1, 'pw')],
];

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  fetchMock = vi.fn(async () => jsonResponse({ ok: true, job: { id: 1, status: 'pending' } }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe('secure home check of calls with secrets', () => {
  it.each(calls)('%s is refused before any request on plain http to a remote home', async (_name, call) => {
    selectHost('http://203.0.113.5:3001');
    await expect(call()).rejects.toThrow(REFUSED);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each(['https://home.example.com', 'http://127.0.0.1:8787', 'http://localhost:3001', 'http://[::1]:3001'])('goes out to %s', async (base) => {
    selectHost(base);
    for (const [, call] of calls) await call();
    expect(fetchMock).toHaveBeenCalledTimes(calls.length);
  });

  it('leaves reads without secrets alone', async () => {
    selectHost('http://203.0.113.5:3001');
    await api.getProvisionJob(1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});
