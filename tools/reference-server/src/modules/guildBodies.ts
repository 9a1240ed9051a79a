// Readers of a guild request's body: each field checked, with a clear refusal.
import type { RequestContext } from "../http/context.js";
import { badRequest } from "../http/errors.js";
import type { Body } from "./guildRecords.js";
import { isRecord } from "../http/validate.js";

export function bodyOf(ctx: RequestContext): Body {
  const body = ctx.json();
  if (!isRecord(body)) throw badRequest("The body must be a JSON object");
  return body;
}

export function intField(body: Body, key: string, range: { min?: number; max?: number }, label = key): number {
  const v = body[key];
  if (typeof v !== "number" || !Number.isSafeInteger(v)) throw badRequest(`${label} must be an integer`);
  if ((range.min !== undefined && v < range.min) || (range.max !== undefined && v > range.max)) {
    throw badRequest(`${label} must be between ${range.min ?? "-∞"} and ${range.max ?? "∞"}`);
  }
  return v;
}

export function boolField(body: Body, key: string): boolean {
  if (typeof body[key] !== "boolean") throw badRequest(`${key} must be true or false`);
  return body[key] as boolean;
}

/** A chat background in one of its three shapes (or null to clear it); anything else is refused. */
export function chatBackground(value: unknown, label: string): Body | null {
  if (value === null) return null;
  const refused = () =>
    badRequest(`${label} must be {"type": "none" or "default", "image_url": null} or {"type": "custom", "image_url": text, "blur": 8 or 0}`);
  if (!isRecord(value)) throw refused();
  const keys = Object.keys(value);
  if (value.type === "none" || value.type === "default") {
    if (value.image_url !== null || keys.some((k) => k !== "type" && k !== "image_url")) throw refused();
    return { type: value.type, image_url: null };
  }
  if (value.type !== "custom") throw refused();
  const image = value.image_url;
  if (typeof image !== "string" || image.trim() === "" || image.length > 2000) throw refused();
  if ((value.blur !== 8 && value.blur !== 0) || keys.some((k) => k !== "type" && k !== "image_url" && k !== "blur")) throw refused();
  return { type: "custom", image_url: image, blur: value.blur };
}
