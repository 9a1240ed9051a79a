import Database from "better-sqlite3";
import { mkdirSync } from "node:fs";
import path from "node:path";

export type Db = Database.Database;

// Tables every module relies on; modules add their own through App.schema().
const CORE_SCHEMA = `
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL UNIQUE,
  username TEXT NOT NULL UNIQUE,
  display_name TEXT,
  password_hash TEXT NOT NULL,
  email_verified INTEGER NOT NULL DEFAULT 0,
  registration_token_hash TEXT,
  locale TEXT,
  bio TEXT,
  status TEXT NOT NULL DEFAULT 'online',
  created_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at TEXT,
  client_platform TEXT,
  client_label TEXT,
  user_agent TEXT,
  ip_address TEXT,
  device_id TEXT
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
`;

export function openDatabase(file: string): Db {
  if (file !== ":memory:") mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
  const db = new Database(file);
  if (file !== ":memory:") db.pragma("journal_mode = WAL");
  db.pragma("foreign_keys = ON");
  db.exec(CORE_SCHEMA);
  return db;
}

/** Empties every table but `meta`, children before parents. */
export function clearAllTables(db: Db): void {
  const tables = db
    .prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> 'meta'")
    .all() as { name: string }[];
  db.pragma("foreign_keys = OFF");
  try {
    db.transaction(() => {
      for (const { name } of tables) db.prepare(`DELETE FROM "${name.replace(/"/g, '""')}"`).run();
      const hasSeq = db.prepare("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'").get();
      if (hasSeq) db.prepare("DELETE FROM sqlite_sequence").run();
    })();
  } finally {
    db.pragma("foreign_keys = ON");
  }
}

export function nowIso(): string {
  return new Date().toISOString();
}

/**
 * Brings a module's tables to the newest version: `steps[n]` takes version n to n + 1, each in a
 * transaction of its own, and `meta` keeps the version reached, so a database on disk is
 * migrated in place and never discarded.
 */
export function migrate(db: Db, name: string, steps: ((db: Db) => void)[]): void {
  const key = `schema_version:${name}`;
  const row = db.prepare("SELECT value FROM meta WHERE key = ?").get(key) as { value: string } | undefined;
  let version = row ? Number(row.value) : 0;
  if (!Number.isInteger(version) || version < 0 || version > steps.length) {
    throw new Error(`${name}: unknown schema version ${row?.value}`);
  }
  const save = db.prepare("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  while (version < steps.length) {
    const step = steps[version]!;
    db.transaction(() => {
      step(db);
      save.run(key, String(version + 1));
    })();
    version += 1;
  }
}
