// Reading sign-in tokens and media tickets. Their payloads are read, never verified: the server
// verifies them; the client only needs the claims to key its caches and match sessions.
import { base64UrlBytes } from '../core/base64';

export type JwtPayload = Record<string, unknown>;

/** The payload of a JSON web token (second dot-separated part), or null when unreadable. */
export function decodeJwtPayload(token: string | null | undefined): JwtPayload | null {
  if (typeof token !== 'string' || !token) return null;
  try {
    const part = token.split('.')[1];
    if (!part) return null;
    const value: unknown = JSON.parse(new TextDecoder().decode(base64UrlBytes(part)));
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as JwtPayload) : null;
  } catch {
    return null;
  }
}

export interface TokenClaims {
  userId: string | number | undefined;
  email: string;
}

/** The user id and e-mail of a sign-in token. */
export function decodeTokenClaims(token: string | null | undefined): TokenClaims | null {
  if (typeof token !== 'string' || !token) return null;
  try {
    const part = token.split('.')[1];
    if (!part) throw new Error('Malformed token');
    const payload: unknown = JSON.parse(new TextDecoder().decode(base64UrlBytes(part)));
    if (!payload || typeof payload !== 'object') throw new Error('Malformed token payload');
    const record = payload as JwtPayload;
    const userId = (record.userId ?? record.user_id) as string | number | undefined;
    const email = typeof record.email === 'string' ? record.email : '';
    return { userId, email };
  } catch (error) {
    console.error('Failed to decode JWT:', error);
    return null;
  }
}

/** Whether two tokens belong to the same sign-in session (same `sid` and `iss`). */
export function sameSession(a: JwtPayload | null, b: JwtPayload | null): boolean {
  if (!a || !b) return false;
  return a.sid === b.sid && a.iss === b.iss;
}
