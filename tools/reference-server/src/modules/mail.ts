// Mail is never sent: every message lands in the outbox table, where the test-control API
// reads the codes, and on the console unless the server runs quiet. Delivery status follows the injected failure mode.
import type { App } from "../app.js";
import { nowIso } from "../db.js";
import { notFound } from "../http/errors.js";
import { randomToken } from "../security/passwords.js";

export type MailKind = "verify-email" | "password-reset" | "email-change";

export interface OutboxRow {
  id: number;
  to_email: string;
  kind: MailKind;
  subject: string;
  body: string;
  code: string | null;
  delivery_token: string;
  status: "delivered" | "failed";
  reason: string | null;
  created_at: string;
}

const SCHEMA = `
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  to_email TEXT NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  code TEXT,
  delivery_token TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL,
  reason TEXT,
  created_at TEXT NOT NULL
);
`;

const SUBJECTS: Record<MailKind, string> = {
  "verify-email": "Confirm your e-mail address",
  "password-reset": "Password reset code",
  "email-change": "Confirm your new e-mail address",
};

/** Files a message in the outbox and answers its delivery token. */
export function sendMail(app: App, to: string, kind: MailKind, code: string): string {
  const deliveryToken = randomToken(24);
  const failure = app.state.mailFailure;
  app.db
    .prepare(
      `INSERT INTO outbox (to_email, kind, subject, body, code, delivery_token, status, reason, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      to,
      kind,
      SUBJECTS[kind],
      `Your Tuvimo code: ${code}. It is valid for 15 minutes.`,
      code,
      deliveryToken,
      failure ? "failed" : "delivered",
      failure ? failure.reason : null,
      nowIso(),
    );
  app.log.mail(to, kind, code);
  return deliveryToken;
}

export function outbox(app: App, filter: { to?: string | null; kind?: string | null }): OutboxRow[] {
  return app.db
    .prepare("SELECT * FROM outbox WHERE (? IS NULL OR to_email = ?) AND (? IS NULL OR kind = ?) ORDER BY id")
    .all(filter.to ?? null, filter.to ?? null, filter.kind ?? null, filter.kind ?? null) as OutboxRow[];
}

export function register(app: App): void {
  app.schema(SCHEMA);

  app.router.get(
    "/api/mail/delivery/:token",
    (ctx) => {
      const row = app.db.prepare("SELECT status, reason FROM outbox WHERE delivery_token = ?").get(ctx.params.token) as
        | Pick<OutboxRow, "status" | "reason">
        | undefined;
      if (!row) throw notFound("Unknown delivery");
      return row.reason ? { status: row.status, reason: row.reason } : { status: row.status };
    },
    { secretParams: ["token"] },
  );
}
