// What the hosts API accepts in a request body: addresses, passwords (read, never kept), roles and
// the infrastructure of an install, each with a clear refusal.
import { badRequest } from "../http/errors.js";
import { isRecord } from "../http/validate.js";
import type { Json } from "./hostJobs.js";


const SSH_HOST = /^(?:(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)(?:\.(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?))*|\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})$/;
const DOMAIN = /^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$/;
// Settings end up in shell configuration on a real host: these characters are refused there.
const UNSAFE_TEXT = /["'`\\\r\n]/;

export function isValidSshHost(value: string): boolean {
  return value.length <= 253 && SSH_HOST.test(value);
}

export function isDomain(value: string): boolean {
  return value.length <= 253 && DOMAIN.test(value);
}

export function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function port(value: unknown, fallback = 22): number {
  const n = typeof value === "number" ? value : Number(text(value));
  return Number.isInteger(n) && n >= 1 && n <= 65535 ? n : fallback;
}

export interface Address {
  sshHost: string;
  sshPort: number;
  sshUser: string;
}

export function readAddress(body: Json): Address {
  const sshHost = text(body.sshHost).toLowerCase();
  if (!isValidSshHost(sshHost)) throw badRequest("invalid_ssh_host");
  return { sshHost, sshPort: port(body.sshPort), sshUser: text(body.sshUser) || "root" };
}

export function readPassword(body: Json, key = "sshPassword"): string {
  const value = body[key];
  if (typeof value !== "string" || value === "") throw badRequest("ssh_password_required");
  return value;
}

const SECRET_KEYS = new Set(["password", "accessKey", "secretKey", "sshPassword"]);

/** The stored form of an infrastructure record: every secret dropped. */
export function withoutSecrets(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutSecrets);
  if (!isRecord(value)) return value;
  const out: Json = {};
  for (const [key, item] of Object.entries(value)) {
    if (SECRET_KEYS.has(key)) continue;
    out[key] = withoutSecrets(item);
  }
  return out;
}

function checkTexts(value: unknown): void {
  if (typeof value === "string" && UNSAFE_TEXT.test(value)) throw badRequest("invalid_infrastructure");
  if (Array.isArray(value)) value.forEach(checkTexts);
  else if (isRecord(value)) Object.values(value).forEach(checkTexts);
}

function requireFilled(record: Json, keys: string[]): void {
  for (const key of keys) {
    const v = record[key];
    if (typeof v === "number" ? !Number.isFinite(v) : text(v) === "") throw badRequest("invalid_infrastructure");
  }
}

/** Checks an infrastructure record; answers the separate media machines it names. */
export function validateInfrastructure(value: unknown, main: Address, roles: Json): Address[] {
  if (!isRecord(value)) throw badRequest("invalid_infrastructure");
  checkTexts(value);
  const mail = value.mail;
  if (!isRecord(mail) || (mail.provider !== "tuvimo" && mail.provider !== "smtp")) throw badRequest("mail_configuration_required");
  if (mail.provider === "smtp") requireFilled(mail, ["host", "user", "password", "from"]);
  const relayPercent = value.relayPercent ?? 5;
  const relayMbps = value.relayMbps ?? 100;
  if (typeof relayPercent !== "number" || relayPercent < 5 || relayPercent > 30) throw badRequest("invalid_infrastructure");
  if (typeof relayMbps !== "number" || relayMbps < 1 || relayMbps > 100000) throw badRequest("invalid_infrastructure");
  const storages = [...(value.storage !== undefined ? [value.storage] : []), ...asList(value.additionalStorage)];
  for (const storage of storages) {
    if (!isRecord(storage)) throw badRequest("invalid_infrastructure");
    requireFilled(storage, ["endpoint", "publicUrl", "bucket", "accessKey", "secretKey"]);
  }
  if (storages.length && roles.files !== true) throw badRequest("invalid_infrastructure");
  const media: Address[] = [];
  for (const entry of [...(value.media !== undefined ? [value.media] : []), ...asList(value.additionalMedia)]) {
    if (!isRecord(entry)) throw badRequest("invalid_infrastructure");
    requireFilled(entry, ["sshHost", "sshPassword", "publicHostname"]);
    const host = text(entry.sshHost).toLowerCase();
    if (!isValidSshHost(host)) throw badRequest("invalid_infrastructure");
    const address = { sshHost: host, sshPort: port(entry.sshPort), sshUser: "root" };
    if (host === main.sshHost) throw badRequest("media_host_must_be_separate");
    media.push(address);
  }
  if (asList(value.additionalStorage).length > 8 || asList(value.additionalMedia).length > 8) throw badRequest("invalid_infrastructure");
  return media;
}

function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export function readRoles(value: unknown): Json {
  const roles = isRecord(value) ? value : {};
  return {
    messages: true,
    files: roles.files === true,
    voice: roles.voice === true,
    video: roles.video === true,
    webUi: roles.webUi === true,
  };
}
