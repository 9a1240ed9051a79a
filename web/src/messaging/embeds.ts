// Rich cards that bots and webhooks post inside a message's text as a fenced "embed" block of
// JSON. The block is validated all or nothing: one broken rule and the text is drawn as markup.
import { isRecord } from '../shell/core/isRecord';

type Json = Record<string, unknown>;

export interface EmbedField {
  name: string;
  value: string;
  inline: boolean;
}

export interface Embed {
  title?: string;
  description?: string;
  url?: string;
  color?: number;
  timestamp?: string;
  author?: { name: string; url?: string; icon_url?: string };
  footer?: { text: string; icon_url?: string };
  image?: { url: string };
  thumbnail?: { url: string };
  fields?: EmbedField[];
}

export const EMBED_LIMITS = {
  blockChars: 50_000,
  embeds: 10,
  total: 6000,
  title: 256,
  description: 4096,
  address: 2048,
  authorName: 256,
  footerText: 2048,
  fields: 25,
  fieldName: 256,
  fieldValue: 1024,
  maxColor: 0xffffff,
} as const;

export const DEFAULT_EMBED_COLOR = 5793266;
const FENCE = '```';
const WHOLE_BLOCK = /^```embed\n([\s\S]*)\n```$/;

class Invalid extends Error {}

function fail(): never {
  throw new Invalid();
}

/** Validation of one block, with the running total of its texts. */
class Reader {
  total = 0;

  text(value: unknown, limit: number, required = false): string | undefined {
    if (value === undefined || value === null) {
      if (required) fail();
      return undefined;
    }
    if (typeof value !== 'string' || value.length > limit || value.includes(FENCE)) fail();
    if (required && value === '') fail();
    this.total += value.length;
    return value;
  }

  address(value: unknown): string | undefined {
    if (value === undefined || value === null) return undefined;
    if (typeof value !== 'string' || value.length > EMBED_LIMITS.address) fail();
    let url: URL;
    try {
      url = new URL(value);
    } catch {
      return fail();
    }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password) fail();
    return url.href;
  }

  /** Sub-objects are taken when truthy; a truthy value that is not an object breaks the block. */
  part(value: unknown): Json | null {
    if (!value) return null;
    if (!isRecord(value)) fail();
    return value;
  }

  embed(value: unknown): Embed {
    if (!isRecord(value)) fail();
    const out: Embed = {};
    const title = this.text(value.title, EMBED_LIMITS.title);
    if (title !== undefined) out.title = title;
    const description = this.text(value.description, EMBED_LIMITS.description);
    if (description !== undefined) out.description = description;
    const url = this.address(value.url);
    if (url !== undefined) out.url = url;
    if (value.color !== undefined && value.color !== null) {
      const c = value.color;
      if (typeof c !== 'number' || !Number.isInteger(c) || c < 0 || c > EMBED_LIMITS.maxColor) fail();
      out.color = c;
    }
    if (value.timestamp !== undefined && value.timestamp !== null) {
      const at = typeof value.timestamp === 'string' ? Date.parse(value.timestamp) : NaN;
      if (!Number.isFinite(at)) fail();
      out.timestamp = new Date(at).toISOString();
    }
    const author = this.part(value.author);
    if (author) {
      out.author = { name: this.text(author.name, EMBED_LIMITS.authorName) ?? '' };
      const link = this.address(author.url);
      const icon = this.address(author.icon_url);
      if (link !== undefined) out.author.url = link;
      if (icon !== undefined) out.author.icon_url = icon;
    }
    const footer = this.part(value.footer);
    if (footer) {
      out.footer = { text: this.text(footer.text, EMBED_LIMITS.footerText) ?? '' };
      const icon = this.address(footer.icon_url);
      if (icon !== undefined) out.footer.icon_url = icon;
    }
    for (const key of ['image', 'thumbnail'] as const) {
      const part = this.part(value[key]);
      if (part) out[key] = { url: this.address(part.url) ?? '' };
    }
    if (value.fields !== undefined && value.fields !== null) {
      if (!Array.isArray(value.fields) || value.fields.length > EMBED_LIMITS.fields) fail();
      out.fields = value.fields.map((f) => {
        if (!isRecord(f)) fail();
        if (f.inline !== undefined && typeof f.inline !== 'boolean') fail();
        return { name: this.text(f.name, EMBED_LIMITS.fieldName, true)!, value: this.text(f.value, EMBED_LIMITS.fieldValue, true)!, inline: f.inline === true };
      });
    }
    const hasSomething =
      !!out.title || !!out.description || (out.fields?.length ?? 0) > 0 || !!out.image?.url || !!out.thumbnail?.url || !!out.author?.name || !!out.footer?.text;
    if (!hasSomething) fail();
    return out;
  }
}

/** The embeds of a block's JSON body, or null when any rule is broken. */
export function parseEmbedBody(body: string): Embed[] | null {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return null;
  }
  return validateEmbeds(value);
}

/** Embeds already parsed (an ephemeral reply's "embeds"), validated as a block would be. */
export function validateEmbeds(value: unknown): Embed[] | null {
  if (!Array.isArray(value) || value.length < 1 || value.length > EMBED_LIMITS.embeds) return null;
  const reader = new Reader();
  try {
    const embeds = value.map((e) => reader.embed(e));
    return reader.total <= EMBED_LIMITS.total ? embeds : null;
  } catch (error) {
    if (error instanceof Invalid) return null;
    throw error;
  }
}

const wholeBlockCache = new Map<string, Embed[] | null>();

/** The embeds when the whole text (trimmed) is one valid embed block, else null. */
export function parseEmbedMessage(content: unknown): Embed[] | null {
  if (typeof content !== 'string' || content.length > EMBED_LIMITS.blockChars) return null;
  if (wholeBlockCache.has(content)) return wholeBlockCache.get(content)!;
  const m = WHOLE_BLOCK.exec(content.trim());
  const embeds = m ? parseEmbedBody(m[1]) : null;
  if (wholeBlockCache.size > 500) wholeBlockCache.clear();
  wholeBlockCache.set(content, embeds);
  return embeds;
}

export const embedColor = (embed: Embed) =>
  `#${(embed.color ?? DEFAULT_EMBED_COLOR).toString(16).padStart(6, '0')}`;

// ---------------------------------------------------------------------------------------------
// Plain-text summary (notifications, the forward dialog's preview)

const SUMMARY_BLOCK = /```embed\n([\s\S]*?)\n```/g;

const joinLines = (parts: (string | undefined)[]) =>
  parts
    .filter((p): p is string => !!p)
    .join('\n')
    .trim();

function embedLines(embed: Embed): string {
  const main = joinLines([embed.title, embed.description, ...(embed.fields ?? []).map((f) => `${f.name}: ${f.value}`)]);
  if (main) return main;
  const credit = joinLines([embed.author?.name, embed.footer?.text]);
  if (credit) return credit;
  return embed.image?.url || embed.thumbnail?.url ? '🖼️' : '';
}

export function embedSummary(content: string): string {
  const text = typeof content === 'string' ? content.replace(/\r\n/g, '\n') : '';
  if (!text.includes('```embed\n')) return text.trim();
  const replaced = text.replace(SUMMARY_BLOCK, (_all, body: string) => {
    const embeds = parseEmbedBody(body);
    if (!embeds) return '\n';
    return `\n${embeds.map(embedLines).filter(Boolean).join('\n')}\n`;
  });
  return replaced.replace(/\n(?:[ \t]*\n)+/g, '\n').trim();
}

// ---------------------------------------------------------------------------------------------
// Webhook messages

export const WEBHOOK_FOOTER_PREFIX = 'Вебхук ·';

/**
 * Only the server marks a webhook post (`webhook_id`, set on posts through a webhook's path and
 * never taken from a send frame). A footer that merely reads like a webhook's proves nothing:
 * any member can type it.
 */
export function isWebhookMessage(message: object): boolean {
  const id = (message as { webhook_id?: unknown }).webhook_id;
  return typeof id === 'number' && Number.isSafeInteger(id) && id > 0;
}

/** The name and avatar a webhook post shows in place of its author; null for other messages. */
export function webhookIdentity(message: object): { name: string; avatar: string | null } | null {
  if (!isWebhookMessage(message)) return null;
  const first = parseEmbedMessage((message as { content?: unknown }).content)?.[0];
  const footer = first?.footer?.text ?? '';
  let captured = '';
  if (footer.startsWith(WEBHOOK_FOOTER_PREFIX)) captured = footer.slice(WEBHOOK_FOOTER_PREFIX.length).trimStart().split(' · ')[0].trim();
  return { name: first?.author?.name || captured || '', avatar: first?.author?.icon_url ?? null };
}
