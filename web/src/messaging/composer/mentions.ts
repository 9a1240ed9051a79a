// Mentions and bot commands of a guild channel: where an "@" query starts, which members and
// roles it offers, how commands rank for a "/" query, and the command line a filled command
// sends.

export interface MemberCandidate {
  id: number;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
  nickname: string | null;
}

export interface RoleCandidate {
  id: number;
  name: string;
  color: string;
}

export interface CommandOption {
  name: string;
  type: string;
  required?: boolean;
  description?: string;
  choices?: { name: string; value: string }[];
}

export interface GuildCommand {
  name: string;
  description?: string;
  options?: CommandOption[];
  bot_id?: number;
  bot_name?: string;
  bot_display_name?: string | null;
  bot_avatar_url?: string | null;
  disabled?: boolean;
}

export const MAX_MEMBER_ROWS = 10;
export const MAX_COMMANDS = 12;
export const DEFAULT_ROLE_COLOR = '#99AAB5';

/** The open "@" query before the caret: its start and text, or null. */
export function mentionQuery(text: string, caret: number): { start: number; query: string } | null {
  for (let i = Math.min(caret, text.length) - 1; i >= 0; i -= 1) {
    if (text[i] !== '@') continue;
    const before = i > 0 ? text[i - 1]! : '';
    if (/[A-Za-z0-9_.-]/.test(before)) continue;
    return { start: i, query: text.slice(i + 1, caret) };
  }
  return null;
}

const lower = (v: string | null | undefined) => (v ?? '').toLowerCase();
export const memberLabel = (m: MemberCandidate) => m.nickname || m.display_name || m.username || `User ${m.id}`;

export function mentionCandidates(
  members: readonly MemberCandidate[],
  roles: readonly RoleCandidate[],
  query: string,
  ownId: number | null,
): { members: MemberCandidate[]; roles: RoleCandidate[] } {
  const q = query.trim() ? query.toLowerCase() : '';
  const shownMembers = members
    .filter((m) => m.id !== ownId)
    .filter((m) => !q || [m.nickname || m.display_name || m.username, m.username, m.display_name].some((v) => lower(v).includes(q)))
    .slice(0, MAX_MEMBER_ROWS);
  const shownRoles = roles.filter((r) => !q || lower(r.name).includes(q));
  return { members: shownMembers, roles: shownRoles };
}

/** The text with the query replaced by the token and a blank, and the caret after it. */
export function insertMention(text: string, start: number, caret: number, token: string): { text: string; caret: number } {
  const piece = `${token} `;
  return { text: text.slice(0, start) + piece + text.slice(caret), caret: start + piece.length };
}

/** The query of a text that is "/" and one word, or null. */
export function commandQuery(text: string): string | null {
  const m = /^\/([^\s/]*)$/.exec(text);
  return m ? m[1]! : null;
}

export function rankCommands(commands: readonly GuildCommand[], query: string, locale?: string): GuildCommand[] {
  if (!query) return commands.slice(0, MAX_COMMANDS);
  const q = query.toLowerCase();
  const score = (c: GuildCommand): number | null => {
    const name = lower(c.name);
    if (name.startsWith(q)) return 0;
    if (name.includes(q)) return 1;
    if (lower(c.description).includes(q)) return 2;
    if (lower(c.bot_display_name || c.bot_name).includes(q) || (c.options ?? []).some((o) => lower(o.name).includes(q))) return 3;
    return null;
  };
  return commands
    .map((c) => ({ c, s: score(c) }))
    .filter((x): x is { c: GuildCommand; s: number } => x.s !== null)
    .sort((a, b) => a.s - b.s || lower(a.c.name).localeCompare(lower(b.c.name), locale))
    .slice(0, MAX_COMMANDS)
    .map((x) => x.c);
}

export function missingRequiredOptions(command: GuildCommand, values: Record<string, string>): CommandOption[] {
  return (command.options ?? []).filter((o) => o.required && !(values[o.name] ?? '').trim());
}

export function buildCommandLine(command: GuildCommand, values: Record<string, string>): string {
  const options = command.options ?? [];
  let last = -1;
  options.forEach((o, i) => {
    if ((values[o.name] ?? '').trim() || o.type === 'boolean') last = i;
  });
  const written = options.slice(0, last + 1).map((o) => {
    const value = (values[o.name] ?? '').trim().replace(/"/g, "'");
    if (!value) return '""';
    return /\s/.test(value) ? `"${value}"` : value;
  });
  return written.length ? `/${command.name} ${written.join(' ')}` : `/${command.name}`;
}
