import type { IncomingMessage, ServerResponse } from "node:http";
import type { AuthInfo } from "../accountRows.js";
import { badRequest } from "./errors.js";

/** What a handler may return besides a plain JSON value (200) or undefined (204). */
export class Reply {
  constructor(
    readonly status: number,
    readonly body: unknown = undefined,
    readonly headers: Record<string, string> = {},
  ) {}
}

export class RequestContext {
  params: Record<string, string> = {};
  auth: AuthInfo | null = null;
  /** Headers added to whatever answer this request gets. */
  readonly responseHeaders: Record<string, string> = {};

  constructor(
    readonly req: IncomingMessage,
    readonly res: ServerResponse,
    readonly method: string,
    readonly path: string,
    readonly query: URLSearchParams,
    private readonly rawBody: Buffer,
  ) {}

  header(name: string): string | undefined {
    const v = this.req.headers[name.toLowerCase()];
    if (Array.isArray(v)) return v[0];
    return v;
  }

  get ip(): string {
    return this.req.socket.remoteAddress ?? "";
  }

  /** The request body as received (uploads read it as multipart). */
  raw(): Buffer {
    return this.rawBody;
  }

  /** The request body as a JSON object; an empty body reads as {}. */
  json(): Record<string, unknown> {
    if (this.rawBody.length === 0) return {};
    let value: unknown;
    try {
      value = JSON.parse(this.rawBody.toString("utf8"));
    } catch {
      throw badRequest("Invalid JSON body");
    }
    if (!value || typeof value !== "object" || Array.isArray(value)) throw badRequest("JSON body must be an object");
    return value as Record<string, unknown>;
  }

  /** The authenticated caller; handlers of routes with auth "required" always have one. */
  get user(): AuthInfo {
    if (!this.auth) throw new Error("route used ctx.user without auth");
    return this.auth;
  }
}
