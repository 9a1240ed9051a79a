// The roles tab (list and editor), the role assignment of one member and the nickname dialog.
// The server checks every right again; these show its refusals and keep the user's input.
import { useCallback, useEffect, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { appConfirm } from '../../shell/kit/confirm';
import { ModalForm } from '../../shell/kit/ModalForm';
import { guildApi } from '../api';
import { refreshProfileRoles } from '../people/peopleStore';
import { GUILD_PERMISSIONS as P } from '../permissions';
import {
  aboveLimit,
  applyAssignment,
  assignmentPlan,
  checkedFromStored,
  friendlyError,
  nicknameToSave,
  permissionsToSave,
  readLevel,
  ROLE_PERMISSION_GROUPS,
  toggleOffered,
} from './roles';
import './admin.css';

export interface RoleRecord {
  id: number;
  name: string;
  color?: string | null;
  priority?: number | null;
  access_level?: number | null;
  permissions?: string | null;
  is_default?: boolean;
  mentionable?: boolean;
  display_in_list?: boolean;
}

const DEFAULT_COLOR = '#99AAB5';
const ACCESS_PRESETS = [-1000, 0, 100, 1000, 10000];

/** The roles of a guild, read on mount and on `reload()`. */
function useRoles(guildId: number) {
  const [roles, setRoles] = useState<RoleRecord[] | null>(null);
  const [error, setError] = useState('');
  const reload = useCallback(async () => {
    try {
      const answer = await guildApi.getRoles<{ roles?: RoleRecord[] }>(guildId, { requireFresh: true });
      setRoles(Array.isArray(answer?.roles) ? answer.roles : []);
      return true;
    } catch (e) {
      setRoles((r) => r ?? []);
      setError(friendlyError(e, ''));
      return false;
    }
  }, [guildId]);
  useEffect(() => void reload(), [reload]);
  return { roles, error, setError, reload };
}

export function RolesTab({ guildId }: { guildId: number }) {
  const t = useDictionaryText();
  const { roles, error, setError, reload } = useRoles(guildId);
  const [editing, setEditing] = useState<RoleRecord | 'new' | null>(null);

  const remove = async (role: RoleRecord) => {
    if (!(await appConfirm({ title: t('common.delete'), message: t('app.deleteRoleConfirm'), variant: 'danger' }))) return;
    try {
      await guildApi.deleteRole(guildId, role.id);
      setError('');
    } catch (e) {
      setError(friendlyError(e, t('errors.connectionError')));
    }
    void reload();
  };

  return (
    <div className="guild-admin-roles" data-testid="roles-tab">
      <div className="guild-admin-row">
        <p className="guild-admin-hint">{t('app.roleManagementHint')}</p>
        <button type="button" className="guild-admin-button" onClick={() => setEditing('new')}>
          {t('app.createRoleButton')}
        </button>
      </div>
      {error && <p className="guild-admin-error">{error}</p>}
      {roles === null ? (
        <p>{t('common.loading')}</p>
      ) : roles.length === 0 ? (
        <p className="guild-admin-hint">{t('app.noRolesCreateFirst')}</p>
      ) : (
        <ul className="guild-admin-list">
          {roles.map((role) => (
            <li key={role.id} className="guild-admin-item" data-role-id={role.id}>
              <span className="guild-admin-dot" style={{ background: role.color || DEFAULT_COLOR }} />
              <span className="guild-admin-name">{role.name}</span>
              {role.is_default && <span className="guild-admin-badge">{t('app.defaultRole')}</span>}
              <span className="guild-admin-badge">{formatTranslation(t('app.roleHierarchyBadge'), { value: role.priority ?? 0 })}</span>
              <span className="guild-admin-badge">{formatTranslation(t('app.roleAccessBadge'), { value: role.access_level ?? 0 })}</span>
              <button type="button" className="guild-admin-link" onClick={() => setEditing(role)}>
                {t('app.editRole')}
              </button>
              <button type="button" className="guild-admin-link is-danger" onClick={() => void remove(role)}>
                {t('common.delete')}
              </button>
            </li>
          ))}
        </ul>
      )}
      {editing && (
        <RoleEditor
          guildId={guildId}
          role={editing === 'new' ? null : editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void reload();
          }}
        />
      )}
    </div>
  );
}

export function RoleEditor({ guildId, role, onClose, onSaved }: { guildId: number; role: RoleRecord | null; onClose: () => void; onSaved: () => void }) {
  const t = useDictionaryText();
  const [name, setName] = useState(role?.name ?? '');
  const [color, setColor] = useState(role?.color || DEFAULT_COLOR);
  const [priority, setPriority] = useState(readLevel(role?.priority ?? 0));
  const [access, setAccess] = useState(readLevel(role?.access_level ?? 0));
  const [isDefault, setDefault] = useState(role?.is_default === true);
  const [mentionable, setMentionable] = useState(role ? role.mentionable !== false : true);
  const [displayInList, setDisplayInList] = useState(role ? role.display_in_list !== false : true);
  const [checked, setChecked] = useState(checkedFromStored(role?.permissions));
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  const save = async () => {
    if (saving) return;
    if (!name.trim()) return setError(t('app.roleNameRequired'));
    const fields = {
      name: name.trim(),
      color,
      priority: readLevel(priority),
      access_level: readLevel(access),
      permissions: permissionsToSave(role?.permissions, checked),
      is_default: isDefault,
      mentionable,
      display_in_list: displayInList,
    };
    setSaving(true);
    try {
      if (role) await guildApi.updateRole(guildId, role.id, fields);
      else await guildApi.createRole(guildId, fields);
      onSaved();
    } catch (e) {
      setError(friendlyError(e, t('errors.connectionError')));
    } finally {
      setSaving(false);
    }
  };

  const pickerColor = /^#[0-9a-fA-F]{6}$/.test(color) ? color : '#99aab5';
  return (
    <ModalForm
      title={t(role ? 'app.editRole' : 'app.createRole')}
      onClose={onClose}
      zIndex={1100}
      footer={<SaveCancel disabled={saving || !name.trim()} onSave={() => void save()} onCancel={onClose} />}
    >
      {error && <p className="guild-admin-error">{error}</p>}
      <label className="guild-admin-field">
        <span>{t('app.roleNameLabel')}</span>
        <input value={name} maxLength={255} placeholder={t('app.newRolePlaceholder')} onChange={(e) => setName(e.target.value)} aria-label={t('app.roleNameLabel')} />
      </label>
      <label className="guild-admin-field">
        <span>{t('app.colorLabel')}</span>
        <span className="guild-admin-row">
          <input type="color" value={pickerColor} onChange={(e) => setColor(e.target.value)} />
          <input value={color} placeholder={DEFAULT_COLOR} onChange={(e) => setColor(e.target.value)} />
        </span>
      </label>
      <label className="guild-admin-field">
        <span>{t('app.roleHierarchyLabel')}</span>
        <input type="number" min={-999999} max={999999} value={priority} onChange={(e) => setPriority(readLevel(e.target.value))} aria-label={t('app.roleHierarchyLabel')} />
      </label>
      <label className="guild-admin-field">
        <span>{t('app.roleAccessLabel')}</span>
        <input type="number" min={-999999} max={999999} value={access} onChange={(e) => setAccess(readLevel(e.target.value))} aria-label={t('app.roleAccessLabel')} />
        <span className="guild-admin-row">
          {ACCESS_PRESETS.map((v) => (
            <button key={v} type="button" className={`guild-admin-chip${access === v ? ' is-on' : ''}`} aria-pressed={access === v} onClick={() => setAccess(v)}>
              {v > 0 ? `+${v}` : v}
            </button>
          ))}
        </span>
      </label>
      <Check label={t('app.defaultRoleForNew')} checked={isDefault} onChange={setDefault} />
      <Check label={t('app.displayInListLabel')} checked={displayInList} onChange={setDisplayInList} />
      <fieldset className="guild-admin-field">
        <legend>{t('app.whoCanMention')}</legend>
        <label>
          <input type="radio" checked={mentionable} onChange={() => setMentionable(true)} /> {t('app.mentionableAll')}
        </label>
        <label>
          <input type="radio" checked={!mentionable} onChange={() => setMentionable(false)} /> {t('app.mentionableAdminOnly')}
        </label>
      </fieldset>
      {ROLE_PERMISSION_GROUPS.map((group) => (
        <fieldset key={group.label} className="guild-admin-field">
          <legend>{t(group.label)}</legend>
          {group.bits.map((bit) => (
            <Check key={bit.name} label={t(bit.label)} checked={(checked & P[bit.name]) !== 0n} onChange={() => setChecked((c) => toggleOffered(c, bit.name))} />
          ))}
        </fieldset>
      ))}
    </ModalForm>
  );
}

/** The footer of every admin dialog: cancel, then save. */
export function SaveCancel({ disabled, onSave, onCancel, saveLabel }: { disabled?: boolean; onSave: () => void; onCancel: () => void; saveLabel?: string }) {
  const t = useDictionaryText();
  return (
    <>
      <button type="button" className="guild-admin-button is-plain" onClick={onCancel}>
        {t('common.cancel')}
      </button>
      <button type="button" className="guild-admin-button" disabled={disabled} onClick={onSave}>
        {saveLabel ?? t('common.save')}
      </button>
    </>
  );
}

export function Check({ label, checked, onChange, disabled }: { label: string; checked: boolean; onChange: (v: boolean) => void; disabled?: boolean }) {
  return (
    <label className="guild-admin-check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} /> {label}
    </label>
  );
}

export interface AssignRolesDialogProps {
  guildId: number;
  userId: number;
  memberName: string;
  currentRoleIds: number[];
  currentUserId: number | null;
  /** The current user's highest role priority; used only when the member is the current user. */
  currentUserMaxPriority?: number | null;
  onClose: () => void;
  onSuccess?: () => void;
}

export function AssignRolesDialog({ guildId, userId, memberName, currentRoleIds, currentUserId, currentUserMaxPriority, onClose, onSuccess }: AssignRolesDialogProps) {
  const t = useDictionaryText();
  const { roles, error, setError, reload } = useRoles(guildId);
  const [selected, setSelected] = useState(() => new Set(currentRoleIds));
  const [search, setSearch] = useState('');
  const [saving, setSaving] = useState(false);
  const self = currentUserId !== null && currentUserId === userId;
  const limit = self && typeof currentUserMaxPriority === 'number' ? currentUserMaxPriority : null;
  const needle = search.trim().toLowerCase();
  const shown = (roles ?? []).filter((r) => r.name.toLowerCase().includes(needle));

  const toggle = (role: RoleRecord) =>
    setSelected((prev) => {
      const next = new Set(prev);
      if (next.has(role.id)) next.delete(role.id);
      else if (currentRoleIds.includes(role.id) || !aboveLimit(role, limit)) next.add(role.id);
      return next;
    });

  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      await applyAssignment(assignmentPlan(roles ?? [], currentRoleIds, selected, limit), {
        assign: (roleId) => guildApi.assignRole(guildId, userId, roleId),
        remove: (roleId) => guildApi.removeRole(guildId, userId, roleId),
      });
      refreshProfileRoles(userId, guildId);
      onSuccess?.();
      onClose();
    } catch (e) {
      await reload();
      setError(friendlyError(e, t('errors.connectionError')));
    } finally {
      setSaving(false);
    }
  };

  return (
    <ModalForm
      title={t('guilds.assignRoles')}
      subtitle={`${t('app.members')}: ${memberName}`}
      onClose={onClose}
      zIndex={1100}
      footer={<SaveCancel disabled={saving || roles === null} onSave={() => void save()} onCancel={onClose} />}
    >
      {error && <p className="guild-admin-error">{error}</p>}
      <input className="guild-admin-search" value={search} placeholder={t('app.searchRolePlaceholder')} onChange={(e) => setSearch(e.target.value)} />
      {limit !== null && <p className="guild-admin-hint">{formatTranslation(t('app.selfAssignDescription'), { effectiveMaxPriority: limit })}</p>}
      {roles === null ? (
        <p>{t('common.loading')}</p>
      ) : roles.length === 0 ? (
        <p className="guild-admin-hint">{t('app.noRolesOnServer')}</p>
      ) : shown.length === 0 ? (
        <p className="guild-admin-hint">{t('app.nothingFound')}</p>
      ) : (
        <ul className="guild-admin-list">
          {shown.map((role) => {
            const blocked = !currentRoleIds.includes(role.id) && aboveLimit(role, limit);
            return (
              <li key={role.id} className={`guild-admin-item${blocked ? ' is-blocked' : ''}`} data-role-id={role.id}>
                <label
                  className="guild-admin-check"
                  title={blocked ? formatTranslation(t('app.rolePriorityAboveMaxTooltip'), { rolePriority: role.priority ?? 0, effectiveMaxPriority: limit ?? 0 }) : undefined}
                >
                  <input type="checkbox" checked={selected.has(role.id)} disabled={blocked} onChange={() => toggle(role)} />
                  <span className="guild-admin-dot" style={{ background: role.color || DEFAULT_COLOR }} />
                  {role.name}
                  {role.is_default && <span className="guild-admin-badge">{t('app.defaultRole')}</span>}
                </label>
              </li>
            );
          })}
        </ul>
      )}
    </ModalForm>
  );
}

export interface ChangeNicknameDialogProps {
  guildId: number;
  userId: number;
  currentNickname: string | null;
  userName: string;
  onClose: () => void;
  onSuccess?: (nickname: string | null) => void;
}

export function ChangeNicknameDialog({ guildId, userId, currentNickname, userName, onClose, onSuccess }: ChangeNicknameDialogProps) {
  const t = useDictionaryText();
  const [text, setText] = useState(currentNickname ?? '');
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (saving) return;
    setSaving(true);
    const nickname = nicknameToSave(text);
    try {
      await guildApi.changeMemberNickname(guildId, userId, nickname);
      onSuccess?.(nickname);
      onClose();
    } catch (e) {
      setError(friendlyError(e, t('errors.connectionError')));
    } finally {
      setSaving(false);
    }
  };
  const label = formatTranslation(t('app.nicknameFor'), { action: t('guilds.changeNickname'), name: userName });
  return (
    <ModalForm
      title={t('guilds.changeNickname')}
      onClose={onClose}
      zIndex={1100}
      footer={<SaveCancel disabled={saving} onSave={() => void save()} onCancel={onClose} />}
    >
      {error && <p className="guild-admin-error">{error}</p>}
      <label className="guild-admin-field">
        <span>{label}</span>
        <input
          value={text}
          maxLength={100}
          placeholder={userName}
          aria-label={label}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void save();
          }}
        />
      </label>
      <p className="guild-admin-hint">{t('app.nicknameEmptyHint')}</p>
    </ModalForm>
  );
}

