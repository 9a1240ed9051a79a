// The entities a user, channel or role option of a bot command can take: the token each one puts
// into the command line, the label and hint it is shown with, and the text a search runs against.

import type { MemberCandidate, RoleCandidate } from './mentions';

export type EntityKind = 'user' | 'channel' | 'role';

export const isEntityKind = (type: string): type is EntityKind => type === 'user' || type === 'channel' || type === 'role';

export interface ChannelCandidate {
  id: number;
  name: string;
  voice: boolean;
}

export interface EntitySources {
  users: MemberCandidate[];
  channels: ChannelCandidate[];
  roles: RoleCandidate[];
}

export interface OptionEntity {
  token: string;
  label: string;
  hint: string | null;
  /** Lower-cased: the label, the hint words and the kind's own words. */
  search: string;
  avatar?: string | null;
  color?: string;
  voice?: boolean;
}

/** The texts of the interface language the entities are shown with. */
export interface EntityTexts {
  member(id: number): string;
  role: string;
  voiceChannel: string;
  textChannel: string;
}

export const ENTITY_ROWS = 8;

// Words a search also finds each kind by, whatever the interface language.
const USER_WORDS = 'участник пользователь человек';
const ROLE_WORDS = 'роль роли';
const VOICE_WORDS = 'голосовой голос звонок канал';
const TEXT_WORDS = 'текстовый текст чат канал';

export function optionEntities(kind: EntityKind, sources: EntitySources, texts: EntityTexts): OptionEntity[] {
  if (kind === 'user')
    return sources.users.map((m) => {
      const label = m.nickname || m.display_name || m.username || texts.member(m.id);
      const hint = m.username && m.username !== label ? `@${m.username}` : null;
      return { token: `<@${m.id}>`, label, hint, avatar: m.avatar_url, search: `${label} @${m.username} ${USER_WORDS}`.toLowerCase() };
    });
  if (kind === 'role')
    return sources.roles.map((r) => ({ token: `<@&${r.id}>`, label: r.name, hint: texts.role, color: r.color, search: `${r.name} ${ROLE_WORDS} ${texts.role}`.toLowerCase() }));
  return sources.channels.map((c) => {
    const hint = c.voice ? texts.voiceChannel : texts.textChannel;
    return { token: `<#${c.id}>`, label: c.name, hint, voice: c.voice, search: `${c.name} ${c.voice ? VOICE_WORDS : TEXT_WORDS} ${hint}`.toLowerCase() };
  });
}

/** At most eight: with a blank query the first ones, else labels that start with it, then any that contain it. */
export function matchEntities(entities: readonly OptionEntity[], query: string): OptionEntity[] {
  const q = query.trim().toLowerCase();
  if (!q) return entities.slice(0, ENTITY_ROWS);
  const starts = entities.filter((e) => e.label.toLowerCase().startsWith(q));
  const contains = entities.filter((e) => !starts.includes(e) && (e.label.toLowerCase().includes(q) || e.search.includes(q)));
  return [...starts, ...contains].slice(0, ENTITY_ROWS);
}
