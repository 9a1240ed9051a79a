import { createHmac, timingSafeEqual } from "node:crypto";

export type JwtPayload = Record<string, unknown>;

const HEADER = base64url(Buffer.from(JSON.stringify({ alg: "HS256", typ: "JWT" })));

export function base64url(buf: Buffer): string {
  return buf.toString("base64url");
}

function sign(data: string, secret: Buffer): Buffer {
  return createHmac("sha256", secret).update(data).digest();
}

export function signJwt(payload: JwtPayload, secret: Buffer): string {
  const body = base64url(Buffer.from(JSON.stringify(payload)));
  const data = `${HEADER}.${body}`;
  return `${data}.${base64url(sign(data, secret))}`;
}

/**
 * Checks signature, algorithm and expiry; answers the payload or null.
 * Only HS256 is accepted, so an "alg: none" or re-signed header is refused.
 */
export function verifyJwt(token: string, secret: Buffer, nowSeconds = Math.floor(Date.now() / 1000)): JwtPayload | null {
  if (typeof token !== "string" || token.length > 8192) return null;
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  const [h, p, s] = parts as [string, string, string];
  if (!/^[A-Za-z0-9_-]+$/.test(h) || !/^[A-Za-z0-9_-]+$/.test(p) || !/^[A-Za-z0-9_-]+$/.test(s)) return null;
  let header: unknown;
  let payload: unknown;
  try {
    header = JSON.parse(Buffer.from(h, "base64url").toString("utf8"));
    payload = JSON.parse(Buffer.from(p, "base64url").toString("utf8"));
  } catch {
    return null;
  }
  if (!header || typeof header !== "object" || (header as Record<string, unknown>).alg !== "HS256") return null;
  const expected = sign(`${h}.${p}`, secret);
  const given = Buffer.from(s, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return null;
  const claims = payload as JwtPayload;
  if (typeof claims.exp !== "number" || claims.exp <= nowSeconds) return null;
  return claims;
}
