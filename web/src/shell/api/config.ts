// Deployment settings of the web client's server access. Each one can be set at build time
// through a Vite variable; the defaults name the product's own servers (the CMake build sets the
// API base from TUVIMO_HOME_API_BASE; scripts/run and the tests point it at the local server).

export const buildEnv: Record<string, string | undefined> =
  (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

function withoutTrailingSlash(value: string): string {
  return value.endsWith('/') ? value.slice(0, -1) : value;
}

/** A comma-separated build setting as lower-case entries, or the fallback when unset. */
export function buildSettingList(value: string | undefined, fallback: string[]): string[] {
  if (!value) return fallback;
  return value
    .split(',')
    .map((entry) => entry.trim().toLowerCase())
    .filter(Boolean);
}

/** The API base the shell and local pages talk to unless a host is selected. */
export const CONFIGURED_API_BASE = withoutTrailingSlash(
  buildEnv.VITE_TUVIMO_API_BASE || 'https://api.tuvimo.app',
);

/** The home server's API base (the host that holds new accounts). */
export const HOME_API_BASE = withoutTrailingSlash(buildEnv.VITE_TUVIMO_HOME_API_BASE || CONFIGURED_API_BASE);

/** The origin share links are built on when the client runs inside the shell. */
export const WEB_APP_ORIGIN = withoutTrailingSlash(buildEnv.VITE_TUVIMO_WEB_APP_ORIGIN || 'https://app.tuvimo.app');

/** The product's two domains. */
export const PRODUCT_DOMAINS: readonly string[] = buildSettingList(buildEnv.VITE_TUVIMO_PRODUCT_DOMAINS, [
  'tuvimo.app',
  'tuvimo.ru',
]);

/** The product's own host names: each domain and its www, api and app sub-domains. */
export const PRODUCT_HOST_NAMES: readonly string[] = PRODUCT_DOMAINS.flatMap((domain) => [
  domain,
  `www.${domain}`,
  `api.${domain}`,
  `app.${domain}`,
]);

/** Host names under which the shell itself serves the client's pages. */
export const SHELL_PAGE_HOSTS: readonly string[] = buildSettingList(buildEnv.VITE_TUVIMO_SHELL_PAGE_HOSTS, [
  'asset.localhost',
  'tuvimo.localhost',
]);

export const PRODUCT_NAME = 'Tuvimo';
