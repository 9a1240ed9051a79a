// What hangs on messages beyond text: webhook posts, bot posts with buttons and the interactions
// a test bot answers, system notifications of a channel, and the greeting a guild posts when a
// member joins. Webhooks and bots are made by test control until their own settings exist.
import { randomUUID } from "node:crypto";
import type { App } from "../app.js";
import { nowIso } from "../db.js";
import { Reply } from "../http/context.js";
import { badRequest, forbidden, HttpError, notFound } from "../http/errors.js";
import { guildHooks } from "./guilds.js";
import { channelById, createMessage, positiveId, readableMessage, serializeMessages } from "./messaging.js";
import { toReaders } from "./messagingLive.js";
import { isRecord } from "../http/validate.js";

const MAX_BLOCK = 50_000;
const MAX_EMBEDS = 10;
const MAX_ROWS = 5;
const MAX_BUTTONS = 5;
const EPHEMERAL_TTL_MS = 60 * 60 * 1000;

type Body = Record<string, unknown>;

/** A scripted answer of the test bot to one button. */
interface BotAnswer {
  status: number;
  content: string;
  embeds: unknown[] | null;
  expiresInMs: number;
}

interface ExtrasState {
  bot: Map<string, BotAnswer>;
  presses: { user_id: number; message_id: number; custom_id: string }[];
}

const states = new WeakMap<App, ExtrasState>();
function extrasState(app: App): ExtrasState {
  let s = states.get(app);
  if (!s) states.set(app, (s = { bot: new Map(), presses: [] }));
  return s;
}

function embedList(value: unknown, label: string): Body[] {
  if (!Array.isArray(value) || value.length < 1 || value.length > MAX_EMBEDS || !value.every(isRecord)) {
    throw badRequest(`${label} must be a list of 1 to ${MAX_EMBEDS} objects`);
  }
  return value as Body[];
}

const embedBlock = (embeds: unknown[]) => "```embed\n" + JSON.stringify(embeds) + "\n```";

function blockText(text: string): string {
  if (text.length > MAX_BLOCK) throw badRequest(`content must be at most ${MAX_BLOCK} characters`);
  return text;
}

/** Button rows as stored: rows of buttons with a label and either a custom id or a url. */
function buttonRows(value: unknown): Body[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_ROWS) throw badRequest(`components must be a list of at most ${MAX_ROWS} rows`);
  return value.map((row, i) => {
    const buttons = isRecord(row) ? row.components : undefined;
    if (!Array.isArray(buttons) || buttons.length < 1 || buttons.length > MAX_BUTTONS) throw badRequest(`components[${i}].components must hold 1 to ${MAX_BUTTONS} buttons`);
    return {
      components: buttons.map((b, k) => {
        const at = `components[${i}].components[${k}]`;
        if (!isRecord(b)) throw badRequest(`${at} must be an object`);
        const hasId = typeof b.custom_id === "string" && b.custom_id !== "";
        const hasUrl = typeof b.url === "string" && b.url !== "";
        if (hasId === hasUrl) throw badRequest(`${at} needs either custom_id or url`);
        const style = b.style === undefined ? 2 : b.style;
        if (![1, 2, 3, 4].includes(style as number)) throw badRequest(`${at}.style must be 1 to 4`);
        return {
          label: typeof b.label === "string" ? b.label.slice(0, 80) : "",
          ...(typeof b.emoji === "string" ? { emoji: b.emoji } : {}),
          style,
          disabled: b.disabled === true,
          ...(hasId ? { custom_id: b.custom_id } : { url: b.url }),
        };
      }),
    };
  });
}

/**
 * The text of a post through a webhook's path: its embeds (or its content as one), the first
 * under the webhook's author and with the footer that names it. The message also carries the
 * webhook's id, which only this path sets.
 */
export function webhookContent(hook: { name: string; author_name: string | null; avatar_url: string | null }, body: Body): string {
  const name = hook.author_name || hook.name;
  let embeds: Body[];
  if (body.embeds !== undefined) embeds = embedList(body.embeds, "embeds").map((e) => ({ ...e }));
  else if (typeof body.content === "string" && body.content.trim()) embeds = [{ description: body.content.slice(0, 4096) }];
  else throw badRequest("Content is required");
  const first = embeds[0]!;
  if (!isRecord(first.author)) first.author = { name, ...(hook.avatar_url && /^https?:\/\//i.test(hook.avatar_url) ? { icon_url: hook.avatar_url } : {}) };
  const footer = isRecord(first.footer) && typeof first.footer.text === "string" && first.footer.text ? ` · ${first.footer.text}` : "";
  first.footer = { ...(isRecord(first.footer) ? first.footer : {}), text: `Вебхук · ${name}${footer}` };
  return blockText(embedBlock(embeds));
}

function firstTextChannel(app: App, guildId: number): number | null {
  const row = app.db.prepare("SELECT id FROM channels WHERE guild_id = ? AND type = 'text' ORDER BY position, id LIMIT 1").get(guildId) as
    | { id: number }
    | undefined;
  return row?.id ?? null;
}

export function register(app: App): void {
  const state = extrasState(app);
  app.resetHooks.push(() => {
    state.bot.clear();
    state.presses = [];
  });
  const r = app.router;
  const auth = { auth: "required" as const };

  // A member who joins is greeted in the guild's first text channel (not the owner making it).
  guildHooks(app).memberAdded.push((guildId, userId) => {
    const guild = app.db.prepare("SELECT owner_id FROM guilds WHERE id = ?").get(guildId) as { owner_id: number } | undefined;
    if (!guild || guild.owner_id === userId) return;
    const channelId = firstTextChannel(app, guildId);
    if (channelId !== null) createMessage(app, { channel_id: channelId, user_id: userId, content: "", message_subtype: "guild_member_join" });
  });

  // A press of a bot's button: the caller must read the message, and the id must be one of its
  // enabled buttons. The test bot answers the presser's own sockets only.
  r.post(
    "/api/interactions",
    (ctx) => {
      const me = ctx.user.user.id;
      const body = ctx.json();
      if (!Number.isSafeInteger(body.message_id) || (body.message_id as number) <= 0) throw badRequest("message_id must be a message id");
      if (typeof body.custom_id !== "string" || !body.custom_id) throw badRequest("custom_id must be a non-empty text");
      const row = readableMessage(app, body.message_id as number, me);
      const rows = row.is_deleted === 1 ? [] : (JSON.parse(row.components ?? "[]") as Body[]);
      const button = rows.flatMap((x) => (Array.isArray(x.components) ? (x.components as Body[]) : [])).find((b) => b.custom_id === body.custom_id);
      if (!button || button.disabled === true) throw forbidden("This button cannot be pressed");
      const customId = body.custom_id;
      state.presses.push({ user_id: me, message_id: row.id, custom_id: customId });
      const answer = state.bot.get(customId);
      if (answer && answer.status >= 400) throw new HttpError(answer.status, "The bot could not answer");
      if (answer) {
        app.hub?.sendToUser(me, {
          type: "interaction:ephemeral",
          data: {
            id: randomUUID(),
            message_id: row.id,
            content: answer.content,
            embeds: answer.embeds,
            expires_at: new Date(Date.now() + answer.expiresInMs).toISOString(),
          },
        });
      }
      return new Reply(200, { ok: true });
    },
    auth,
  );

  if (!app.config.testControl) return;

  r.post("/__test/messaging/bot-message", (ctx) => {
    const body = ctx.json();
    const channelId = positiveId(String(body.channel_id ?? ""), "channel_id");
    const userId = positiveId(String(body.user_id ?? ""), "user_id");
    if (!channelById(app, channelId)) throw notFound("Channel not found");
    const text = body.embeds !== undefined ? embedBlock(embedList(body.embeds, "embeds")) : typeof body.content === "string" ? body.content : "";
    const row = createMessage(app, { channel_id: channelId, user_id: userId, content: blockText(text), components: buttonRows(body.components), is_bot: true });
    return { message: serializeMessages(app, [row])[0] };
  });

  // {answers: {custom_id: {status?, content?, embeds?, expires_in_ms?}}} replaces the script.
  r.put("/__test/messaging/test-bot", (ctx) => {
    const answers = ctx.json().answers;
    if (!isRecord(answers)) throw badRequest("answers must map custom ids to answers");
    state.bot.clear();
    for (const [id, a] of Object.entries(answers)) {
      if (!isRecord(a)) throw badRequest(`answers.${id} must be an object`);
      const status = a.status === undefined ? 200 : Number(a.status);
      if (!Number.isInteger(status) || status < 200 || status > 599) throw badRequest(`answers.${id}.status must be an HTTP status`);
      state.bot.set(id, {
        status,
        content: typeof a.content === "string" ? a.content : "",
        embeds: a.embeds === undefined || a.embeds === null ? null : embedList(a.embeds, `answers.${id}.embeds`),
        expiresInMs: a.expires_in_ms === undefined ? EPHEMERAL_TTL_MS : Math.max(0, Number(a.expires_in_ms) || 0),
      });
    }
    return { count: state.bot.size };
  });

  r.get("/__test/messaging/interactions", () => ({ presses: state.presses }));

  // A bot's reply only one user sees, under a message or (message_id null) at the end of the list.
  r.post("/__test/messaging/ephemeral", (ctx) => {
    const body = ctx.json();
    const userId = positiveId(String(body.user_id ?? ""), "user_id");
    const messageId = body.message_id === undefined || body.message_id === null ? null : positiveId(String(body.message_id), "message_id");
    const id = typeof body.id === "string" && body.id ? body.id : randomUUID();
    const expiresInMs = body.expires_in_ms === undefined ? EPHEMERAL_TTL_MS : Math.max(0, Number(body.expires_in_ms) || 0);
    const sockets = app.hub?.sendToUser(userId, {
      type: "interaction:ephemeral",
      data: {
        id,
        message_id: messageId,
        content: typeof body.content === "string" ? body.content : "",
        embeds: body.embeds === undefined || body.embeds === null ? null : embedList(body.embeds, "embeds"),
        expires_at: new Date(Date.now() + expiresInMs).toISOString(),
      },
    });
    return { id, sockets: sockets ?? 0 };
  });

  // A system notification shown in one channel's message list.
  r.post("/__test/messaging/system-notification", (ctx) => {
    const body = ctx.json();
    const channelId = positiveId(String(body.channel_id ?? ""), "channel_id");
    if (!channelById(app, channelId)) throw notFound("Channel not found");
    if (typeof body.type !== "string" || !body.type) throw badRequest("type must be a non-empty text");
    const notification = {
      id: randomUUID(),
      channel_id: channelId,
      type: body.type,
      content: typeof body.content === "string" ? body.content : null,
      metadata: isRecord(body.metadata) ? body.metadata : null,
      created_at: typeof body.created_at === "string" && !Number.isNaN(Date.parse(body.created_at)) ? new Date(body.created_at).toISOString() : nowIso(),
    };
    toReaders(app, channelId, { type: "notification:create", data: notification });
    return { notification };
  });
}
