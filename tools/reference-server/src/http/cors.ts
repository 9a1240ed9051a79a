/** The desktop shell's origin; the browser tests' pages come from loopback addresses. */
export const SHELL_ORIGIN = "tuvimo-app://localhost";

const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/;

export const ALLOWED_HEADERS = [
  "Authorization",
  "Content-Type",
  "Cache-Control",
  "Pragma",
  "X-Tuvimo-Client-Platform",
  "X-Tuvimo-Client-Label",
  "X-Tuvimo-Device-Id",
  "X-Tuvimo-Fcm-Token",
  "X-Tuvimo-Platform",
];

export const EXPOSED_HEADERS = ["X-Tuvimo-Media-Token", "Retry-After", "Content-Length", "Content-Type", "Content-Disposition", "Content-Range", "Accept-Ranges", "X-Tuvimo-Static-Preview", "X-Tuvimo-Animated"];

export const ALLOWED_METHODS = ["GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"];

export function isAllowedOrigin(origin: string, extra: readonly string[]): boolean {
  return origin === SHELL_ORIGIN || LOOPBACK_ORIGIN.test(origin) || extra.includes(origin);
}

/** Headers for an answer to an allowed origin (simple and actual requests). */
export function corsHeaders(origin: string): Record<string, string> {
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Expose-Headers": EXPOSED_HEADERS.join(", "),
    Vary: "Origin",
  };
}

export function preflightHeaders(origin: string, privateNetwork: boolean): Record<string, string> {
  const h: Record<string, string> = {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Allow-Methods": ALLOWED_METHODS.join(", "),
    "Access-Control-Allow-Headers": ALLOWED_HEADERS.join(", "),
    "Access-Control-Max-Age": "600",
    Vary: "Origin, Access-Control-Request-Method, Access-Control-Request-Headers",
  };
  if (privateNetwork) h["Access-Control-Allow-Private-Network"] = "true";
  return h;
}
