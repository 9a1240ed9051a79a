// Polls: a message with a question and 2 to 10 answers, votes per user, and the author's close.
// Every vote or close raises the poll's revision and reaches the channel as "message:update".
import type { App } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { checkMaySend, createMessage, positiveId, readableChannel, readableMessage, serializeMessages, type MessageRow } from "./messaging.js";
import { messageFrame, toReaders } from "./messagingLive.js";

export const POLL_LIMITS = { question: 300, option: 100, minOptions: 2, maxOptions: 10 };

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS poll_votes (
        message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        option_index INTEGER NOT NULL,
        PRIMARY KEY (message_id, user_id, option_index)
      );
    `),
];

interface Poll {
  question: string;
  options: string[];
  multiple: boolean;
  closed_at: string | null;
  revision: number;
}

const chars = (s: string) => [...s].length;

function readPollBody(body: Record<string, unknown>): Poll {
  const question = typeof body.question === "string" ? body.question.trim() : "";
  if (!question || chars(question) > POLL_LIMITS.question) throw badRequest(`question must be 1 to ${POLL_LIMITS.question} characters`);
  const options = body.options;
  if (!Array.isArray(options) || options.length < POLL_LIMITS.minOptions || options.length > POLL_LIMITS.maxOptions) {
    throw badRequest(`options must hold ${POLL_LIMITS.minOptions} to ${POLL_LIMITS.maxOptions} answers`);
  }
  const answers = options.map((o, i) => {
    const text = typeof o === "string" ? o.trim() : "";
    if (!text || chars(text) > POLL_LIMITS.option) throw badRequest(`options[${i}] must be 1 to ${POLL_LIMITS.option} characters`);
    return text;
  });
  if (new Set(answers.map((a) => a.toLowerCase())).size !== answers.length) throw badRequest("options must be different");
  if (body.multiple !== undefined && typeof body.multiple !== "boolean") throw badRequest("multiple must be a boolean");
  return { question, options: answers, multiple: body.multiple === true, closed_at: null, revision: 0 };
}

function pollOf(row: MessageRow): Poll {
  const poll = row.is_deleted === 1 || row.poll === null ? null : (JSON.parse(row.poll) as Poll | null);
  if (!poll || typeof poll !== "object" || !Array.isArray(poll.options)) throw notFound("Poll not found");
  return poll;
}

function pollState(app: App, row: MessageRow, userId: number): Record<string, unknown> {
  const poll = pollOf(row);
  const votes = app.db.prepare("SELECT user_id, option_index FROM poll_votes WHERE message_id = ?").all(row.id) as { user_id: number; option_index: number }[];
  const counts = poll.options.map(() => 0);
  for (const v of votes) if (v.option_index < counts.length) counts[v.option_index]! += 1;
  return {
    ...poll,
    selected: votes.filter((v) => v.user_id === userId).map((v) => v.option_index).sort((a, b) => a - b),
    counts,
    total_voters: new Set(votes.map((v) => v.user_id)).size,
  };
}

export function register(app: App): void {
  migrate(app.db, "polls", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };
  const fresh = (id: number) => app.db.prepare("SELECT * FROM messages WHERE id = ?").get(id) as MessageRow;

  /** Raises the revision, tells the channel, answers the caller's state. */
  const changed = (row: MessageRow, poll: Poll, userId: number) => {
    app.db.prepare("UPDATE messages SET poll = ? WHERE id = ?").run(JSON.stringify({ ...poll, revision: poll.revision + 1 }), row.id);
    const updated = fresh(row.id);
    toReaders(app, updated.channel_id, messageFrame(app, "message:update", updated));
    return { poll: pollState(app, updated, userId) };
  };

  r.post(
    "/api/channels/:id/polls",
    (ctx) => {
      const me = ctx.user.user.id;
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), me);
      checkMaySend(app, channel, me);
      const poll = readPollBody(ctx.json());
      const row = createMessage(app, { channel_id: channel.id, user_id: me, content: "", poll });
      return { message: serializeMessages(app, [row])[0] };
    },
    auth,
  );

  r.get("/api/messages/:id/poll", (ctx) => {
    const me = ctx.user.user.id;
    return { poll: pollState(app, readableMessage(app, positiveId(ctx.params.id, "Message id"), me), me) };
  }, auth);

  r.put(
    "/api/messages/:id/poll/vote",
    (ctx) => {
      const me = ctx.user.user.id;
      const row = readableMessage(app, positiveId(ctx.params.id, "Message id"), me);
      const poll = pollOf(row);
      const ids = ctx.json().option_ids;
      if (!Array.isArray(ids) || !ids.every((i) => Number.isInteger(i))) throw badRequest("option_ids must be a list of answer indexes");
      const picked = ids as number[];
      if (picked.some((i) => i < 0 || i >= poll.options.length)) throw badRequest("option_ids holds an index outside the answers");
      if (new Set(picked).size !== picked.length) throw badRequest("option_ids must not repeat an answer");
      if (!poll.multiple && picked.length > 1) throw badRequest("this poll takes one answer");
      if (poll.closed_at !== null) throw conflict("The poll is closed");
      return app.db.transaction(() => {
        app.db.prepare("DELETE FROM poll_votes WHERE message_id = ? AND user_id = ?").run(row.id, me);
        const add = app.db.prepare("INSERT INTO poll_votes (message_id, user_id, option_index) VALUES (?, ?, ?)");
        for (const i of picked) add.run(row.id, me, i);
        return changed(row, poll, me);
      })();
    },
    auth,
  );

  r.post(
    "/api/messages/:id/poll/close",
    (ctx) => {
      const me = ctx.user.user.id;
      const row = readableMessage(app, positiveId(ctx.params.id, "Message id"), me);
      const poll = pollOf(row);
      if (row.user_id !== me) throw forbidden("Only the poll's author can close it");
      if (poll.closed_at !== null) throw conflict("The poll is closed");
      return changed(row, { ...poll, closed_at: nowIso() }, me);
    },
    auth,
  );
}
