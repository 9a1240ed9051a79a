// What the message list needs of a guild channel's guild: its roles (role mentions get their name
// and colour) and its bot commands (a user's command a bot answers is hidden). Read once per guild
// while its channel is open; direct and group chats have neither.
import { useEffect, useState } from 'react';
import { api } from '../../shell/api/api';
import { getGuildCommands } from '../composer/GuildAids';

export interface ListRole {
  id: number;
  name: string;
  color: string | null;
}

export interface GuildListData {
  roles: ListRole[];
  /** Names of the enabled commands; null while they load. */
  botCommands: string[] | null;
}

type Json = Record<string, unknown>;
const NONE: GuildListData = { roles: [], botCommands: [] };

const rolesOf = (answer: unknown): ListRole[] => {
  const rows = Array.isArray(answer) ? answer : Array.isArray((answer as Json | null)?.roles) ? ((answer as Json).roles as unknown[]) : [];
  return rows
    .filter((r): r is Json => !!r && typeof r === 'object' && Number.isSafeInteger(Number((r as Json).id)))
    .map((r) => ({ id: Number(r.id), name: String(r.name ?? ''), color: typeof r.color === 'string' && r.color ? r.color : null }));
};

export function useGuildListData(guildId: number | null): GuildListData {
  const [data, setData] = useState<{ guildId: number | null; value: GuildListData }>({ guildId: null, value: NONE });
  useEffect(() => {
    if (guildId === null) return;
    let live = true;
    setData({ guildId, value: { roles: [], botCommands: null } });
    const put = (patch: Partial<GuildListData>) => live && setData((d) => (d.guildId === guildId ? { guildId, value: { ...d.value, ...patch } } : d));
    api.getRoles(guildId).then((answer: unknown) => put({ roles: rolesOf(answer) }), () => {});
    // Commands that cannot be read hide nothing.
    getGuildCommands(guildId).then(
      (answer) => put({ botCommands: (answer?.commands ?? []).filter((c) => !c.disabled && typeof c.name === 'string').map((c) => c.name) }),
      () => put({ botCommands: [] }),
    );
    return () => {
      live = false;
    };
  }, [guildId]);
  return guildId !== null && data.guildId === guildId ? data.value : NONE;
}
