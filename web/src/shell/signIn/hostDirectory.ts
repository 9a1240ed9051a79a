// Hosts on the sign-in screen: probing a typed address, the recent hosts, the public catalogue
// and the latency of its entries, and the flag and country name of a region code.

import { getCatalogueApiBases } from '../api/addresses';
import { HOME_API_BASE } from '../api/config';
import {
  RECENT_HOSTS_KEY,
  hostCandidatePlan,
  parseHostAddress,
  setSelectedHost,
  type HostAddress,
  type HostRecord,
} from '../api/hosts';
import { DEFAULT_FETCH_TIMEOUT_MS, errorText, timeoutSignal, universalFetch } from '../api/requestCore';
import { isRecord } from '../core/isRecord';

export const FEDERATION_PROTOCOL = 'tuvimo-federation/1';
export const RECENT_HOSTS_LIMIT = 5;
export const LATENCY_TIMEOUT_MS = 4000;

const env: Record<string, string | undefined> =
  (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

function defaultHomeHostname(): string {
  try {
    return new URL(HOME_API_BASE).host;
  } catch {
    return 'tuvimo.app';
  }
}

/** The built-in home host's name, shown before any host was chosen. */
export const HOME_HOSTNAME = env.VITE_TUVIMO_HOME_HOSTNAME || defaultHomeHostname();
/** The product's web site, home of the legal pages. */
export const WEB_SITE_ORIGIN = (env.VITE_TUVIMO_WEB_SITE || 'https://tuvimo.app').replace(/\/+$/, '');

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// ---------------------------------------------------------------------------------------------
// Recent hosts

export function readRecentHosts(): HostRecord[] {
  try {
    const raw = localStorage.getItem(RECENT_HOSTS_KEY);
    const parsed: unknown = raw ? JSON.parse(raw) : [];
    return Array.isArray(parsed) ? parsed.filter((h): h is HostRecord => isRecord(h) && typeof h.hostname === 'string') : [];
  } catch {
    return [];
  }
}

/** Puts a host at the front: unique by host name, newest first, at most five. */
export function rememberRecentHost(host: HostRecord): HostRecord[] {
  const name = text(host.hostname).toLowerCase();
  const next = [host, ...readRecentHosts().filter((h) => text(h.hostname).toLowerCase() !== name)].slice(0, RECENT_HOSTS_LIMIT);
  try {
    localStorage.setItem(RECENT_HOSTS_KEY, JSON.stringify(next));
  } catch {
    // ignored
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Probing an address

export type ProbeOutcome =
  | { kind: 'ok'; host: HostRecord }
  | { kind: 'invalid' }
  | { kind: 'noKey'; host: string }
  | { kind: 'failed'; host: string; error: string | null; plainHttpWithheld: boolean };

/** The host as the user named it: host name and, when one was typed, the port. */
export function shownHost(address: HostAddress): string {
  return address.port ? `${address.hostname}:${address.port}` : address.hostname;
}

export interface ProbeOptions {
  /** Select the host and put it among the recent ones when it answers (default true). */
  select?: boolean;
}

export async function probeHost(typed: string, options: ProbeOptions = {}): Promise<ProbeOutcome> {
  const address = parseHostAddress(typed);
  if (!address) return { kind: 'invalid' };
  const plan = hostCandidatePlan(address);
  let metHostWithoutKey = false;
  let failure: string | null = null;
  for (const candidate of plan.candidates) {
    let manifest: unknown;
    try {
      manifest = await universalFetch(`${candidate}/federation/v1/manifest`, {
        signal: timeoutSignal(DEFAULT_FETCH_TIMEOUT_MS),
        redirect: 'error',
      });
    } catch (error) {
      failure = errorText(error);
      continue;
    }
    if (!isRecord(manifest)) continue;
    const key = text(manifest.public_key);
    if (!key) {
      if (manifest.protocol === FEDERATION_PROTOCOL) metHostWithoutKey = true;
      continue;
    }
    const host: HostRecord = {
      hostname: text(manifest.hostname) || address.hostname,
      login: text(manifest.login),
      display_name: text(manifest.display_name),
      api_base_url: candidate,
      public_key: key,
    };
    if (text(manifest.country)) host.country = text(manifest.country);
    if (options.select !== false) {
      setSelectedHost(host);
      rememberRecentHost(host);
    }
    return { kind: 'ok', host };
  }
  if (metHostWithoutKey) return { kind: 'noKey', host: shownHost(address) };
  return { kind: 'failed', host: shownHost(address), error: failure, plainHttpWithheld: plan.plainHttpWithheld };
}

// ---------------------------------------------------------------------------------------------
// The public catalogue

export interface CatalogueEntry {
  hostname: string;
  display_name?: string;
  country?: string;
  verified?: boolean;
  roles?: { messages?: boolean; voice?: boolean; files?: boolean };
  api_base_url?: string;
}

const catalogueLoads = new Map<string, Promise<CatalogueEntry[]>>();

function readEntry(value: unknown): CatalogueEntry | null {
  if (!isRecord(value) || typeof value.hostname !== 'string' || !value.hostname) return null;
  const entry: CatalogueEntry = { hostname: value.hostname };
  if (typeof value.display_name === 'string') entry.display_name = value.display_name;
  if (typeof value.country === 'string') entry.country = value.country;
  if (typeof value.verified === 'boolean') entry.verified = value.verified;
  if (isRecord(value.roles)) {
    entry.roles = { messages: value.roles.messages === true, voice: value.roles.voice === true, files: value.roles.files === true };
  }
  if (typeof value.api_base_url === 'string') entry.api_base_url = value.api_base_url;
  return entry;
}

/** Every source's catalogue, merged by host name (first seen wins); failing sources are skipped. */
export function loadCatalogue(sources: string[] = getCatalogueApiBases()): Promise<CatalogueEntry[]> {
  const key = sources.join('\n');
  const shared = catalogueLoads.get(key);
  if (shared) return shared;
  const run = (async () => {
    const lists = await Promise.all(
      sources.map(async (source) => {
        try {
          const answer = await universalFetch(`${source}/federation/v1/hosts`, { signal: timeoutSignal(DEFAULT_FETCH_TIMEOUT_MS) });
          return isRecord(answer) && Array.isArray(answer.hosts) ? answer.hosts : [];
        } catch {
          return []; // a failing source is skipped
        }
      }),
    );
    const merged = new Map<string, CatalogueEntry>();
    for (const hosts of lists) {
      for (const raw of hosts) {
        const entry = readEntry(raw);
        if (entry && !merged.has(entry.hostname)) merged.set(entry.hostname, entry);
      }
    }
    return [...merged.values()];
  })().finally(() => catalogueLoads.delete(key));
  catalogueLoads.set(key, run);
  return run;
}

const latencyRuns = new Map<string, Promise<number | null>>();

/** Milliseconds until the first candidate answered a manifest with a key, or null. */
export function measureLatency(entry: CatalogueEntry, now: () => number = () => performance.now()): Promise<number | null> {
  const target = entry.api_base_url || entry.hostname;
  const shared = latencyRuns.get(target);
  if (shared) return shared;
  const run = (async () => {
    const address = parseHostAddress(target);
    if (!address) return null;
    for (const candidate of hostCandidatePlan(address).candidates) {
      const started = now();
      try {
        const manifest = await universalFetch(`${candidate}/federation/v1/manifest`, {
          signal: timeoutSignal(LATENCY_TIMEOUT_MS),
          redirect: 'error',
        });
        if (isRecord(manifest) && text(manifest.public_key)) return Math.round(now() - started);
      } catch {
        // next candidate
      }
    }
    return null;
  })().finally(() => latencyRuns.delete(target));
  latencyRuns.set(target, run);
  return run;
}

export type LatencyTone = 'muted' | 'fast' | 'medium' | 'slow';

/** What the latency cell shows: "…" while measuring, "—" without an answer, else the number. */
export function latencyLabel(latency: number | null | undefined): { text: string; tone: LatencyTone } {
  if (latency === undefined) return { text: '…', tone: 'muted' };
  if (latency === null) return { text: '—', tone: 'muted' };
  if (latency < 100) return { text: `⚡ ${latency}`, tone: 'fast' };
  if (latency < 300) return { text: String(latency), tone: 'medium' };
  return { text: String(latency), tone: 'slow' };
}

// ---------------------------------------------------------------------------------------------
// Regions

export function flagOf(code: string | null | undefined): string {
  const upper = (code ?? '').toUpperCase();
  if (!/^[A-Z]{2}$/.test(upper)) return '🌐';
  return String.fromCodePoint(...[...upper].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));
}

export function countryName(code: string | null | undefined, language: string): string {
  const value = (code ?? '').trim();
  if (!/^[a-z]{2}$/i.test(value)) return '';
  const upper = value.toUpperCase();
  try {
    const names = new Intl.DisplayNames([language === 'en' ? 'en' : 'ru'], { type: 'region' });
    const name = names.of(upper);
    return !name || name === upper ? upper : name;
  } catch {
    return upper;
  }
}
