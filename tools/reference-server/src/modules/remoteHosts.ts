// Reaching other hosts from this one: where a host name lives, its manifest, JSON requests
// with a time-out and without following redirects.
import type { App } from "../app.js";
import { HttpError } from "../http/errors.js";
import { FEDERATION_PROTOCOL } from "./federation.js";

const REMOTE_TIMEOUT_MS = 8000;

export interface Manifest {
  protocol?: unknown;
  hostname?: unknown;
  login?: unknown;
  display_name?: unknown;
  public_key?: unknown;
  api_base_url?: unknown;
}

export function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

/** Where a host name is reached: a catalogue entry of this host, else the name itself. */
export function remoteBaseFor(app: App, host: string): string {
  const wanted = host.toLowerCase();
  for (const entry of app.state.extraCatalogHosts) {
    const names = [entry.hostname, entry.login].filter((n): n is string => typeof n === "string").map((n) => n.toLowerCase());
    if (names.includes(wanted) && typeof entry.api_base_url === "string") return withoutTrailingSlash(entry.api_base_url);
  }
  if (/^(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/i.test(host)) return `http://${wanted}`;
  return `https://${wanted}`;
}

export async function fetchJson(url: string, init: RequestInit = {}): Promise<{ status: number; body: unknown }> {
  const res = await fetch(url, { ...init, redirect: "error", signal: AbortSignal.timeout(REMOTE_TIMEOUT_MS) });
  const text = await res.text();
  let body: unknown = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = null;
  }
  return { status: res.status, body };
}

export async function fetchManifest(base: string): Promise<Manifest> {
  let answer;
  try {
    answer = await fetchJson(`${base}/federation/v1/manifest`);
  } catch {
    throw new HttpError(502, "Remote host is unavailable");
  }
  if (answer.status !== 200 || !answer.body || typeof answer.body !== "object") throw new HttpError(502, "Remote host is unavailable");
  const manifest = answer.body as Manifest;
  if (manifest.protocol !== FEDERATION_PROTOCOL) throw new HttpError(502, "Remote host does not speak the federation protocol");
  return manifest;
}

export function manifestNames(manifest: Manifest): string[] {
  return [manifest.hostname, manifest.login].filter((n): n is string => typeof n === "string").map((n) => n.toLowerCase());
}
