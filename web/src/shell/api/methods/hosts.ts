// Host management: the host catalogue, provisioning jobs, host links and remote management
// servers ("sources"). A job that lives on another management server is driven through the home
// host and shown under a negative local id.

import { getApiUrl, getCatalogueApiBases } from '../addresses';
import { getHostSessionToken, withoutTrailingSlash } from '../hosts';
import { ApiError, DEFAULT_FETCH_TIMEOUT_MS, apiRequest, errorText, timeoutSignal, universalFetch } from '../requestCore';
import { snapshotScope } from '../snapshotCache';
import { translate } from '../../i18n';

type Json = Record<string, unknown>;

export interface RemoteJobReference {
  sourceId: number | string;
  remoteId: number;
  hostname: string;
  scope: string;
}

// The errors of this module, in the interface language of the moment they are raised.
type HostErrorKey =
  | 'remoteHostGone'
  | 'remoteScopeChanged'
  | 'secureHomeRequired'
  | 'oneServerOnly'
  | 'signInToHostFirst'
  | 'deleteRecordFailed'
  | 'uninstallRemoteFailed';
const hostError = (key: HostErrorKey) => new ApiError(translate().hostAdd[key]);

// ---------------------------------------------------------------------------------------------
// Local ids of remote jobs

const localIds = new Map<string, number>(); // scope|source|remote id -> local id
const references = new Map<number, RemoteJobReference>();
let nextLocalId = -1;

function localIdFor(sourceId: number | string, remoteId: number, hostname: string): number {
  const scope = snapshotScope();
  const key = `${scope}|${sourceId}|${remoteId}`;
  let id = localIds.get(key);
  if (id === undefined) {
    id = nextLocalId;
    nextLocalId -= 1;
    localIds.set(key, id);
    references.set(id, { sourceId, remoteId, hostname, scope });
  }
  return id;
}

/** The remote job behind a negative id, when it belongs to the current scope. */
export function remoteJobReference(jobId: number): RemoteJobReference | null {
  const reference = references.get(jobId);
  return reference && reference.scope === snapshotScope() ? reference : null;
}

function requireReference(jobId: number): RemoteJobReference {
  const reference = remoteJobReference(jobId);
  if (!reference) throw hostError('remoteHostGone');
  return reference;
}

function mapJob(job: unknown, sourceId: number | string, hostname: string): unknown {
  if (!job || typeof job !== 'object') return job;
  const record = job as Json;
  const remoteId = Number(record.id);
  if (!Number.isFinite(remoteId)) return { ...record, managementHost: hostname };
  return { ...record, id: localIdFor(sourceId, remoteId, hostname), managementHost: hostname };
}

function mapLink(link: unknown, sourceId: number | string, hostname: string): { source_id: number; target_id: number } | null {
  if (!link || typeof link !== 'object') return null;
  const record = link as Json;
  return {
    source_id: localIdFor(sourceId, Number(record.source_id), hostname),
    target_id: localIdFor(sourceId, Number(record.target_id), hostname),
  };
}

// ---------------------------------------------------------------------------------------------
// Remote operations

/** The home host must be reached over https (or http on the loopback) for remote management. */
export function assertSecureHome(): void {
  let url: URL;
  try {
    url = new URL(getApiUrl());
  } catch {
    throw hostError('secureHomeRequired');
  }
  if (url.protocol === 'https:') return;
  if (url.protocol === 'http:' && ['localhost', '127.0.0.1', '[::1]'].includes(url.hostname)) return;
  throw hostError('secureHomeRequired');
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
async function remoteOperation<T = any>(
  sourceId: number | string,
  action: string,
  jobId: number,
  data?: unknown,
  scope?: string,
): Promise<T> {
  if (scope !== undefined && scope !== snapshotScope()) throw hostError('remoteScopeChanged');
  assertSecureHome();
  const body: Json = { action, jobId };
  if (data !== undefined) body.data = data;
  return apiRequest<T>(`/api/hosts/remote-management/${encodeURIComponent(String(sourceId))}/operation`, {
    method: 'POST',
    body: JSON.stringify(body),
  });
}

/**
 * A body that carries a password or key (SSH, SMTP, storage) goes only to a home host reached over
 * https, or over http on the loopback: plain http elsewhere would hand the secret to the network.
 */
function carryingSecret<T>(send: () => Promise<T>): Promise<T> {
  try {
    assertSecureHome();
  } catch (error) {
    return Promise.reject(error);
  }
  return send();
}

function onReference<T>(reference: RemoteJobReference, action: string, data?: unknown): Promise<T> {
  return remoteOperation<T>(reference.sourceId, action, reference.remoteId, data, reference.scope);
}

function operationResult(answer: unknown): unknown {
  return answer && typeof answer === 'object' && 'result' in (answer as Json) ? (answer as Json).result : answer;
}

function jobAnswer(answer: unknown, reference: RemoteJobReference): { job: unknown } {
  const result = operationResult(answer);
  const job = result && typeof result === 'object' && 'job' in (result as Json) ? (result as Json).job : result;
  return { job: mapJob(job, reference.sourceId, reference.hostname) };
}

/** A job method: the home host's request for ids of 0 or more, the remote action otherwise. */
function jobCall<T>(
  jobId: number,
  local: () => Promise<T>,
  remote: (reference: RemoteJobReference) => Promise<unknown>,
): Promise<T> {
  if (jobId >= 0) return local();
  let reference: RemoteJobReference;
  try {
    reference = requireReference(jobId);
  } catch (error) {
    return Promise.reject(error);
  }
  return remote(reference) as Promise<T>;
}

interface ManagementSource {
  id: number | string;
  hostname?: string;
  host?: string;
  [field: string]: unknown;
}

function sourceName(source: ManagementSource): string {
  return String(source.hostname ?? source.host ?? source.id);
}

async function listSources(): Promise<ManagementSource[]> {
  try {
    const answer = await apiRequest<unknown>('/api/hosts/remote-management/sources');
    const list = Array.isArray(answer) ? answer : (answer as Json | null)?.sources;
    return Array.isArray(list) ? (list as ManagementSource[]).filter((s) => s && s.id !== undefined) : [];
  } catch {
    return [];
  }
}

function listOf(answer: unknown, field: string): unknown[] {
  const result = operationResult(answer);
  if (Array.isArray(result)) return result;
  const list = result && typeof result === 'object' ? (result as Json)[field] : undefined;
  return Array.isArray(list) ? list : [];
}

function post(path: string, body?: unknown) {
  return apiRequest(path, { method: 'POST', ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
}

function put(path: string, body: unknown) {
  return apiRequest(path, { method: 'PUT', body: JSON.stringify(body) });
}

function connectHostsNow(sourceId: number, targetId: number, sourcePassword: string, targetPassword: string): Promise<unknown> {
  if (sourceId >= 0 && targetId >= 0) {
    return post('/api/hosts/network/connect', { sourceId, targetId, sourcePassword, targetPassword });
  }
  if (sourceId >= 0 || targetId >= 0) return Promise.reject(hostError('oneServerOnly'));
  let source: RemoteJobReference;
  let target: RemoteJobReference;
  try {
    source = requireReference(sourceId);
    target = requireReference(targetId);
  } catch (error) {
    return Promise.reject(error);
  }
  if (String(source.sourceId) !== String(target.sourceId)) return Promise.reject(hostError('oneServerOnly'));
  return onReference(source, 'connect', { targetId: target.remoteId, sourcePassword, targetPassword });
}

const JOBS = '/api/hosts/provision-jobs';

// ---------------------------------------------------------------------------------------------

export const hostMethods = {
  /** The public host catalogues of the current and the home API base; first seen wins. */
  fetchHostCatalog: async (): Promise<Json[]> => {
    const seen = new Set<string>();
    const hosts: Json[] = [];
    for (const base of getCatalogueApiBases()) {
      try {
        const answer = await universalFetch<{ hosts?: unknown }>(`${base}/federation/v1/hosts`, {
          signal: timeoutSignal(DEFAULT_FETCH_TIMEOUT_MS),
        });
        const list = Array.isArray(answer?.hosts) ? answer.hosts : [];
        for (const entry of list) {
          if (!entry || typeof entry !== 'object') continue;
          const hostname = (entry as Json).hostname;
          if (typeof hostname !== 'string' || !hostname || seen.has(hostname)) continue;
          seen.add(hostname);
          hosts.push(entry as Json);
        }
      } catch {
        // A failing catalogue is skipped.
      }
    }
    return hosts;
  },

  getHostReadiness: () =>
    apiRequest<{ installing: boolean; files: boolean; media: boolean }>('/api/host/readiness'),

  checkHostSsh: (details: Json) =>
    carryingSecret(() => {
      const jobId = Number(details?.jobId);
      if (Number.isFinite(jobId) && jobId < 0) {
        return jobCall(jobId, () => Promise.resolve(null), (ref) => onReference(ref, 'check-ssh', details).then(operationResult));
      }
      return post('/api/hosts/provision/check', details);
    }),

  provisionHost: (details: Json) => carryingSecret(() => post('/api/hosts/provision', details)),

  listHostLinks: async (): Promise<{ links: Array<{ source_id: number; target_id: number }> }> => {
    const local = await apiRequest<{ links?: unknown[] } | null>('/api/hosts/network');
    const links = (Array.isArray(local?.links) ? local.links : [])
      .map((link) => (link && typeof link === 'object' ? (link as Json) : null))
      .filter((link): link is Json => link !== null)
      .map((link) => ({ source_id: Number(link.source_id), target_id: Number(link.target_id) }));
    for (const source of await listSources()) {
      try {
        const answer = await remoteOperation(source.id, 'links', 0);
        for (const link of listOf(answer, 'links')) {
          const mapped = mapLink(link, source.id, sourceName(source));
          if (mapped) links.push(mapped);
        }
      } catch {
        // An unreachable source adds nothing.
      }
    }
    return { links };
  },

  connectHosts: (sourceId: number, targetId: number, sourcePassword: string, targetPassword: string) =>
    carryingSecret(() => connectHostsNow(sourceId, targetId, sourcePassword, targetPassword)),

  reconfigureHost: (jobId: number, configuration: unknown) =>
    carryingSecret(() =>
      jobCall(
        jobId,
        () => put(`${JOBS}/${jobId}/configuration`, configuration),
        (ref) => onReference(ref, 'configure', configuration).then((a) => jobAnswer(a, ref)),
      ),
    ),

  /** Creates a guild on another host with that host's stored session. */
  createGuildOnHost: (apiBase: string, guild: unknown) => {
    const base = withoutTrailingSlash(apiBase);
    const token = getHostSessionToken(base);
    if (!token) return Promise.reject(hostError('signInToHostFirst'));
    return universalFetch(`${base}/api/guilds`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(guild),
    });
  },

  updateHost: (jobId: number, sshPassword: string, sshHostFingerprint?: string) =>
    carryingSecret(() =>
      jobCall(
        jobId,
        () => post(`${JOBS}/${jobId}/update`, { sshPassword, sshHostFingerprint }),
        (ref) => onReference(ref, 'update', { sshPassword, sshHostFingerprint }).then((a) => jobAnswer(a, ref)),
      ),
    ),

  startHostAdminPanel: (jobId: number, sshPassword: string) =>
    carryingSecret(() =>
      jobCall(
        jobId,
        () => post(`${JOBS}/${jobId}/admin-panel`, { sshPassword }),
        (ref) => onReference(ref, 'panel-install', { sshPassword }).then((a) => jobAnswer(a, ref)),
      ),
    ),

  // The answer carries the panel owner's password: it is a secret like the ones sent above.
  getHostAdminPanel: (jobId: number) =>
    carryingSecret(() =>
      jobCall(
        jobId,
        () => apiRequest(`${JOBS}/${jobId}/admin-panel`),
        (ref) => onReference(ref, 'panel-credentials').then(operationResult),
      ),
    ),

  startHostWebUi: (jobId: number, sshPassword: string) =>
    carryingSecret(() =>
      jobCall(
        jobId,
        () => post(`${JOBS}/${jobId}/web-ui`, { sshPassword }),
        (ref) => onReference(ref, 'web-ui', { sshPassword }).then((a) => jobAnswer(a, ref)),
      ),
    ),

  saveHostLayout: (jobId: number, layout: unknown) =>
    jobCall(
      jobId,
      () => put(`${JOBS}/${jobId}/layout`, { layout }),
      (ref) => onReference(ref, 'layout', { layout }).then((a) => jobAnswer(a, ref)),
    ),

  listProvisionJobs: async (): Promise<{
    jobs: unknown[];
    managementSources?: ManagementSource[];
    unavailableSources?: string[];
  }> => {
    const local = await apiRequest<{ jobs?: unknown[] } | null>(JOBS);
    const jobs: unknown[] = Array.isArray(local?.jobs) ? [...local.jobs] : [];
    let sources: ManagementSource[];
    try {
      const answer = await apiRequest<unknown>('/api/hosts/remote-management/sources');
      const list = Array.isArray(answer) ? answer : (answer as Json | null)?.sources;
      sources = Array.isArray(list) ? (list as ManagementSource[]).filter((s) => s && s.id !== undefined) : [];
    } catch (error) {
      if ((error as ApiError).status === 404) return { jobs };
      return { jobs, unavailableSources: [errorText(error) || translate().hostAdd.managementServers] };
    }
    const unavailableSources: string[] = [];
    for (const source of sources) {
      try {
        const answer = await remoteOperation(source.id, 'list', 0);
        for (const job of listOf(answer, 'jobs')) jobs.push(mapJob(job, source.id, sourceName(source)));
      } catch {
        unavailableSources.push(sourceName(source));
      }
    }
    return { jobs, managementSources: sources, unavailableSources };
  },

  claimHostOwnership: async (host: string, offerId: string) => {
    assertSecureHome();
    return post('/api/hosts/remote-management/claim', { host, offerId });
  },

  addHostManagementSource: async (host: string) => {
    assertSecureHome();
    return post('/api/hosts/remote-management/sources', { host });
  },

  removeHostManagementSource: async (id: number | string) => {
    assertSecureHome();
    return apiRequest(`/api/hosts/remote-management/sources/${id}`, { method: 'DELETE' });
  },

  getProvisionJob: (jobId: number) =>
    jobCall(
      jobId,
      () => apiRequest(`${JOBS}/${jobId}`),
      (ref) => onReference(ref, 'get').then((a) => jobAnswer(a, ref)),
    ),

  cancelProvisionJob: (jobId: number) =>
    jobCall(
      jobId,
      () => post(`${JOBS}/${jobId}/cancel`),
      (ref) => onReference(ref, 'cancel').then((a) => jobAnswer(a, ref)),
    ),

  deleteProvisionJob: (jobId: number) =>
    jobCall(
      jobId,
      () => apiRequest(`${JOBS}/${jobId}`, { method: 'DELETE' }),
      (ref) =>
        onReference(ref, 'delete').then((answer) => {
          if (operationResult(answer) === 'deleted') return { ok: true };
          throw hostError('deleteRecordFailed');
        }),
    ),

  checkProvisionReachability: (jobId: number) =>
    jobCall(
      jobId,
      () => apiRequest<{ reachable: boolean }>(`${JOBS}/${jobId}/reachability`),
      (ref) => onReference(ref, 'reachability').then(operationResult),
    ),

  uninstallProvisionJob: (jobId: number, sshPassword: string) =>
    carryingSecret(() =>
      jobCall(
        jobId,
        () => post(`${JOBS}/${jobId}/uninstall`, { sshPassword }),
        (ref) =>
          onReference(ref, 'uninstall', { sshPassword }).then((answer) => {
            if (operationResult(answer) === 'deleted') return { ok: true };
            throw hostError('uninstallRemoteFailed');
          }),
      ),
    ),
};
