// Bot helpers shared by the server's bots tab and the bot accounts page: permission texts, the
// labels of the bits a bot may get, command option lines and the bodies sent for a bot profile.
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { GUILD_PERMISSIONS, serverPermissionBits } from '../permissions';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;

/** A bot permission text with one bit flipped; a text that is not all digits counts as 0. */
export function toggleBotBit(text: unknown, bit: string): string {
  return (serverPermissionBits(text) ^ serverPermissionBits(bit)).toString();
}

export function botBitChecked(text: unknown, bit: string): boolean {
  const b = serverPermissionBits(bit);
  return b !== 0n && (serverPermissionBits(text) & b) === b;
}

const BIT_KEYS: Partial<Record<keyof typeof GUILD_PERMISSIONS, string>> = {
  VIEW_CHANNELS: 'viewChannels',
  SEND_MESSAGES: 'sendMessages',
  MANAGE_MESSAGES: 'manageMessages',
  DELETE_MESSAGES: 'deleteMessages',
  EDIT_MESSAGES: 'editMessages',
  SEND_VOICE: 'sendVoice',
  CREATE_INVITES: 'createInvites',
  MANAGE_INVITES: 'manageInvites',
  MENTION_EVERYONE: 'mentionEveryone',
  MENTION_HERE: 'mentionHere',
  MANAGE_CHANNELS: 'manageChannels',
  KICK_MEMBERS: 'kickMembers',
  TIMEOUT_MEMBERS: 'timeoutMembers',
  BAN_MEMBERS: 'banMembers',
};

/** The dictionary key of a bot bit's label, or null when only the server's label fits. */
export function botBitKey(bit: string): string | null {
  const value = serverPermissionBits(bit);
  for (const [name, key] of Object.entries(BIT_KEYS)) if (GUILD_PERMISSIONS[name as keyof typeof GUILD_PERMISSIONS] === value) return `guildBots.permission.${key}`;
  return null;
}

export interface CommandOption {
  name?: unknown;
  required?: unknown;
  type?: unknown;
  description?: unknown;
  choices?: unknown;
}

/** One option of a slash command as the bots tab lists it. */
export function commandOptionText(o: CommandOption, copy: { required: string; optional: string; choices: string }): string {
  const name = String(o.name ?? '');
  const parts = [o.required ? `<${name}>` : `[${name}]`, o.required ? copy.required : copy.optional];
  let line = parts.join(' ');
  if (typeof o.type === 'string' && o.type && o.type !== 'string') line += ` · ${o.type}`;
  if (typeof o.description === 'string' && o.description) line += ` ${o.description}`;
  const choices = Array.isArray(o.choices) ? o.choices.map((c) => (typeof c === 'string' ? c : isRecord(c) ? String(c.name ?? c.value ?? '') : String(c))).filter(Boolean) : [];
  if (choices.length) line += ` ${formatTranslation(copy.choices, { list: choices.join(', ') })}`;
  return line;
}

export interface BotProfileCopy {
  username: string;
  displayName: string;
  description: string;
  avatarUrl: string | null;
}

/** The profile save: an empty login keeps the old one, empty texts clear theirs. */
export function botProfileChanges(copy: BotProfileCopy): Json {
  const body: Json = {};
  const login = copy.username.trim();
  if (login) body.username = login;
  body.display_name = copy.displayName.trim() || null;
  body.description = copy.description.trim() || null;
  body.avatar_url = copy.avatarUrl;
  return body;
}

/** A bot's initials for its avatar placeholder. */
export function botInitials(bot: { display_name?: unknown; username?: unknown }): string {
  const name = String((typeof bot.display_name === 'string' && bot.display_name.trim()) || bot.username || '').trim();
  if (!name) return 'bot';
  return name
    .split(/\s+/)
    .slice(0, 2)
    .map((w) => [...w][0]!.toUpperCase())
    .join('');
}
