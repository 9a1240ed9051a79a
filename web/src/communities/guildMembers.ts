// The selected guild's members and roles, and the signed-in user's rights in a guild: the owner
// rule first, then the permission bits as far as they are known.
import { isRecord } from '../shell/core/isRecord';
import { getChat } from '../messaging/openChat';
import { guildApi } from './api';
import { getGuildState, updateGuildState, type GuildState, type MemberSummary } from './guildStore';
import { stamp, statusOf, type Json } from './guildSession';
import { effectiveGuildPermissions, guildRights, serverPermissionBits, type GuildRights, type MemberLike } from './permissions';

const textOrNull = (v: unknown) => (typeof v === 'string' ? v : null);

/** A member record as the store keeps it; `banner_url` stays absent when unknown. */
export function memberSummaryOf(m: Json): MemberSummary {
  const out: MemberSummary = {
    user_id: Number(m.user_id),
    username: textOrNull(m.username),
    display_name: textOrNull(m.display_name),
    avatar_url: textOrNull(m.avatar_url),
    nickname: textOrNull(m.nickname),
    roles: (Array.isArray(m.roles) ? m.roles.filter(isRecord) : []).map((r) => ({
      id: Number(r.id),
      name: String(r.name ?? ''),
      color: textOrNull(r.color),
      priority: typeof r.priority === 'number' ? r.priority : 0,
      display_in_list: typeof r.display_in_list === 'boolean' ? r.display_in_list : null,
      access_level: typeof r.access_level === 'number' ? r.access_level : null,
    })),
    permissions: textOrNull(m.permissions),
    role: textOrNull(m.role),
    is_bot: m.is_bot === true,
    bot_official: m.bot_official === true,
    host_login: textOrNull(m.host_login),
    hostname: textOrNull(m.hostname),
    home_host: textOrNull(m.home_host),
  };
  if ('banner_url' in m) out.banner_url = textOrNull(m.banner_url);
  return out;
}

export async function loadGuildMembers(guildId: number): Promise<void> {
  const guard = stamp('members');
  const still = () => guard() && getGuildState().selectedGuildId === guildId;
  const me = getChat().userId;
  const dropEntry = () => {
    const next = { ...getGuildState().permissionsById };
    delete next[String(guildId)];
    updateGuildState({ permissionsById: next, selectedBits: null });
  };
  dropEntry();
  let refused = false;
  try {
    const answer = await guildApi.getGuildMembers<Json>(guildId, { requireFresh: true });
    if (!still()) return;
    const members = (Array.isArray(answer?.members) ? answer.members : []).filter(isRecord) as Json[];
    const mine = members.find((m) => me !== null && m.user_id === me);
    const timeouts: Record<string, string> = {};
    for (const m of members) if (typeof m.timeout_expires_at === 'string') timeouts[String(m.user_id)] = m.timeout_expires_at;
    const text = typeof mine?.permissions === 'string' ? mine.permissions : null;
    updateGuildState({
      members: members.map(memberSummaryOf),
      timeouts,
      myMember: (mine as MemberLike) ?? null,
      myRoleIds: Array.isArray(mine?.roles) ? mine.roles.filter(isRecord).map((r) => Number(r.id)) : [],
      selectedBits: text === null ? null : serverPermissionBits(text),
      permissionsById: text === null ? getGuildState().permissionsById : { ...getGuildState().permissionsById, [guildId]: text },
    });
  } catch (e) {
    if (!still()) return;
    const status = statusOf(e);
    refused = status === 401 || status === 403 || status === 404;
    dropEntry();
    updateGuildState({ members: [], myRoleIds: [], myMember: null, ...(refused ? { roles: [] } : {}) });
  }
  if (refused) return;
  try {
    const answer = await guildApi.getRoles<Json>(guildId);
    if (!still()) return;
    const roles = (Array.isArray(answer?.roles) ? answer.roles : []).filter(isRecord) as Json[];
    updateGuildState({ roles: roles.map((r) => ({ id: Number(r.id), name: String(r.name ?? ''), color: typeof r.color === 'string' && r.color ? r.color : '#99AAB5' })) });
  } catch (e) {
    if (!still()) return;
    const status = statusOf(e);
    if (status === 401 || status === 403 || status === 404 || getGuildState().roles.length === 0) updateGuildState({ roles: [] });
  }
}

/** A member kicked or banned leaves the selected guild's list and its timeouts at once. */
export function dropGuildMember(guildId: number, userId: number): void {
  const { selectedGuildId, members } = getGuildState();
  if (selectedGuildId !== guildId || !members.some((m) => m.user_id === userId)) return;
  const timeouts = { ...getGuildState().timeouts };
  delete timeouts[String(userId)];
  updateGuildState({ members: members.filter((m) => m.user_id !== userId), timeouts });
}

/** Before a guild's menu opens: the cached rights are dropped and read afresh. */
export async function refreshMenuPermissions(guildId: number): Promise<void> {
  const me = getChat().userId;
  const next = { ...getGuildState().permissionsById };
  delete next[String(guildId)];
  updateGuildState({ permissionsById: next });
  if (me === null) return;
  try {
    const answer = await guildApi.getGuildMember<Json>(guildId, me, { requireFresh: true });
    const member = isRecord(answer?.member) ? answer.member : null;
    if (member && typeof member.permissions === 'string') updateGuildState({ permissionsById: { ...getGuildState().permissionsById, [guildId]: member.permissions } });
  } catch {
    // only the owner rule applies until the next read
  }
}

/** The signed-in user owns the guild: from its owner_id and the session's own id, never from a member read. */
export function isGuildOwner(guildId: number | null, s: GuildState = getGuildState()): boolean {
  const guild = s.guilds.find((g) => g.id === guildId);
  const me = getChat().userId;
  return !!guild && me !== null && guild.owner_id !== null && guild.owner_id !== undefined && String(guild.owner_id) === String(me);
}

/** The signed-in user's permission bits in a guild, as far as they are known (null: not yet read). */
export function guildBitsFor(guildId: number | null, s: GuildState = getGuildState()): bigint | null {
  const guild = s.guilds.find((g) => g.id === guildId);
  return effectiveGuildPermissions({ guildId, userId: getChat().userId, ownerId: guild?.owner_id, selectedGuildId: s.selectedGuildId, selectedBits: s.selectedBits, cached: guildId === null ? undefined : s.permissionsById[guildId] });
}

export function rightsFor(guildId: number | null, s: GuildState = getGuildState()): GuildRights {
  const isOwner = isGuildOwner(guildId, s);
  return guildRights(isOwner, isOwner ? null : guildBitsFor(guildId, s));
}
