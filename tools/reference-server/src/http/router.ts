import type { RequestContext } from "./context.js";

export type AuthMode = "none" | "optional" | "required";
export type Handler = (ctx: RequestContext) => unknown | Promise<unknown>;

export interface RouteOptions {
  /** "required" answers 401 without a valid session; default "none". */
  auth?: AuthMode;
  /** Path parameters that must never reach the log (replaced by ":name"). */
  secretParams?: string[];
  /** The handler reads the request body itself (uploads); nothing is buffered for it. */
  stream?: boolean;
}

export interface Route {
  method: string;
  pattern: string;
  segments: string[];
  handler: Handler;
  auth: AuthMode;
  secretParams: string[];
  stream: boolean;
}

export type RouteMatch =
  | { kind: "found"; route: Route; params: Record<string, string> }
  | { kind: "method-not-allowed"; allow: string[] }
  | { kind: "not-found" };

/** A small exact-segment router: "/api/sessions/:id" matches one decoded segment per parameter. */
export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler, options: RouteOptions = {}): void {
    const segments = splitPath(pattern);
    const m = method.toUpperCase();
    if (this.routes.some((r) => r.method === m && r.pattern === pattern)) {
      throw new Error(`route registered twice: ${m} ${pattern}`);
    }
    this.routes.push({ method: m, pattern, segments, handler, auth: options.auth ?? "none", secretParams: options.secretParams ?? [], stream: options.stream === true });
    // A literal segment wins over a parameter in the same place ("/channels/unread-counts"
    // before "/channels/:id"), whatever order the modules registered them in.
    this.routes.sort((a, b) => shape(a.segments).localeCompare(shape(b.segments)));
  }

  get(pattern: string, handler: Handler, options?: RouteOptions): void { this.add("GET", pattern, handler, options); }
  post(pattern: string, handler: Handler, options?: RouteOptions): void { this.add("POST", pattern, handler, options); }
  put(pattern: string, handler: Handler, options?: RouteOptions): void { this.add("PUT", pattern, handler, options); }
  patch(pattern: string, handler: Handler, options?: RouteOptions): void { this.add("PATCH", pattern, handler, options); }
  delete(pattern: string, handler: Handler, options?: RouteOptions): void { this.add("DELETE", pattern, handler, options); }

  /** `rawSegments` are still percent-encoded; a bad escape throws URIError. */
  match(method: string, rawSegments: string[]): RouteMatch {
    const allow = new Set<string>();
    const wanted = method === "HEAD" ? "GET" : method;
    for (const route of this.routes) {
      const params = matchSegments(route.segments, rawSegments);
      if (!params) continue;
      if (route.method === wanted) return { kind: "found", route, params };
      allow.add(route.method);
    }
    return allow.size ? { kind: "method-not-allowed", allow: [...allow] } : { kind: "not-found" };
  }
}

const shape = (segments: string[]) => segments.map((s) => (s.startsWith(":") ? "1" : "0")).join("");

export function splitPath(path: string): string[] {
  return path.split("/").filter((s) => s !== "");
}

function matchSegments(pattern: string[], raw: string[]): Record<string, string> | null {
  if (pattern.length !== raw.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < pattern.length; i++) {
    const p = pattern[i]!;
    if (p.startsWith(":")) {
      params[p.slice(1)] = decodeURIComponent(raw[i]!);
    } else if (p !== raw[i]) {
      return null;
    }
  }
  return params;
}
