import { badRequest } from "./errors.js";

type Body = Record<string, unknown>;

/** A JSON object: not null, not a list. */
export const isRecord = (v: unknown): v is Body => typeof v === "object" && v !== null && !Array.isArray(v);

interface TextRule {
  min?: number;
  max: number;
  trim?: boolean;
  label?: string;
}

export function requiredText(body: Body, key: string, rule: TextRule): string {
  const v = body[key];
  const label = rule.label ?? key;
  if (typeof v !== "string") throw badRequest(`${label} is required`);
  const s = rule.trim === false ? v : v.trim();
  if (s.length < (rule.min ?? 1)) {
    throw badRequest(rule.min && rule.min > 1 ? `${label} must be at least ${rule.min} characters` : `${label} is required`);
  }
  if (s.length > rule.max) throw badRequest(`${label} must be at most ${rule.max} characters`);
  return s;
}

/** Absent or null gives null; otherwise a text within the limits. */
export function optionalText(body: Body, key: string, rule: TextRule): string | null {
  const v = body[key];
  if (v === undefined || v === null) return null;
  if (typeof v !== "string") throw badRequest(`${rule.label ?? key} must be a string`);
  const s = rule.trim === false ? v : v.trim();
  if (s.length > rule.max) throw badRequest(`${rule.label ?? key} must be at most ${rule.max} characters`);
  return s;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function normalizeEmail(value: unknown, label = "email"): string {
  if (typeof value !== "string" || value.trim() === "") throw badRequest(`${label} is required`);
  const e = value.trim().toLowerCase();
  if (e.length > 254 || !EMAIL.test(e)) throw badRequest("Invalid email address");
  return e;
}

export const PASSWORD_MIN = 8;
export const PASSWORD_MAX = 1024;

export function password(body: Body, key: string, label = "Password"): string {
  const v = body[key];
  if (typeof v !== "string" || v.length === 0) throw badRequest(`${label} is required`);
  if (v.length < PASSWORD_MIN) throw badRequest(`${label} must be at least ${PASSWORD_MIN} characters`);
  if (v.length > PASSWORD_MAX) throw badRequest(`${label} must be at most ${PASSWORD_MAX} characters`);
  return v;
}

/** A password as typed for a check: any non-empty text up to the maximum. */
export function givenPassword(body: Body, key: string, label = "Password"): string {
  const v = body[key];
  if (typeof v !== "string" || v.length === 0) throw badRequest(`${label} is required`);
  if (v.length > PASSWORD_MAX) throw badRequest(`${label} must be at most ${PASSWORD_MAX} characters`);
  return v;
}

export function username(body: Body, key = "username"): string {
  const v = body[key];
  if (typeof v !== "string" || v.trim() === "") throw badRequest("Username is required");
  const u = v.trim();
  if (!/^[a-z0-9_]{3,50}$/.test(u)) {
    throw badRequest("Username must be 3 to 50 characters: lower-case letters, digits and _");
  }
  return u;
}

export function code(body: Body, key = "code"): string {
  const v = body[key];
  if (typeof v !== "string" || !/^\d{6}$/.test(v.trim())) throw badRequest("Code must be 6 digits");
  return v.trim();
}
