// The message markup: a tokenizer, a parser into a small tree, the plain-text form of a tree, the
// user display-name cache and the test whether a text mentions the viewer. The language is
// forgiving: every input gives a tree, and a marker that does not pair up reads as typed.
//
// Each rule scans forward without backtracking, and the runs it scans are either consumed by the
// match or looked up in tables built once per text, so a text tokenizes in linear time whatever
// it holds.

import { getApiUrl } from '../shell/api/addresses';
import { getChatCacheAccount } from '../shell/api/snapshotCache';

export const MARKUP_LIMITS = {
  MAX_MESSAGE_LENGTH: 4000,
  MAX_CODE_BLOCK_LENGTH: 2000,
  MAX_NESTING_DEPTH: 3,
  MAX_NODES: 500,
} as const;
export const { MAX_MESSAGE_LENGTH, MAX_CODE_BLOCK_LENGTH, MAX_NESTING_DEPTH, MAX_NODES } = MARKUP_LIMITS;

export type TokenType =
  | 'TEXT'
  | 'URL'
  | 'CODE_BLOCK'
  | 'CODE'
  | 'QUOTE'
  | 'MENTION'
  | 'CHANNEL'
  | 'EMOJI'
  | 'SPOILER_OPEN'
  | 'SPOILER_CLOSE'
  | 'STRIKE_OPEN'
  | 'STRIKE_CLOSE'
  | 'BOLD_OPEN'
  | 'BOLD_CLOSE'
  | 'UNDERLINE_OPEN'
  | 'UNDERLINE_CLOSE'
  | 'ITALIC_OPEN'
  | 'ITALIC_CLOSE'
  | 'NEWLINE'
  | 'EOF';

export interface TokenMeta {
  displayText?: string;
  language?: string;
  id?: string;
  name?: string;
  isRole?: boolean;
  customId?: string;
}

export interface Token {
  type: TokenType;
  value: string;
  start: number;
  end: number;
  meta?: TokenMeta;
}

export type SpanKind = 'bold' | 'italic' | 'underline' | 'strikethrough' | 'spoiler';

export type InlineNode =
  | { type: 'text'; value: string }
  | { type: SpanKind; children: InlineNode[] }
  | { type: 'code'; value: string }
  | { type: 'mention'; userId: string; displayName: string; roleId?: string }
  | { type: 'channel_link'; channelId: string; channelName: string }
  | { type: 'emoji'; shortcode: string; unicode?: string; customId?: string }
  | { type: 'url_link'; href: string; displayText: string };

export interface ParagraphNode {
  type: 'paragraph';
  children: InlineNode[];
}

export type BlockNode =
  | ParagraphNode
  | { type: 'line_break' }
  | { type: 'quote'; children: ParagraphNode[] }
  | { type: 'code_block'; language: string | null; value: string };

export interface RootNode {
  type: 'root';
  children: BlockNode[];
}

export type MarkupNode = RootNode | BlockNode | InlineNode;

// ---------------------------------------------------------------------------------------------
// Character classes

const code = (s: string, i: number) => s.charCodeAt(i);
const isDigit = (c: number) => c >= 48 && c <= 57;
const isAsciiLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
const isWordChar = (c: number) => isAsciiLetter(c) || isDigit(c) || c === 95; // letters, digits, _
const isNameChar = (c: number) => isWordChar(c) || c === 46 || c === 45; // … and . -
const isLangChar = (c: number) => isWordChar(c) || c === 43 || c === 45; // … and + -
const isSpace = (c: number) => c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;

// Characters that end a plain address (besides white space and controls).
const URL_STOP = new Set([...'<>"{}|\\^`[]'].map((ch) => ch.charCodeAt(0)));
const isUrlChar = (c: number) => !isSpace(c) && c > 0x1f && !URL_STOP.has(c);
// A host also stops at / ? #.
const HOST_STOP = new Set([...'/?#'].map((ch) => ch.charCodeAt(0)));
const isHostChar = (c: number) => isUrlChar(c) && !HOST_STOP.has(c);
// The address of a labelled link.
const LABEL_URL_STOP = new Set([...')<>"\''].map((ch) => ch.charCodeAt(0)));
const isLabelUrlChar = (c: number) => !isSpace(c) && !LABEL_URL_STOP.has(c);
const TRAILING_PUNCTUATION = new Set([...'.,;:!?'].map((ch) => ch.charCodeAt(0)));
const INVITE_FOLLOW = new Set([...'.,;:!?)]}>"'].map((ch) => ch.charCodeAt(0)));

const PICTOGRAPH = /^(?:\p{Extended_Pictographic}|\p{Regional_Indicator})/u;

/** For each position, where the run of characters of a class starting there ends (exclusive). */
function runEnds(text: string, member: (c: number) => boolean): Int32Array {
  const ends = new Int32Array(text.length + 1);
  ends[text.length] = text.length;
  for (let i = text.length - 1; i >= 0; i--) ends[i] = member(code(text, i)) ? ends[i + 1] : i;
  return ends;
}

function startsWithAt(text: string, at: number, prefix: string): boolean {
  return text.startsWith(prefix, at);
}

/** The page's origin (scheme, host and port), or "" where none is known. */
function pageOrigin(): string {
  try {
    const origin = typeof window !== 'undefined' ? window.location.origin : '';
    return origin && origin !== 'null' ? origin : '';
  } catch {
    return '';
  }
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

type Flags = Record<'spoiler' | 'strike' | 'bold' | 'underline' | 'italic', boolean>;

interface Scan {
  text: string;
  urlEnds: Int32Array;
  hostEnds: Int32Array;
  labelUrlEnds: Int32Array;
  wordEnds: Int32Array;
  digitEnds: Int32Array;
  /** Start of the last "```" in the text, -1 when none. */
  lastFence: number;
  origin: string;
}

type Match = { token: Omit<Token, 'start'>; length: number } | null;

function plainAddressEnd(s: Scan, at: number): number {
  const scheme = startsWithAt(s.text, at, 'https://') ? 8 : startsWithAt(s.text, at, 'http://') ? 7 : 0;
  if (!scheme) return -1;
  const end = s.urlEnds[at + scheme];
  return end > at + scheme ? end : -1;
}

function trimTrailingPunctuation(text: string, start: number, end: number): number {
  while (end > start && TRAILING_PUNCTUATION.has(code(text, end - 1))) end--;
  return end;
}

function matchLabelledLink(s: Scan, at: number): Match {
  const t = s.text;
  let i = at + 1;
  const labelStart = i;
  while (i < t.length && i - labelStart <= 200 && t[i] !== ']' && t[i] !== '\n') i++;
  const labelLength = i - labelStart;
  if (labelLength < 1 || labelLength > 200 || t[i] !== ']' || t[i + 1] !== '(') return null;
  const address = i + 2;
  const scheme = startsWithAt(t, address, 'https://') ? 8 : startsWithAt(t, address, 'http://') ? 7 : 0;
  if (!scheme) return null;
  const end = s.labelUrlEnds[address + scheme];
  if (end <= address + scheme || t[end] !== ')') return null;
  return {
    token: { type: 'URL', value: t.slice(address, end), end: end + 1, meta: { displayText: t.slice(labelStart, i) } },
    length: end + 1 - at,
  };
}

function matchCodeBlock(s: Scan, at: number): Match {
  const t = s.text;
  let i = at + 3;
  while (i < t.length && isLangChar(code(t, i))) i++;
  const language = t.slice(at + 3, i);
  if (t[i] === '\n') i++;
  if (s.lastFence < i) return null;
  const close = t.indexOf('```', i);
  if (close < 0) return null;
  const value = t.slice(i, Math.min(close, i + MAX_CODE_BLOCK_LENGTH));
  return { token: { type: 'CODE_BLOCK', value, end: close + 3, meta: { language } }, length: close + 3 - at };
}

function matchInlineCode(s: Scan, at: number): Match {
  const t = s.text;
  let i = at + 1;
  while (i < t.length && t[i] !== '`' && t[i] !== '\n') i++;
  if (i === at + 1 || t[i] !== '`') return null;
  return { token: { type: 'CODE', value: t.slice(at + 1, i), end: i + 1 }, length: i + 1 - at };
}

function matchAngle(s: Scan, at: number): Match {
  const t = s.text;
  if (startsWithAt(t, at, '<@&')) {
    const end = s.digitEnds[at + 3];
    if (end > at + 3 && t[end] === '>') {
      const id = t.slice(at + 3, end);
      return { token: { type: 'MENTION', value: t.slice(at, end + 1), end: end + 1, meta: { id, name: id, isRole: true } }, length: end + 1 - at };
    }
  }
  if (startsWithAt(t, at, '<@')) {
    const end = s.wordEnds[at + 2];
    if (end > at + 2 && t[end] === '>') {
      const id = t.slice(at + 2, end);
      return { token: { type: 'MENTION', value: t.slice(at, end + 1), end: end + 1, meta: { id, name: id } }, length: end + 1 - at };
    }
  }
  return null;
}

function matchShortMention(s: Scan, at: number): Match {
  const t = s.text;
  let i = at + 1;
  while (i < t.length && i - at <= 33 && isNameChar(code(t, i))) i++;
  const n = i - at - 1;
  if (n < 2 || n > 32) return null;
  const name = t.slice(at + 1, i);
  return { token: { type: 'MENTION', value: t.slice(at, i), end: i, meta: { id: name, name } }, length: i - at };
}

function matchPageLink(s: Scan, at: number): Match {
  const t = s.text;
  let end = -1;
  if (startsWithAt(t, at, '#/invite/')) {
    let i = at + 9;
    while (i < t.length && (isAsciiLetter(code(t, i)) || isDigit(code(t, i)))) i++;
    if (i > at + 9) end = i;
  }
  if (end < 0) {
    let i = at + 2;
    while (i < t.length && i - at - 2 <= 50 && isWordChar(code(t, i))) i++;
    const n = i - at - 2;
    if (n >= 3 && n <= 50) end = i;
  }
  if (end < 0) return null;
  if (end < t.length && !isSpace(code(t, end)) && !INVITE_FOLLOW.has(code(t, end))) return null;
  const matched = t.slice(at, end);
  return { token: { type: 'URL', value: `${s.origin}${matched}`, end }, length: end - at };
}

function matchChannelOrEmoji(s: Scan, at: number): Match {
  const t = s.text;
  if (startsWithAt(t, at, '<#')) {
    const end = s.digitEnds[at + 2];
    if (end > at + 2 && t[end] === '>') {
      return { token: { type: 'CHANNEL', value: t.slice(at, end + 1), end: end + 1, meta: { id: t.slice(at + 2, end) } }, length: end + 1 - at };
    }
    return null;
  }
  if (startsWithAt(t, at, '<:')) {
    const nameEnd = s.wordEnds[at + 2];
    if (nameEnd > at + 2 && t[nameEnd] === ':') {
      const idEnd = s.digitEnds[nameEnd + 1];
      if (idEnd > nameEnd + 1 && t[idEnd] === '>') {
        const meta = { name: t.slice(at + 2, nameEnd), customId: t.slice(nameEnd + 1, idEnd) };
        return { token: { type: 'EMOJI', value: t.slice(at, idEnd + 1), end: idEnd + 1, meta }, length: idEnd + 1 - at };
      }
    }
  }
  return null;
}

function matchShortcode(s: Scan, at: number): Match {
  const t = s.text;
  let i = at + 1;
  while (i < t.length && i - at <= 33 && isWordChar(code(t, i))) i++;
  const n = i - at - 1;
  if (n < 2 || n > 32 || t[i] !== ':') return null;
  return { token: { type: 'EMOJI', value: t.slice(at, i + 1), end: i + 1, meta: { name: t.slice(at + 1, i) } }, length: i + 1 - at };
}

const EXPRESSION_PATHS = ['/api/expressions/emoji/', '/api/expressions/sticker/'];

function matchAddress(s: Scan, at: number): Match {
  const t = s.text;
  const plainEnd = plainAddressEnd(s, at);
  if (plainEnd < 0) return null;
  // The joined form: an expression image address directly followed by another address or emoji.
  const scheme = t[at + 4] === 's' ? 8 : 7;
  const hostEnd = s.hostEnds[at + scheme];
  if (hostEnd > at + scheme) {
    const prefix = EXPRESSION_PATHS.find((p) => startsWithAt(t, hostEnd, p));
    if (prefix) {
      const digitsAt = hostEnd + prefix.length;
      const digitsEnd = s.digitEnds[digitsAt];
      if (digitsEnd > digitsAt && startsWithAt(t, digitsEnd, '/image')) {
        const end = digitsEnd + 6;
        const next = t.slice(end, end + 4);
        if (plainAddressEnd(s, end) >= 0 || (next && PICTOGRAPH.test(next))) {
          return { token: { type: 'URL', value: t.slice(at, end), end }, length: end - at };
        }
      }
    }
  }
  const end = trimTrailingPunctuation(t, at + scheme, plainEnd);
  if (end <= at + scheme) return null;
  return { token: { type: 'URL', value: t.slice(at, end), end }, length: end - at };
}

const TOGGLES: Array<{ marker: string; flag: keyof Flags; open: TokenType; close: TokenType }> = [
  { marker: '||', flag: 'spoiler', open: 'SPOILER_OPEN', close: 'SPOILER_CLOSE' },
  { marker: '~~', flag: 'strike', open: 'STRIKE_OPEN', close: 'STRIKE_CLOSE' },
  { marker: '**', flag: 'bold', open: 'BOLD_OPEN', close: 'BOLD_CLOSE' },
  { marker: '__', flag: 'underline', open: 'UNDERLINE_OPEN', close: 'UNDERLINE_CLOSE' },
];

export function tokenize(input: string): Token[] {
  const text = typeof input === 'string' ? input.slice(0, MAX_MESSAGE_LENGTH) : '';
  const s: Scan = {
    text,
    urlEnds: runEnds(text, isUrlChar),
    hostEnds: runEnds(text, isHostChar),
    labelUrlEnds: runEnds(text, isLabelUrlChar),
    wordEnds: runEnds(text, isWordChar),
    digitEnds: runEnds(text, isDigit),
    lastFence: text.lastIndexOf('```'),
    origin: pageOrigin(),
  };
  const flags: Flags = { spoiler: false, strike: false, bold: false, underline: false, italic: false };
  const tokens: Token[] = [];
  let pending = '';
  let pendingStart = 0;
  const add = (start: number, token: Omit<Token, 'start'>) => {
    if (pending) tokens.push({ type: 'TEXT', value: pending, start: pendingStart, end: start });
    pending = '';
    tokens.push({ ...token, start });
  };
  const addPending = (at: number, chars: string) => {
    if (!pending) pendingStart = at;
    pending += chars;
  };

  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    const atLineStart = i === 0 || text[i - 1] === '\n';
    let match: Match = null;
    if (ch === '[') match = matchLabelledLink(s, i);
    else if (ch === '\\' && i + 1 < text.length && '*_~|`\\>'.includes(text[i + 1])) {
      addPending(i, text[i + 1]);
      i += 2;
      continue;
    } else if (ch === '`') {
      if (startsWithAt(text, i, '```')) match = matchCodeBlock(s, i);
      match ??= matchInlineCode(s, i);
    } else if (ch === '>' && atLineStart) {
      const length = text[i + 1] === ' ' ? 2 : 1;
      match = { token: { type: 'QUOTE', value: text.slice(i, i + length), end: i + length }, length };
    } else if (ch === '<') {
      match = matchAngle(s, i) ?? matchChannelOrEmoji(s, i);
    } else if (ch === '@') match = matchShortMention(s, i);
    else if (ch === '#' && text[i + 1] === '/') match = matchPageLink(s, i);
    else if (ch === ':') match = matchShortcode(s, i);
    else if (ch === 'h') match = matchAddress(s, i);

    if (!match) {
      const toggle = TOGGLES.find((x) => startsWithAt(text, i, x.marker));
      if (toggle) {
        const type = flags[toggle.flag] ? toggle.close : toggle.open;
        flags[toggle.flag] = !flags[toggle.flag];
        match = { token: { type, value: toggle.marker, end: i + 2 }, length: 2 };
      } else if ((ch === '*' || ch === '_') && text[i + 1] !== ch) {
        const type = flags.italic ? 'ITALIC_CLOSE' : 'ITALIC_OPEN';
        flags.italic = !flags.italic;
        match = { token: { type, value: ch, end: i + 1 }, length: 1 };
      } else if (ch === '\n') {
        match = { token: { type: 'NEWLINE', value: '\n', end: i + 1 }, length: 1 };
      }
    }
    if (match) {
      add(i, match.token);
      i += match.length;
    } else {
      addPending(i, ch);
      i += 1;
    }
  }
  if (pending) tokens.push({ type: 'TEXT', value: pending, start: pendingStart, end: text.length });
  tokens.push({ type: 'EOF', value: '', start: text.length, end: text.length });
  return tokens;
}

// ---------------------------------------------------------------------------------------------
// Parser

const OPENERS: Partial<Record<TokenType, SpanKind>> = {
  BOLD_OPEN: 'bold',
  ITALIC_OPEN: 'italic',
  UNDERLINE_OPEN: 'underline',
  STRIKE_OPEN: 'strikethrough',
  SPOILER_OPEN: 'spoiler',
};
const CLOSERS: Partial<Record<TokenType, SpanKind>> = {
  BOLD_CLOSE: 'bold',
  ITALIC_CLOSE: 'italic',
  UNDERLINE_CLOSE: 'underline',
  STRIKE_CLOSE: 'strikethrough',
  SPOILER_CLOSE: 'spoiler',
};
export const LITERAL_MARKERS: Record<SpanKind, string> = {
  bold: '**',
  italic: '*',
  underline: '__',
  strikethrough: '~~',
  spoiler: '||',
};

interface OpenSpan {
  kind: SpanKind;
  children: InlineNode[];
}

export function parseMarkup(input: string): RootNode {
  const tokens = tokenize(typeof input === 'string' ? input : '');
  const blocks: BlockNode[] = [];
  let paragraph: InlineNode[] = [];
  const stack: OpenSpan[] = [];
  let inQuote = false;
  let quoteParagraphs: ParagraphNode[] = [];
  let nodes = 0;

  const inline = (node: InlineNode) => {
    nodes++;
    (stack.length ? stack[stack.length - 1].children : paragraph).push(node);
  };
  const endParagraph = () => {
    while (stack.length) {
      const span = stack.shift()!;
      nodes++;
      paragraph.push({ type: 'text', value: LITERAL_MARKERS[span.kind] }, ...span.children);
    }
    if (paragraph.length) {
      nodes++;
      const node: ParagraphNode = { type: 'paragraph', children: paragraph };
      if (inQuote) quoteParagraphs.push(node);
      else blocks.push(node);
    }
    paragraph = [];
  };
  const endQuote = () => {
    if (quoteParagraphs.length) {
      nodes++;
      blocks.push({ type: 'quote', children: quoteParagraphs });
    }
    quoteParagraphs = [];
    inQuote = false;
  };
  const finishAll = (): RootNode => {
    endParagraph();
    if (inQuote) endQuote();
    return { type: 'root', children: blocks };
  };

  for (let at = 0; at < tokens.length; at++) {
    if (nodes >= MAX_NODES) return finishAll();
    const token = tokens[at];
    const meta = token.meta ?? {};
    switch (token.type) {
      case 'EOF':
        return finishAll();
      case 'TEXT':
        inline({ type: 'text', value: token.value });
        continue;
      case 'CODE':
        inline({ type: 'code', value: token.value });
        continue;
      case 'URL':
        inline({ type: 'url_link', href: token.value, displayText: meta.displayText ?? token.value });
        continue;
      case 'MENTION':
        inline(
          meta.isRole
            ? { type: 'mention', userId: '', displayName: meta.name ?? '', roleId: meta.id ?? '' }
            : { type: 'mention', userId: meta.id ?? '', displayName: meta.name ?? '' },
        );
        continue;
      case 'CHANNEL':
        inline({ type: 'channel_link', channelId: meta.id ?? '', channelName: meta.id ?? '' });
        continue;
      case 'EMOJI':
        inline(meta.customId ? { type: 'emoji', shortcode: meta.name ?? '', customId: meta.customId } : { type: 'emoji', shortcode: meta.name ?? '' });
        continue;
      case 'NEWLINE':
        endParagraph();
        if (tokens[at + 1]?.type === 'NEWLINE') {
          if (inQuote) endQuote();
          nodes++;
          blocks.push({ type: 'line_break' });
          at++;
        }
        continue;
      case 'QUOTE':
        endParagraph();
        inQuote = true;
        continue;
      case 'CODE_BLOCK':
        endParagraph();
        if (inQuote) endQuote();
        nodes++;
        blocks.push({ type: 'code_block', language: meta.language ? meta.language : null, value: token.value });
        continue;
      default:
        break;
    }
    const opens = OPENERS[token.type];
    if (opens) {
      if (stack.length >= MAX_NESTING_DEPTH) inline({ type: 'text', value: LITERAL_MARKERS[opens] });
      else stack.push({ kind: opens, children: [] });
      continue;
    }
    const closes = CLOSERS[token.type];
    if (closes) {
      let index = -1;
      for (let k = stack.length - 1; k >= 0; k--) {
        if (stack[k].kind === closes) {
          index = k;
          break;
        }
      }
      if (index < 0) {
        inline({ type: 'text', value: LITERAL_MARKERS[closes] });
        continue;
      }
      while (stack.length > index) {
        const span = stack.pop()!;
        inline({ type: span.kind, children: span.children });
      }
    }
  }
  return finishAll();
}

// ---------------------------------------------------------------------------------------------
// Plain text

export interface PlainTextOptions {
  userName?: (id: string) => string | null | undefined;
  roleName?: (id: string) => string | null | undefined;
  channelName?: (id: string) => string | null | undefined;
  keepExpressions?: boolean;
}

const CUSTOM_EMOJI_IMAGE = /^https?:\/\/[^\s/?#]+\/api\/expressions\/emoji\/\d+\/image$/i;

function plainOf(node: MarkupNode, options: PlainTextOptions, out: string[]): void {
  switch (node.type) {
    case 'text':
    case 'code':
    case 'code_block':
      out.push(node.value);
      return;
    case 'mention': {
      if (node.roleId !== undefined && node.userId === '') {
        out.push(`@${options.roleName?.(node.roleId) || node.displayName || node.roleId}`);
        return;
      }
      const key = node.userId || node.displayName || '';
      const looked = key !== 'everyone' && key !== 'here' ? options.userName?.(key) : null;
      out.push(`@${looked || node.displayName || key}`);
      return;
    }
    case 'channel_link':
      out.push(`#${options.channelName?.(node.channelId) || node.channelName || node.channelId}`);
      return;
    case 'url_link':
      out.push(!options.keepExpressions && CUSTOM_EMOJI_IMAGE.test(node.href) ? ':emoji:' : node.href);
      return;
    case 'emoji':
      if (options.keepExpressions && node.customId) out.push(`<:${node.shortcode}:${node.customId}>`);
      else out.push(node.unicode ?? `:${node.shortcode}:`);
      return;
    case 'line_break':
      out.push('\n');
      return;
    case 'paragraph':
      for (const child of node.children) plainOf(child, options, out);
      out.push('\n');
      return;
    case 'quote':
      out.push('> ');
      for (const child of node.children) plainOf(child, options, out);
      return;
    default:
      for (const child of node.children as MarkupNode[]) plainOf(child, options, out);
  }
}

export function toPlainText(tree: RootNode, options: PlainTextOptions = {}): string {
  const out: string[] = [];
  plainOf(tree, options, out);
  return out.join('').trim();
}

/** The plain form of a markup text. */
export function markupToPlainText(content: string, options: PlainTextOptions = {}): string {
  return toPlainText(parseMarkup(content), options);
}

// ---------------------------------------------------------------------------------------------
// User display-name cache

export const DISPLAY_NAME_CACHE_LIMIT = 10_000;

interface CachedName {
  username: string | null;
  display_name: string | null;
}

const displayNames = new Map<string, CachedName>();

/** The per-server, per-account key of a cache entry. */
export function scopedCacheKey(key: string): string {
  return JSON.stringify([getApiUrl().replace(/\/+$/, ''), getChatCacheAccount(), key]);
}

const trimmed = (value: unknown): string | null => (typeof value === 'string' && value.trim() ? value.trim() : null);

/** Remembers a message author or a member ({id or user_id, username, display_name or nickname}). */
export function rememberUserName(user: unknown): void {
  if (!user || typeof user !== 'object') return;
  const u = user as Record<string, unknown>;
  const raw = u.user_id ?? u.id;
  const id = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() ? Number(raw) : NaN;
  if (!Number.isFinite(id) || id <= 0) return;
  const username = trimmed(u.username);
  const display = trimmed(u.display_name) ?? trimmed(u.nickname);
  if (!username && !display) return;
  const key = scopedCacheKey(String(id));
  displayNames.delete(key);
  displayNames.set(key, { username, display_name: display });
  while (displayNames.size > DISPLAY_NAME_CACHE_LIMIT) {
    const oldest = displayNames.keys().next().value;
    if (oldest === undefined) break;
    displayNames.delete(oldest);
  }
}

export function rememberUserNames(users: unknown[]): void {
  for (const user of users) rememberUserName(user);
}

/** The cached display name, else the user name; null when unknown. */
export function lookupUserName(userId: string | number): string | null {
  const entry = displayNames.get(scopedCacheKey(String(userId)));
  return entry ? (entry.display_name ?? entry.username) : null;
}

export function clearUserNameCache(): void {
  displayNames.clear();
}

// ---------------------------------------------------------------------------------------------
// Mention test

const EMBED_BLOCK = /```embed\r?\n[\s\S]*?\r?\n```/g;
const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export interface Viewer {
  email?: string | null;
  userId?: string | number | null;
  username?: string | null;
}

function mentionsName(text: string, name: string | null | undefined): boolean {
  const n = typeof name === 'string' ? name.trim().toLowerCase() : '';
  if (!n) return false;
  return new RegExp(`@${escapeRegExp(n)}(?![A-Za-z0-9_.-])`, 'i').test(text);
}

export function mentionsViewer(content: string, viewer: Viewer): boolean {
  if (typeof content !== 'string' || !content) return false;
  const text = content.replace(EMBED_BLOCK, ' ');
  const id = viewer.userId === null || viewer.userId === undefined ? '' : String(viewer.userId);
  if (id && text.includes(`<@${id}>`)) return true;
  if (mentionsName(text, viewer.email) || mentionsName(text, viewer.username)) return true;
  return /@(?:everyone|here)\b/.test(text);
}
