// Bug reports, the crash reports of the desktop shell among them (category "crash"), and reports
// to the moderators about users, guilds, messages and the rest, with their catalog and "mine".
import type { App } from "../app.js";
import { nowIso } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { HttpError, badRequest } from "../http/errors.js";
import { optionalText, requiredText } from "../http/validate.js";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS bug_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id),
  category TEXT NOT NULL,
  severity TEXT NOT NULL,
  description TEXT NOT NULL,
  contact TEXT,
  app_version TEXT,
  platform TEXT,
  diagnostics TEXT,
  file_ids TEXT,
  status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL
);
`;

const CATEGORIES: [string, string, string][] = [
  ["connection", "Connection", "Подключение"],
  ["crash", "App crash", "Сбой приложения"],
  ["voice", "Voice and calls", "Голос и звонки"],
  ["files", "Files", "Файлы"],
  ["ui", "Interface", "Интерфейс"],
  ["performance", "Performance", "Производительность"],
  ["auth", "Sign-in and account", "Вход и аккаунт"],
  ["other", "Other", "Другое"],
];

const SEVERITIES: [string, string, string][] = [
  ["low", "Low", "Низкая"],
  ["normal", "Normal", "Обычная"],
  ["high", "High", "Высокая"],
  ["critical", "Critical", "Критическая"],
];

const DIAGNOSTICS_MAX = 512 * 1024;

const MODERATION_SCHEMA = `
CREATE TABLE IF NOT EXISTS moderation_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter_id INTEGER NOT NULL REFERENCES users(id),
  target_type TEXT NOT NULL,
  target_id TEXT,
  target_label TEXT,
  target_ref TEXT,
  category TEXT NOT NULL,
  description TEXT NOT NULL,
  evidence TEXT,
  private_message TEXT,
  file_ids TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL
);
`;

const TARGET_TYPES = new Set(["user", "guild", "message", "photo", "host", "public", "channel", "other"]);

const REPORT_CATEGORIES: [string, string, string][] = [
  ["spam", "Spam / ads", "Спам / реклама"],
  ["abuse", "Insults", "Оскорбления"],
  ["harassment", "Bullying / harassment", "Травля / преследование"],
  ["scam", "Scam / fraud", "Мошенничество"],
  ["nsfw", "NSFW / 18+", "NSFW / 18+"],
  ["illegal", "Illegal content", "Незаконный контент"],
  ["impersonation", "Impersonation", "Выдаёт себя за другого"],
  ["other", "Other", "Другое"],
];

const EVIDENCE_MAX = 64 * 1024;
const DISCLOSURE_MAX = 256 * 1024;
const REPORT_FILES_MAX = 5;

interface ModerationRow {
  id: number;
  target_type: string;
  target_label: string | null;
  status: string;
}

/** A JSON object of at most `max` characters as text, null when absent. */
function objectText(body: Record<string, unknown>, key: string, max: number): string | null {
  const v = body[key];
  if (v === undefined || v === null) return null;
  if (typeof v !== "object" || Array.isArray(v)) throw badRequest(`${key} must be an object`);
  const text = JSON.stringify(v);
  if (text.length > max) throw new HttpError(413, `${key} too large`);
  return text;
}

function reportFileIds(app: App, body: Record<string, unknown>, me: number): number[] {
  const ids = body.file_ids;
  if (ids === undefined || ids === null) return [];
  if (!Array.isArray(ids) || ids.length > REPORT_FILES_MAX || !ids.every((n) => Number.isSafeInteger(n) && (n as number) > 0)) {
    throw badRequest(`file_ids must be a list of at most ${REPORT_FILES_MAX} file ids`);
  }
  // Only the reporter's own uploads: a report cannot pull in someone else's file.
  const own = app.db.prepare("SELECT 1 FROM files WHERE id = ? AND uploader_id = ?");
  for (const id of ids as number[]) if (!own.get(id, me)) throw badRequest("Unknown file id");
  return [...new Set(ids as number[])];
}

interface BugRow {
  id: number;
  category: string;
  severity: string;
  description: string;
  contact: string | null;
  app_version: string | null;
  platform: string | null;
  diagnostics: string | null;
  file_ids: string | null;
  status: string;
  created_at: string;
  user_id: number;
}

export function serializeReport(row: BugRow, withDiagnostics = false): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: row.id,
    category: row.category,
    severity: row.severity,
    description: row.description,
    contact: row.contact,
    app_version: row.app_version,
    platform: row.platform,
    file_ids: row.file_ids ? JSON.parse(row.file_ids) : [],
    status: row.status,
    created_at: row.created_at,
  };
  if (withDiagnostics) {
    out.user_id = row.user_id;
    out.diagnostics = row.diagnostics ? JSON.parse(row.diagnostics) : null;
  }
  return out;
}

function russian(ctx: RequestContext): boolean {
  return /^ru\b/i.test(ctx.header("accept-language") ?? "");
}

export function listReports(app: App): Record<string, unknown>[] {
  return (app.db.prepare("SELECT * FROM bug_reports ORDER BY id").all() as BugRow[]).map((r) => serializeReport(r, true));
}

export function register(app: App): void {
  app.schema(SCHEMA);
  app.schema(MODERATION_SCHEMA);

  app.router.get(
    "/api/reports/catalog",
    (ctx) => {
      const ru = russian(ctx);
      return { categories: REPORT_CATEGORIES.map(([value, en, r]) => ({ value, label: ru ? r : en })) };
    },
    { auth: "required" },
  );

  app.router.post(
    "/api/reports",
    (ctx) => {
      const body = ctx.json();
      const me = ctx.user.user.id;
      const type = body.target_type;
      if (typeof type !== "string" || !TARGET_TYPES.has(type)) throw badRequest("Unknown target_type");
      const category = requiredText(body, "category", { max: 40 });
      if (!REPORT_CATEGORIES.some(([c]) => c === category)) throw badRequest("Unknown category");
      const description = requiredText(body, "description", { min: 10, max: 2000, label: "Description" });
      const rawId = body.target_id;
      if (rawId !== undefined && rawId !== null && !(typeof rawId === "number" && Number.isSafeInteger(rawId)) && !(typeof rawId === "string" && rawId.length <= 100)) {
        throw badRequest("target_id must be an id");
      }
      const label = optionalText(body, "target_label", { max: 200 });
      const ref = optionalText(body, "target_ref", { max: 500 });
      const evidence = objectText(body, "evidence", EVIDENCE_MAX);
      const disclosure = objectText(body, "private_message", DISCLOSURE_MAX);
      if (disclosure !== null && evidence !== null) throw badRequest("A report carries either private_message or evidence");
      if (disclosure !== null && rawId !== undefined && rawId !== null) throw badRequest("A private-message report has no target_id");
      const fileIds = reportFileIds(app, body, me);
      const r = app.db
        .prepare(
          `INSERT INTO moderation_reports (reporter_id, target_type, target_id, target_label, target_ref, category, description, evidence, private_message, file_ids, created_at)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        )
        .run(me, type, rawId === undefined || rawId === null ? null : String(rawId), label || null, ref || null, category, description, evidence, disclosure, JSON.stringify(fileIds), nowIso());
      return { report: { id: Number(r.lastInsertRowid), target_type: type, target_label: label || null, status: "open" } };
    },
    { auth: "required" },
  );

  app.router.get(
    "/api/reports/mine",
    (ctx) => {
      const rows = app.db
        .prepare("SELECT id, target_type, target_label, status FROM moderation_reports WHERE reporter_id = ? ORDER BY id DESC LIMIT 50")
        .all(ctx.user.user.id) as ModerationRow[];
      return { items: rows.map((row) => ({ id: row.id, target_type: row.target_type, target_label: row.target_label, status: row.status })) };
    },
    { auth: "required" },
  );

  app.router.get(
    "/api/bugs/catalog",
    (ctx) => {
      const ru = russian(ctx);
      const list = (rows: [string, string, string][]) => rows.map(([value, en, r]) => ({ value, label: ru ? r : en }));
      return { categories: list(CATEGORIES), severities: list(SEVERITIES) };
    },
    { auth: "required" },
  );

  app.router.post(
    "/api/bugs",
    (ctx) => {
      const body = ctx.json();
      const category = requiredText(body, "category", { max: 40 });
      const severity = requiredText(body, "severity", { max: 40 });
      if (!CATEGORIES.some(([c]) => c === category)) throw badRequest("Unknown category");
      if (!SEVERITIES.some(([s]) => s === severity)) throw badRequest("Unknown severity");
      const description = requiredText(body, "description", { min: 10, max: 20000, label: "Description" });
      const contact = optionalText(body, "contact", { max: 300 });
      const appVersion = optionalText(body, "app_version", { max: 100 });
      const platform = optionalText(body, "platform", { max: 200 });
      let diagnostics: string | null = null;
      if (body.diagnostics !== undefined && body.diagnostics !== null) {
        if (typeof body.diagnostics !== "object" || Array.isArray(body.diagnostics)) throw badRequest("diagnostics must be an object");
        diagnostics = JSON.stringify(body.diagnostics);
        if (diagnostics.length > DIAGNOSTICS_MAX) throw new HttpError(413, "diagnostics too large");
      }
      const fileIds = reportFileIds(app, body, ctx.user.user.id);
      const r = app.db
        .prepare(
          `INSERT INTO bug_reports (user_id, category, severity, description, contact, app_version, platform, diagnostics, file_ids, created_at)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        )
        .run(ctx.user.user.id, category, severity, description, contact || null, appVersion, platform, diagnostics, JSON.stringify(fileIds), nowIso());
      const row = app.db.prepare("SELECT * FROM bug_reports WHERE id = ?").get(r.lastInsertRowid) as BugRow;
      return serializeReport(row);
    },
    { auth: "required" },
  );

  app.router.get(
    "/api/bugs/mine",
    (ctx) => {
      const rows = app.db.prepare("SELECT * FROM bug_reports WHERE user_id = ? ORDER BY id DESC").all(ctx.user.user.id) as BugRow[];
      return { items: rows.map((r) => serializeReport(r)) };
    },
    { auth: "required" },
  );
}
