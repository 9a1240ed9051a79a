// The roles card of a profile window inside a guild: the user's roles as chips, highest first, and
// with the right to assign roles a remove button per chip and a "+" menu of the roles the user
// lacks. Changes show at once, one at a time; a refusal undoes the change and reloads the member.
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import { getCurrentLanguage, getTranslations, isKnownLanguage } from '../../shell/i18n';
import { guildApi } from '../api';
import { isRecord } from '../../shell/core/isRecord';

export interface ProfileRole {
  id: number;
  name: string;
  color?: string | null;
  priority?: number | null;
}

const byPriority = (a: ProfileRole, b: ProfileRole) => (b.priority ?? 0) - (a.priority ?? 0);

export const allRolesAssignedText = (language: string) => getTranslations(isKnownLanguage(language) ? language : 'en').app.allRolesAssigned;

/** The guild's roles the user lacks, highest first; in the own window those above the viewer's rank are disabled. */
export function rolesToAdd(guildRoles: readonly ProfileRole[], has: readonly ProfileRole[], ownLimit: number | null): (ProfileRole & { disabled: boolean })[] {
  const held = new Set(has.map((r) => r.id));
  return guildRoles
    .filter((r) => !held.has(r.id))
    .sort(byPriority)
    .map((r) => ({ ...r, disabled: ownLimit !== null && (r.priority ?? 0) > ownLimit }));
}

export const readRoles = (list: unknown): ProfileRole[] =>
  (Array.isArray(list) ? list : [])
    .filter(isRecord)
    .filter((r) => typeof r.id === 'number' && r.is_default !== true && r.is_default !== 1 && r.name !== '@everyone')
    .map((r) => ({ id: r.id as number, name: String(r.name ?? ''), color: typeof r.color === 'string' ? r.color : null, priority: typeof r.priority === 'number' ? r.priority : 0 }));

interface Props {
  guildId: number;
  userId: number;
  roles: ProfileRole[];
  onRoles: (roles: ProfileRole[]) => void;
  canAssign: boolean;
  /** The viewer's highest role priority when this is the own window. */
  ownLimit: number | null;
  /** The "+" menu's place when open (the "more" menu's roles item opens it too). */
  menu: { x: number; y: number } | null;
  onMenu: (at: { x: number; y: number } | null) => void;
  onError: (text: string) => void;
  reloadMember: () => void;
  /** Whether the window still shows this user and guild. */
  current: () => boolean;
}

export function ProfileRoles(p: Props) {
  const t = useDictionaryText();
  const [guildRoles, setGuildRoles] = useState<ProfileRole[] | null>(null);
  const busy = useRef(false);

  useEffect(() => {
    if (!p.canAssign) return undefined;
    let live = true;
    guildApi
      .getRoles<{ roles?: unknown[] }>(p.guildId)
      .then((r) => live && setGuildRoles(readRoles(Array.isArray(r) ? r : r?.roles)))
      .catch(() => live && setGuildRoles([]));
    return () => {
      live = false;
    };
  }, [p.guildId, p.canAssign]);

  const change = async (role: ProfileRole, add: boolean) => {
    if (busy.current) return;
    busy.current = true;
    const before = p.roles;
    p.onRoles(add ? [...before, role] : before.filter((r) => r.id !== role.id));
    try {
      await (add ? guildApi.assignRole(p.guildId, p.userId, role.id) : guildApi.removeRole(p.guildId, p.userId, role.id));
    } catch (e) {
      if (p.current()) {
        p.onRoles(before);
        p.onError(e instanceof Error && e.message ? e.message : t('errors.failedToSave'));
        p.reloadMember();
      }
    } finally {
      busy.current = false;
    }
  };

  const sorted = [...p.roles].sort(byPriority);
  const addable = guildRoles ? rolesToAdd(guildRoles, p.roles, p.ownLimit) : [];
  const menuItems: ContextMenuItem[] =
    guildRoles === null
      ? [{ id: 'loading', label: t('common.loading'), disabled: true, onClick: () => {} }]
      : guildRoles.length === 0
        ? [{ id: 'none', label: t('app.noRolesOnServer'), disabled: true, onClick: () => {} }]
        : addable.length === 0
          ? [{ id: 'all', label: allRolesAssignedText(getCurrentLanguage()), disabled: true, onClick: () => {} }]
          : addable.map((r) => ({ id: `role:${r.id}`, label: r.name, colorIndicator: r.color ?? undefined, disabled: r.disabled, onClick: () => void change(r, true) }));

  return (
    <section className="profile-card profile-roles" data-testid="profile-roles">
      <h3>{t('app.roles')}</h3>
      <div className="profile-roles__chips">
        {sorted.map((r) => (
          <span key={r.id} className="profile-role" data-role-id={r.id} style={r.color ? { borderColor: `${r.color}66`, background: `${r.color}18`, color: r.color } : undefined}>
            {r.name}
            {p.canAssign && (
              <button type="button" className="profile-role__remove" aria-label={`${t('guildBots.remove')}: ${r.name}`} onClick={() => void change(r, false)}>
                ×
              </button>
            )}
          </span>
        ))}
        {p.canAssign && (
          <button
            type="button"
            className="profile-role profile-role__add"
            aria-label={t('app.changeRoles')}
            aria-haspopup="menu"
            onClick={(e) => {
              const box = e.currentTarget.getBoundingClientRect();
              p.onMenu({ x: box.left, y: box.bottom + 4 });
            }}
          >
            +
          </button>
        )}
      </div>
      {p.menu && <ContextMenu x={p.menu.x} y={p.menu.y} items={menuItems} onClose={() => p.onMenu(null)} />}
    </section>
  );
}
