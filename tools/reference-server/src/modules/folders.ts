// Chat folders per user: the system folder "All" with its own id and the user's folders with
// their rules, hand-picked chats and pins. Every change raises `version` and goes to all of the
// user's sockets as "folders:update".
import type { App } from "../app.js";
import { migrate, type Db } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, notFound } from "../http/errors.js";

const MIGRATIONS = [
  (db: Db) =>
    db.exec(`CREATE TABLE IF NOT EXISTS chat_folder_sets (
      user_id INTEGER PRIMARY KEY REFERENCES users(id),
      state TEXT NOT NULL
    )`),
];

export const FOLDER_RULES = ["personal", "groups", "publics", "unread", "pinned", "muted"] as const;
const CHAT_KEY = /^(dm|group|public):[1-9]\d{0,15}$/;
const NAME_MAX = 32;
const EMOJI_MAX = 64;
const FOLDERS_MAX = 100;
const KEYS_MAX = 5000;

interface Folder {
  id: string;
  name: string;
  emoji: string | null;
  position: number;
  isSystem: boolean;
  autoRules: string[];
  manualChatIds: string[];
  pinnedChatKeys: string[];
}

interface FolderSet {
  folders: Folder[];
  version: number;
  nextId: number;
}

type Body = Record<string, unknown>;

function folderName(value: unknown): string {
  if (typeof value !== "string") throw badRequest("name must be a text");
  const name = value.trim();
  if (name.length < 1 || [...name].length > NAME_MAX) throw badRequest(`name must hold 1 to ${NAME_MAX} characters`);
  return name;
}

function folderEmoji(value: unknown): string | null {
  if (value === undefined || value === null || value === "") return null;
  if (typeof value !== "string" || value.length > EMOJI_MAX || /[\u0000-\u001f]/.test(value)) throw badRequest("emoji must be a short text or null");
  return value;
}

function folderRules(value: unknown): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || !value.every((r) => typeof r === "string" && (FOLDER_RULES as readonly string[]).includes(r))) {
    throw badRequest(`autoRules must be a list of ${FOLDER_RULES.join(", ")}`);
  }
  return [...new Set(value as string[])];
}

function chatKey(value: unknown): string {
  if (typeof value !== "string" || !CHAT_KEY.test(value)) throw badRequest('chatKey must be "dm:", "group:" or "public:" followed by an id');
  return value;
}

function chatKeys(value: unknown, field: string): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > KEYS_MAX) throw badRequest(`${field} must be a list of chat keys`);
  return [...new Set(value.map(chatKey))];
}

const publicState = (set: FolderSet) => ({ folders: set.folders, version: set.version });

export function register(app: App): void {
  migrate(app.db, "folders", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };

  const systemFolder = (userId: number): Folder => ({
    id: `system_${userId}`,
    name: "",
    emoji: null,
    position: 0,
    isSystem: true,
    autoRules: [],
    manualChatIds: [],
    pinnedChatKeys: [],
  });

  function load(userId: number): FolderSet {
    const row = app.db.prepare("SELECT state FROM chat_folder_sets WHERE user_id = ?").get(userId) as { state: string } | undefined;
    if (!row) return { folders: [systemFolder(userId)], version: 1, nextId: 1 };
    return JSON.parse(row.state) as FolderSet;
  }

  /** Saves a change: positions renumbered, version raised, every socket of the user told. */
  function save(userId: number, set: FolderSet): FolderSet {
    set.folders.sort((a, b) => Number(b.isSystem) - Number(a.isSystem) || a.position - b.position);
    set.folders.forEach((f, i) => (f.position = i));
    set.version += 1;
    app.db
      .prepare("INSERT INTO chat_folder_sets (user_id, state) VALUES (?, ?) ON CONFLICT(user_id) DO UPDATE SET state = excluded.state")
      .run(userId, JSON.stringify(set));
    app.hub?.sendToUser(userId, { type: "folders:update", data: publicState(set) });
    return set;
  }

  function owned(set: FolderSet, id: string): Folder {
    const folder = set.folders.find((f) => f.id === id);
    if (!folder) throw notFound("Folder not found");
    return folder;
  }

  const me = (ctx: RequestContext) => ctx.user.user.id;

  r.get("/api/folders", (ctx) => publicState(load(me(ctx))), auth);

  r.put(
    "/api/folders/sync",
    (ctx) => {
      const body = ctx.json() as Body;
      if (!Array.isArray(body.folders) || body.folders.length > FOLDERS_MAX) throw badRequest("folders must be a list");
      const set = load(me(ctx));
      const system = set.folders.find((f) => f.isSystem)!;
      const incoming = body.folders.map((raw, i) => {
        const f = (raw && typeof raw === "object" ? raw : {}) as Body;
        return {
          id: String(set.nextId++),
          name: folderName(f.name),
          emoji: folderEmoji(f.emoji),
          position: i + 1,
          isSystem: false,
          autoRules: folderRules(f.autoRules),
          manualChatIds: chatKeys(f.manualChatIds, "manualChatIds"),
          pinnedChatKeys: chatKeys(f.pinnedChatKeys, "pinnedChatKeys"),
        };
      });
      set.folders = [system, ...incoming];
      return publicState(save(me(ctx), set));
    },
    auth,
  );

  r.post(
    "/api/folders",
    (ctx) => {
      const body = ctx.json() as Body;
      const set = load(me(ctx));
      if (set.folders.length > FOLDERS_MAX) throw badRequest("Too many folders");
      const folder: Folder = {
        id: String(set.nextId++),
        name: folderName(body.name),
        emoji: folderEmoji(body.emoji),
        position: set.folders.length,
        isSystem: false,
        autoRules: folderRules(body.autoRules),
        manualChatIds: [],
        pinnedChatKeys: [],
      };
      set.folders.push(folder);
      save(me(ctx), set);
      return { folder };
    },
    auth,
  );

  r.put(
    "/api/folders/reorder",
    (ctx) => {
      const body = ctx.json() as Body;
      const set = load(me(ctx));
      const ids = body.orderedIds;
      if (!Array.isArray(ids) || !ids.every((id) => typeof id === "string")) throw badRequest("orderedIds must be a list of folder ids");
      const own = set.folders.filter((f) => !f.isSystem);
      if (ids.length !== own.length || new Set(ids).size !== ids.length || !ids.every((id) => own.some((f) => f.id === id))) {
        throw badRequest("orderedIds must name each folder once");
      }
      ids.forEach((id, i) => (owned(set, id as string).position = i + 1));
      save(me(ctx), set);
      return { ok: true };
    },
    auth,
  );

  r.patch(
    "/api/folders/:id",
    (ctx) => {
      const body = ctx.json() as Body;
      const set = load(me(ctx));
      const folder = owned(set, ctx.params.id!);
      if (folder.isSystem) throw badRequest("The folder All cannot be changed");
      const next = { ...folder };
      if ("name" in body) next.name = folderName(body.name);
      if ("emoji" in body) next.emoji = folderEmoji(body.emoji);
      if ("autoRules" in body) next.autoRules = folderRules(body.autoRules);
      Object.assign(folder, next);
      save(me(ctx), set);
      return { ok: true };
    },
    auth,
  );

  r.delete(
    "/api/folders/:id",
    (ctx) => {
      const set = load(me(ctx));
      const folder = owned(set, ctx.params.id!);
      if (folder.isSystem) throw badRequest("The folder All cannot be deleted");
      set.folders = set.folders.filter((f) => f !== folder);
      save(me(ctx), set);
      return { ok: true };
    },
    auth,
  );

  const toggle = (list: "manualChatIds" | "pinnedChatKeys") => (ctx: RequestContext) => {
    const body = ctx.json() as Body;
    const key = chatKey(body.chatKey);
    const set = load(me(ctx));
    const folder = owned(set, ctx.params.id!);
    if (folder.isSystem && list === "manualChatIds") throw badRequest("The folder All holds every chat");
    folder[list] = folder[list].includes(key) ? folder[list].filter((k) => k !== key) : [...folder[list], key];
    save(me(ctx), set);
    return { ok: true };
  };
  r.post("/api/folders/:id/toggle", toggle("manualChatIds"), auth);
  r.post("/api/folders/:id/pin", toggle("pinnedChatKeys"), auth);
}
