// The tables of roles, members' moderation, channel settings, categories and preferences, and their
// migrations in order.
import type { Db } from "../db.js";

export function columnsOf(db: Db, table: string): Set<string> {
  return new Set((db.prepare(`PRAGMA table_info(${table})`).all() as { name: string }[]).map((c) => c.name));
}

export function addColumns(db: Db, table: string, columns: Record<string, string>): void {
  const have = columnsOf(db, table);
  for (const [name, type] of Object.entries(columns)) if (!have.has(name)) db.exec(`ALTER TABLE ${table} ADD COLUMN ${name} ${type}`);
}

export const MIGRATIONS: ((db: Db) => void)[] = [
  (db) => {
    addColumns(db, "guilds", {
      searchable: "INTEGER NOT NULL DEFAULT 1",
      notification_level: "TEXT NOT NULL DEFAULT 'all'",
      welcome_channel_id: "INTEGER",
      default_chat_background: "TEXT",
    });
    addColumns(db, "guild_members", { nickname: "TEXT", rank: "TEXT NOT NULL DEFAULT 'member'", timeout_expires_at: "TEXT" });
    addColumns(db, "channels", {
      category_id: "INTEGER",
      created_at: "TEXT",
      topic: "TEXT",
      description: "TEXT",
      user_limit: "INTEGER",
      voice_bitrate: "INTEGER",
      linked_public_id: "INTEGER",
      settings: "TEXT",
    });
    db.exec(`
      CREATE TABLE IF NOT EXISTS channel_categories (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        position INTEGER NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS guild_roles (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        color TEXT NOT NULL,
        priority INTEGER NOT NULL DEFAULT 0,
        access_level INTEGER NOT NULL DEFAULT 0,
        permissions TEXT NOT NULL DEFAULT '0',
        is_default INTEGER NOT NULL DEFAULT 0,
        mentionable INTEGER NOT NULL DEFAULT 1,
        display_in_list INTEGER NOT NULL DEFAULT 1,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS member_roles (
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        role_id INTEGER NOT NULL REFERENCES guild_roles(id) ON DELETE CASCADE,
        PRIMARY KEY (guild_id, user_id, role_id)
      );
      CREATE TABLE IF NOT EXISTS guild_bans (
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        reason TEXT,
        banned_by INTEGER NOT NULL,
        banned_at TEXT NOT NULL,
        PRIMARY KEY (guild_id, user_id)
      );
      CREATE TABLE IF NOT EXISTS user_preferences (
        user_id INTEGER PRIMARY KEY REFERENCES users(id),
        data TEXT NOT NULL,
        rail_revision INTEGER NOT NULL DEFAULT 0
      );
    `);
  },
  (db) => {
    db.exec("ALTER TABLE user_preferences ADD COLUMN appearance_revision INTEGER NOT NULL DEFAULT 0");
  },
];
