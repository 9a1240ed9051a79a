// Bug reports, the crash reports of the desktop shell among them (category "crash").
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
      let fileIds: number[] = [];
      if (body.file_ids !== undefined && body.file_ids !== null) {
        const ids = body.file_ids;
        if (!Array.isArray(ids) || ids.length > 20 || !ids.every((n) => Number.isSafeInteger(n) && (n as number) > 0)) {
          throw badRequest("file_ids must be a list of file ids");
        }
        fileIds = ids as number[];
      }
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
