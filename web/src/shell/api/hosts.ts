// Hosts: reading a typed host address, the selected host, the sessions held on other hosts and
// the viewer host (the host the signed-in account calls home).

import { HOST_SESSIONS_SECRET, readSessionSecret, writeSessionSecret } from './sessionStore';
import { isRecord } from '../core/isRecord';

// ---------------------------------------------------------------------------------------------
// Storage helpers

function readJson(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    if (value === null || value === undefined) localStorage.removeItem(key);
    else localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Failing local-storage writes are ignored.
  }
}

function dispatch(name: string): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
}

export function withoutTrailingSlash(base: string): string {
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

function hostnameOf(address: string): string {
  try {
    return new URL(address).hostname.toLowerCase();
  } catch {
    return '';
  }
}

// ---------------------------------------------------------------------------------------------
// Selected host

export const SELECTED_HOST_KEY = 'tuvimo.selectedHost';
export const HOST_SESSION_BACKGROUND_KEY = 'tuvimo.hostSessionBackground';
export const RECENT_HOSTS_KEY = 'tuvimo.recentHosts';

export interface HostRecord {
  hostname?: string;
  api_base_url?: string;
  display_name?: string;
  login?: string;
  public_key?: string;
  country?: string;
  [field: string]: unknown;
}

// The page keeps its own copy of the selected host: the record is shared by every tab of the
// origin, while the sign-in token in memory is the page's, so a choice made in another tab must
// not redirect this page's requests (the page follows such a change by reloading instead).
// The copy sits on the global object, so every instance of this module in the page shares it.
const PAGE_HOST = Symbol.for('tuvimo.pageSelectedHost');
type PageHostSlot = { [PAGE_HOST]?: { record: HostRecord | null } | null };
const slot = globalThis as PageHostSlot;

/** The record as stored now, whichever page stored it. */
export function readStoredSelectedHost(): HostRecord | null {
  const value = readJson(SELECTED_HOST_KEY);
  return isRecord(value) ? (value as HostRecord) : null;
}

/** The host this page talks to. */
export function getSelectedHost(): HostRecord | null {
  let copy = slot[PAGE_HOST];
  if (!copy) copy = slot[PAGE_HOST] = { record: readStoredSelectedHost() };
  return copy.record;
}

/** Drops the page's copy: the next read takes the stored record. */
export function rereadSelectedHost(): void {
  slot[PAGE_HOST] = null;
}

/** Announced before and after, so that the old host's requests and socket end first. */
export function setSelectedHost(host: HostRecord | null): void {
  dispatch('tuvimo_host_will_change');
  slot[PAGE_HOST] = { record: host ? (JSON.parse(JSON.stringify(host)) as HostRecord) : null };
  writeJson(SELECTED_HOST_KEY, host);
  dispatch('tuvimo_host_changed');
}

/** Host and port of the record's API base, the address without its scheme, or "". */
export function hostEndpoint(host: HostRecord | null | undefined): string {
  const address = typeof host?.api_base_url === 'string' ? host.api_base_url : '';
  if (!address) return '';
  try {
    return new URL(address).host;
  } catch {
    return address.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
  }
}

// ---------------------------------------------------------------------------------------------
// Host sessions

export interface HostSessionBackground {
  hostname?: string;
  openedAt?: number;
  catalogued?: boolean;
}

export interface HostSession extends HostSessionBackground {
  apiBaseUrl: string;
  token: string;
}

function readSessionTable(): Record<string, string> {
  const value = readSessionSecret<unknown>(HOST_SESSIONS_SECRET);
  if (!isRecord(value)) return {};
  const table: Record<string, string> = {};
  for (const [base, token] of Object.entries(value)) {
    if (typeof token === 'string') table[base] = token;
  }
  return table;
}

function writeSessionTable(table: Record<string, string>): void {
  writeSessionSecret(HOST_SESSIONS_SECRET, Object.keys(table).length > 0 ? table : null);
}

function readBackground(): Record<string, HostSessionBackground> {
  const value = readJson(HOST_SESSION_BACKGROUND_KEY);
  if (!isRecord(value)) return {};
  const table: Record<string, HostSessionBackground> = {};
  for (const [base, entry] of Object.entries(value)) {
    if (isRecord(entry)) table[base] = entry as HostSessionBackground;
  }
  return table;
}

export function listHostSessions(): HostSession[] {
  const background = readBackground();
  return Object.entries(readSessionTable())
    .filter(([, token]) => token !== '')
    .map(([apiBaseUrl, token]) => ({ ...background[apiBaseUrl], apiBaseUrl, token }));
}

export function getHostSessionToken(apiBase: string): string | null {
  const token = readSessionTable()[withoutTrailingSlash(apiBase)];
  return token ? token : null;
}

export function setHostSessionToken(apiBase: string, token: string | null): void {
  const table = readSessionTable();
  const base = withoutTrailingSlash(apiBase);
  if (token) table[base] = token;
  else delete table[base];
  writeSessionTable(table);
}

export function replaceHostSessions(apiBase: string, token: string): void {
  writeSessionTable({ [withoutTrailingSlash(apiBase)]: token });
  writeJson(HOST_SESSION_BACKGROUND_KEY, {});
  dispatch('tuvimo_host_sessions_changed');
}

export function clearHostSessions(): void {
  writeSessionTable({});
  writeJson(HOST_SESSION_BACKGROUND_KEY, {});
  dispatch('tuvimo_host_sessions_changed');
}

export function removeHostSession(apiBase: string): void {
  const base = withoutTrailingSlash(apiBase);
  const table = readSessionTable();
  delete table[base];
  writeSessionTable(table);
  const background = readBackground();
  delete background[base];
  writeJson(HOST_SESSION_BACKGROUND_KEY, background);
  dispatch('tuvimo_host_sessions_changed');
}

export function noteHostOpened(apiBase: string, hostname: string): void {
  const base = withoutTrailingSlash(apiBase);
  const background = readBackground();
  background[base] = { ...background[base], hostname: (hostname || '').toLowerCase(), openedAt: Date.now() };
  writeJson(HOST_SESSION_BACKGROUND_KEY, background);
}

export function markHostsCatalogued(apiBases: string[]): void {
  const background = readBackground();
  for (const apiBase of apiBases) {
    const base = withoutTrailingSlash(apiBase);
    background[base] = { ...background[base], catalogued: true };
  }
  writeJson(HOST_SESSION_BACKGROUND_KEY, background);
}

/** Forgets every session and recent entry of a host (after the host was deleted). */
export function forgetHost(hostname: string): void {
  const name = (hostname || '').trim().toLowerCase();
  if (!name) return;
  const background = readBackground();
  for (const base of Object.keys(readSessionTable())) {
    if (background[base]?.hostname === name || hostnameOf(base) === name) removeHostSession(base);
  }
  const recent = readJson(RECENT_HOSTS_KEY);
  if (Array.isArray(recent)) {
    writeJson(
      RECENT_HOSTS_KEY,
      recent.filter((entry) => {
        if (!isRecord(entry)) return true;
        const entryName = typeof entry.hostname === 'string' ? entry.hostname.toLowerCase() : '';
        const entryBase = typeof entry.api_base_url === 'string' ? hostnameOf(entry.api_base_url) : '';
        return entryName !== name && entryBase !== name;
      }),
    );
  }
}

// ---------------------------------------------------------------------------------------------
// Viewer host

let viewerHost: string | null = null;

export function getViewerHost(): string {
  return viewerHost || getSelectedHost()?.hostname || '';
}

export function setViewerHost(name: string | null): void {
  viewerHost = name || null;
  dispatch('tuvimo_viewer_host_changed');
}

export function onViewerHostChange(callback: () => void): () => void {
  window.addEventListener('tuvimo_viewer_host_changed', callback);
  window.addEventListener('tuvimo_host_changed', callback);
  return () => {
    window.removeEventListener('tuvimo_viewer_host_changed', callback);
    window.removeEventListener('tuvimo_host_changed', callback);
  };
}

// ---------------------------------------------------------------------------------------------
// Typed host addresses

export interface HostAddress {
  hostname: string;
  port?: string;
  protocol?: 'http:' | 'https:';
  basePath?: string;
}

const DOTTED_IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const LABEL = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/;

export function parseHostAddress(text: string): HostAddress | null {
  let rest = (text ?? '').trim();
  let protocol: HostAddress['protocol'];
  const scheme = /^(https?):\/\//i.exec(rest);
  if (scheme) {
    protocol = scheme[1].toLowerCase() === 'https' ? 'https:' : 'http:';
    rest = rest.slice(scheme[0].length);
  }
  const match = /^(\[[0-9a-fA-F:]+\]|[^:/?#]+)(?::(\d{1,5}))?(\/[^?#]*)?$/.exec(rest);
  if (!match) return null;
  const hostname = match[1].toLowerCase();
  const port = match[2];
  if (port !== undefined) {
    const value = Number(port);
    if (value < 1 || value > 65535) return null;
  }
  const ipv4 = DOTTED_IPV4.exec(hostname);
  if (ipv4) {
    if (ipv4.slice(1).some((group) => Number(group) > 255)) return null;
  } else if (hostname.startsWith('[')) {
    try {
      new URL(`http://${hostname}/`);
    } catch {
      return null;
    }
  } else if (!hostname.split('.').every((label) => LABEL.test(label))) {
    return null;
  }
  const path = (match[3] ?? '').replace(/\/+$/, '');
  const address: HostAddress = { hostname };
  if (port !== undefined) address.port = port;
  if (protocol) address.protocol = protocol;
  if (path) address.basePath = path;
  return address;
}

function ipv4Groups(hostname: string): number[] | null {
  const match = DOTTED_IPV4.exec(hostname);
  return match ? match.slice(1).map(Number) : null;
}

/**
 * Loopback and private-network addresses. Only these may be tried over plain http without the
 * user asking for it: on any other host an attacker who blocks https would otherwise receive
 * the password and the token in clear.
 */
export function isLocalHostAddress(hostname: string): boolean {
  const name = hostname.toLowerCase();
  if (name === 'localhost') return true;
  const v4 = ipv4Groups(name);
  if (v4) {
    const [a, b] = v4;
    return a === 127 || a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254);
  }
  if (name.startsWith('[') && name.endsWith(']')) {
    let inner: string;
    try {
      inner = new URL(`http://${name}/`).hostname.slice(1, -1);
    } catch {
      return false;
    }
    return inner === '::1' || /^f[cd][0-9a-f]{0,2}:/.test(inner) || /^fe[89ab][0-9a-f]?:/.test(inner);
  }
  return false;
}

/** The host is reached over plain http outside the local network: nothing it sends is encrypted. */
export function isUnencryptedRemoteHost(host: HostRecord | null | undefined): boolean {
  const address = typeof host?.api_base_url === 'string' ? host.api_base_url : '';
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === 'http:' && !isLocalHostAddress(url.hostname);
}

export interface HostCandidatePlan {
  /** Base URLs to try, in order; the first that answers is kept. */
  candidates: string[];
  /** The user asked for plain http on a host outside the local network. */
  insecureByChoice: boolean;
  /** Plain http was left out for a host outside the local network; typing "http://" allows it. */
  plainHttpWithheld: boolean;
}

export function hostCandidatePlan(address: HostAddress): HostCandidatePlan {
  const { hostname, port, protocol, basePath = '' } = address;
  const local = isLocalHostAddress(hostname);
  const withPort = port ? `${hostname}:${port}` : hostname;
  const plan = (urls: string[], insecureByChoice = false, plainHttpWithheld = false): HostCandidatePlan => ({
    candidates: urls.map((url) => url + basePath),
    insecureByChoice,
    plainHttpWithheld,
  });
  if (protocol) {
    return plan([`${protocol}//${withPort}`], protocol === 'http:' && !local);
  }
  if (port) {
    if (local) return plan([`${port === '443' ? 'https' : 'http'}://${withPort}`]);
    return plan([`https://${withPort}`], false, port === '80' || port === '3001');
  }
  if (local) return plan([`http://${hostname}:3001`, `http://${hostname}`, `https://${hostname}`]);
  const literal = ipv4Groups(hostname) !== null || hostname.startsWith('[');
  return plan(literal ? [`https://${hostname}`] : [`https://${hostname}`, `https://api.${hostname}`], false, true);
}

/** The base URLs to try for a typed host address, in order. */
export function candidateBaseUrls(address: HostAddress): string[] {
  return hostCandidatePlan(address).candidates;
}
