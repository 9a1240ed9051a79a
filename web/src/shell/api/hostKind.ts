// What kind of host answers: modern hosts issue media tickets and take the token as a socket
// subprotocol, legacy hosts take it in the query. Learnt from answers, kept for the page's life.

export type HostKind = 'modern' | 'legacy' | 'unknown';

const kinds = new Map<string, HostKind>();

export function hostKindKey(url: string): string | null {
  try {
    const parsed = new URL(url);
    const transport =
      parsed.protocol === 'https:' || parsed.protocol === 'wss:'
        ? 'tls'
        : parsed.protocol === 'http:' || parsed.protocol === 'ws:'
          ? 'plain'
          : null;
    return transport ? `${parsed.host.toLowerCase()}|${transport}` : null;
  } catch {
    return null;
  }
}

export function getHostKind(url: string): HostKind {
  const key = hostKindKey(url);
  return (key && kinds.get(key)) || 'unknown';
}

export function setHostKind(url: string, kind: HostKind): void {
  const key = hostKindKey(url);
  if (key) kinds.set(key, kind);
}

const SIGN_IN_PATHS = new Set(['/api/login', '/api/register', '/api/verify-email']);

function pathOf(url: string): string {
  try {
    return new URL(url).pathname;
  } catch {
    return '';
  }
}

export function noteHostKind(url: string, headers: Headers, value: unknown, carriedAuthorization: boolean): void {
  const record = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const path = pathOf(url);
  const signIn = SIGN_IN_PATHS.has(path) && typeof record.token === 'string';
  if (!carriedAuthorization && !signIn) return;
  if (headers.get('X-Tuvimo-Media-Token') || typeof record.media_token === 'string') {
    setHostKind(url, 'modern');
  } else if (signIn || path === '/api/profile') {
    setHostKind(url, 'legacy');
  }
}
