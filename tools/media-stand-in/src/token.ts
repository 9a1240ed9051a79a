import { createHmac, timingSafeEqual } from "node:crypto";

/** The grants of a LiveKit access token that the stand-in honours. */
export interface VideoGrant {
  room?: string;
  roomJoin?: boolean;
  roomAdmin?: boolean;
  roomList?: boolean;
  roomCreate?: boolean;
  canPublish?: boolean;
  canSubscribe?: boolean;
  canPublishData?: boolean;
  hidden?: boolean;
}

export interface AccessClaims {
  identity: string;
  name: string;
  metadata: string;
  video: VideoGrant;
  exp: number;
}

export type TokenCheck = { ok: true; claims: AccessClaims } | { ok: false; reason: string };

const B64URL = /^[A-Za-z0-9_-]+$/;

/**
 * Verifies an HS256 access token against the shared key and secret: algorithm, signature,
 * issuer (the API key), expiry and not-before. Grants are checked by the caller.
 */
export function verifyAccessToken(token: string, apiKey: string, secret: Buffer, now = Math.floor(Date.now() / 1000)): TokenCheck {
  if (typeof token !== "string" || token.length === 0) return { ok: false, reason: "no access token" };
  if (token.length > 16384) return { ok: false, reason: "invalid token: too long" };
  const parts = token.split(".");
  if (parts.length !== 3 || !parts.every((p) => B64URL.test(p))) return { ok: false, reason: "invalid token: malformed" };
  const [h, p, s] = parts as [string, string, string];
  let header: unknown;
  let payload: unknown;
  try {
    header = JSON.parse(Buffer.from(h, "base64url").toString("utf8"));
    payload = JSON.parse(Buffer.from(p, "base64url").toString("utf8"));
  } catch {
    return { ok: false, reason: "invalid token: malformed" };
  }
  if (!header || typeof header !== "object" || (header as Record<string, unknown>).alg !== "HS256") {
    return { ok: false, reason: "invalid token: unsupported algorithm" };
  }
  const expected = createHmac("sha256", secret).update(`${h}.${p}`).digest();
  const given = Buffer.from(s, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    return { ok: false, reason: "invalid token: signature is invalid" };
  }
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return { ok: false, reason: "invalid token: malformed" };
  const c = payload as Record<string, unknown>;
  if (c.iss !== apiKey) return { ok: false, reason: "invalid token: unknown API key" };
  if (typeof c.exp !== "number" || c.exp <= now) return { ok: false, reason: "invalid token: token is expired" };
  if (typeof c.nbf === "number" && c.nbf > now + 5) return { ok: false, reason: "invalid token: token is not valid yet" };
  const video = c.video && typeof c.video === "object" && !Array.isArray(c.video) ? (c.video as VideoGrant) : {};
  const identity = typeof c.sub === "string" ? c.sub : "";
  return {
    ok: true,
    claims: {
      identity,
      name: typeof c.name === "string" ? c.name : "",
      metadata: typeof c.metadata === "string" ? c.metadata : "",
      video,
      exp: c.exp,
    },
  };
}

/** A join needs an identity, the join grant and a room named by the token. */
export function checkJoinGrant(claims: AccessClaims): string | null {
  if (!claims.identity) return "permissions denied: the token has no identity";
  if (claims.video.roomJoin !== true) return "permissions denied: the token has no join grant";
  if (typeof claims.video.room !== "string" || claims.video.room === "") return "permissions denied: the token names no room";
  return null;
}

/** Room administration needs the room-admin grant for that room. */
export function checkAdminGrant(claims: AccessClaims, room: string | null): string | null {
  if (claims.video.roomAdmin !== true) return "permissions denied: the token has no room-admin grant";
  if (room !== null && claims.video.room !== room) return "permissions denied: the token is for another room";
  return null;
}

/** Reads "Bearer <token>" from an Authorization header. */
export function bearerToken(header: string | undefined): string {
  if (!header) return "";
  const m = /^Bearer\s+(\S+)$/i.exec(header.trim());
  return m ? m[1]! : "";
}
