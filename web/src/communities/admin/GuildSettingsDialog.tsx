// The server settings dialog: general, roles, members, bots, bans and audit log. Every tab is
// shown to whoever opens it; rights decide which buttons work and the server refuses the rest.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { dictionaryText, Icon, useDictionaryText } from '../../shell/api/deps';
import { getCurrentLanguage } from '../../shell/i18n';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { appConfirm, useDelayedVisibility } from '../../shell/kit/confirm';
import { DialogOverlay, DialogSurface, useDialogKeys } from '../../shell/kit/Dialog';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { dangerButtonClass, primaryButtonClass } from '../../shell/kit/glass';
import { chatBackdrop } from '../../messaging/chatBackdrop';
import { ProfileImageError, PROFILE_IMAGE_RULES, useProfileImageUpload } from '../../messaging/composer/profileImages';
import { guildApi } from '../api';
import type { GuildRecord } from '../guildEvents';
import { GUILD_PERMISSIONS as P, hasPermission, serverPermissionBits } from '../permissions';
import { rightsFor } from '../guildMembers';
import { deleteGuild } from '../guildOperations';
import { setAuditListener } from '../guildSocket';
import { subscribeGuildState } from '../guildStore';
import { BotBadge } from '../members/BotBadge';
import { backgroundBody, backgroundFrom, type NotificationLevel } from './channelSettings';
import { absoluteTimeText, auditEntryMatches, generalProblem, generalSaveBody, joinedAgoText, timeLeftText, type GeneralCopy } from './guildSettings';
import { forceSlug } from '../slugs';
import { formatDuration, formatRelativeTime } from '../../shell/i18n/format';
import { nameColour } from '../../shell/core/theme';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { BotsTab } from './BotsTab';
import { GUILD_TABS, guildSearchEntries, searchGuildSettings, type GuildSearchEntry } from './guildSearch';
import { banWithConfirm, kickWithConfirm } from './ModerationBlock';
import { AssignRolesDialog, RolesTab } from './RoleDialogs';
import { friendlyError } from './roles';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;
const textOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** The dialog's stacking level; the dialogs it opens sit above it. */
const SETTINGS_LAYER = 1000;

export interface GuildSettingsDialogProps {
  guild: GuildRecord;
  currentUserId: number | null;
  /** Bumped by the live ban and unban events: the bans tab reads again. */
  bansCounter?: number;
  onSave: (changes: Json) => Promise<unknown>;
  onClose: () => void;
}

export function GuildSettingsDialog({ guild, currentUserId, bansCounter = 0, onSave, onClose }: GuildSettingsDialogProps) {
  const t = useDictionaryText();
  const mayUnban = useSyncExternalStore(subscribeGuildState, () => rightsFor(guild.id).ban);
  const [tab, setTab] = useState('general');
  const [tabOpen, setTabOpen] = useState(false);
  const saveGeneral = useRef<() => void>(() => undefined);
  const bindSave = useCallback((fn: () => void) => void (saveGeneral.current = fn), []);
  // Every way out fades the dialog for its exit time before the owner unmounts it.
  const { isAnimating, closeWithAnimation } = useDelayedVisibility(true);
  const close = useCallback(() => closeWithAnimation(onClose), [closeWithAnimation, onClose]);

  // Keys reach the dialog only while it is the top layer: a role editor or confirmation above it
  // takes its own Escape. Ctrl+Enter saves the general tab only while that tab is shown.
  useDialogKeys(true, SETTINGS_LAYER, (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      if (window.innerWidth < 768 && tabOpen) setTabOpen(false);
      else close();
    } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && tab === 'general') saveGeneral.current();
  });
  useEffect(() => {
    const onRequest = () => close();
    window.addEventListener('tuvimo_settings_close_requested', onRequest);
    return () => window.removeEventListener('tuvimo_settings_close_requested', onRequest);
  }, [close]);

  const choose = (entry: GuildSearchEntry) => {
    setTab(entry.tab);
    setTabOpen(true);
    const target = entry.elementId;
    if (!target) return;
    window.setTimeout(() => {
      const element = document.getElementById(target);
      if (!element) return;
      element.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
      element.classList.add('settings-search-hit');
      window.setTimeout(() => element.classList.remove('settings-search-hit'), 1800);
    }, 0);
  };

  return (
    <DialogOverlay className="modal-form-overlay" role="dialog" ariaModal ariaLabel={t('guilds.serverSettings')} isAnimating={isAnimating} zIndex={SETTINGS_LAYER} onMouseDown={(e) => e.target === e.currentTarget && window.innerWidth >= 768 && close()}>
      <DialogSurface className={`guild-settings${tabOpen ? ' is-tab-open' : ''}`} isAnimating={isAnimating}>
        <nav className="guild-settings__tabs" aria-label={t('guilds.serverSettings')}>
          <div className="guild-settings__head">
            <strong>{guild.name}</strong>
            <button type="button" className="modal-form-close" aria-label={t('common.close')} title={t('common.close')} onClick={close}>
              <Icon name="close" size={16} />
            </button>
          </div>
          <GuildSettingsSearch onChoose={choose} />
          {GUILD_TABS.map((x) => (
            <button
              key={x.id}
              type="button"
              role="tab"
              data-tab={x.id}
              aria-selected={tab === x.id}
              className={`guild-settings__tab${tab === x.id ? ' is-active' : ''}`}
              onClick={() => {
                setTab(x.id);
                setTabOpen(true);
              }}
            >
              <Icon name={x.icon} size={16} />
              <span className="guild-settings__tab-text">
                {t(x.label)}
                <small className="guild-settings__tab-desc">{t(x.description)}</small>
              </span>
            </button>
          ))}
        </nav>
        <section className="guild-settings__body" role="tabpanel">
          <button type="button" className="guild-admin-link guild-settings__back" onClick={() => setTabOpen(false)}>
            ← {t('guilds.back')}
          </button>
          {tab === 'general' && <GeneralTab guild={guild} owner={currentUserId !== null && String(currentUserId) === String(guild.owner_id)} onSave={onSave} onSaved={close} bindSave={bindSave} />}
          {tab === 'roles' && <RolesTab guildId={guild.id} />}
          {tab === 'members' && <MembersTab guild={guild} currentUserId={currentUserId} />}
          {tab === 'bots' && <BotsTab guildId={guild.id} ownerId={guild.owner_id} currentUserId={currentUserId} />}
          {tab === 'bans' && <BansTab guildId={guild.id} counter={bansCounter} mayUnban={mayUnban} />}
          {tab === 'audit' && <AuditTab guildId={guild.id} />}
        </section>
      </DialogSurface>
    </DialogOverlay>
  );
}

/** The search box over the tabs; its results float under it. */
function GuildSettingsSearch({ onChoose }: { onChoose: (entry: GuildSearchEntry) => void }) {
  const t = useDictionaryText();
  const [query, setQuery] = useState('');
  const box = useRef<HTMLInputElement>(null);
  const entries = guildSearchEntries(t);
  const results = searchGuildSettings(entries, query);
  const room = box.current ? window.innerHeight - box.current.getBoundingClientRect().bottom - 16 : 320;
  return (
    <div className="guild-settings__search">
      <input
        ref={box}
        type="search"
        className="guild-admin-search"
        value={query}
        placeholder={t('app.search')}
        aria-label={t('app.search')}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && query) {
            e.stopPropagation();
            e.nativeEvent.stopImmediatePropagation();
            setQuery('');
          }
        }}
      />
      {query.trim() && (
        <ul className="guild-settings__results" role="listbox" style={{ maxHeight: Math.min(320, Math.max(120, room)) }}>
          {results.length === 0 && <li className="guild-admin-hint">{t('app.nothingFound')}</li>}
          {results.map((r) => (
            <li key={r.id}>
              <button
                type="button"
                role="option"
                aria-selected={false}
                data-search-id={r.id}
                onClick={() => {
                  setQuery('');
                  onChoose(r);
                }}
              >
                <strong>{r.title}</strong>
                <small>{r.breadcrumb}</small>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** A picture of the guild: what it is now, a kit button that chooses a new one, and removing it. */
function GuildImageField({ id, field, caption, pickLabel, value, onFiles, onRemove }: { id: string; field: 'avatar_url' | 'banner_url'; caption: string; pickLabel: string; value: string; onFiles: (files: File[]) => void; onRemove: () => void }) {
  const t = useDictionaryText();
  const rules = PROFILE_IMAGE_RULES[field === 'avatar_url' ? 'avatar' : 'banner'];
  return (
    <div className={`guild-admin-field guild-image-field guild-image-field--${field === 'avatar_url' ? 'avatar' : 'banner'}`} id={id}>
      <span>{caption}</span>
      <div className="guild-image-field__row">
        {value && <img className="guild-image-field__preview" src={value} alt="" draggable={false} />}
        <FilePickerButton accept={rules.types.join(',')} onFiles={onFiles} data-pick={field}>
          {pickLabel}
        </FilePickerButton>
        {value && (
          <button type="button" className={dangerButtonClass()} data-remove={field} onClick={onRemove}>
            {t('guildBots.remove')}
          </button>
        )}
      </div>
    </div>
  );
}

function GeneralTab({ guild, owner, onSave, onSaved, bindSave }: { guild: GuildRecord; owner: boolean; onSave: (c: Json) => Promise<unknown>; onSaved: () => void; bindSave: (fn: () => void) => void }) {
  const t = useDictionaryText();
  const g = guild as unknown as Json;
  const str = (v: unknown) => (typeof v === 'string' ? v : '');
  const [copy, setCopy] = useState<GeneralCopy>(() => ({
    name: str(g.name),
    slug: str(g.slug),
    searchable: g.searchable !== false,
    avatarUrl: str(g.avatar_url),
    bannerUrl: str(g.banner_url),
    description: str(g.description),
    background: backgroundFrom(g.default_chat_background),
    level: 'all',
    levelTouched: false,
    welcomeChannelId: null,
    detailRead: false,
  }));
  const [texts, setTexts] = useState<{ id: number; name: string }[]>([]);
  const [readFailed, setReadFailed] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const saving = useRef(false);
  const patch = (p: Partial<GeneralCopy>) => setCopy((c) => ({ ...c, ...p }));
  const BackgroundChooser = chatBackdrop()?.Chooser;

  useEffect(() => {
    let live = true;
    Promise.all([guildApi.getGuild<Json>(guild.id, { requireFresh: true }), guildApi.getChannels<Json>(guild.id, { requireFresh: true })])
      .then(([detail, channels]) => {
        if (!live) return;
        const d = isRecord(detail) && isRecord(detail.guild) ? detail.guild : (detail ?? {});
        const list = (isRecord(channels) && Array.isArray(channels.channels) ? channels.channels : []).filter((c): c is Json => isRecord(c) && c.type === 'text').map((c) => ({ id: Number(c.id), name: String(c.name) }));
        setTexts(list);
        setCopy((c) => ({
          ...c,
          level: c.levelTouched ? c.level : ((['all', 'mentions', 'none'].includes(d.notification_level as string) ? d.notification_level : 'all') as NotificationLevel),
          welcomeChannelId: list.some((x) => x.id === d.welcome_channel_id) ? (d.welcome_channel_id as number) : null,
          detailRead: true,
        }));
      })
      .catch(() => live && setReadFailed(true));
    return () => {
      live = false;
    };
  }, [guild.id]);

  const save = useCallback(async () => {
    if (saving.current) return;
    const problem = generalProblem(copy);
    if (problem) return setMessage({ ok: false, text: problem === 'errors.minLength' ? formatTranslation(t(problem), { min: 2 }) : t(problem) });
    saving.current = true;
    try {
      await onSave(generalSaveBody(copy));
      setMessage({ ok: true, text: t('guilds.editSuccess') });
      window.setTimeout(onSaved, 700);
    } catch (e) {
      setMessage({ ok: false, text: textOf(e, t('errors.failedToSave')) });
    } finally {
      saving.current = false;
    }
  }, [copy, onSave, onSaved, t]);
  // A block body: a returned function would be taken for the effect's clean-up and save on every render.
  useEffect(() => {
    bindSave(() => void save());
  }, [bindSave, save]);
  // Unmounted, the tab's copy is stale: nothing may save it.
  useEffect(() => () => bindSave(() => undefined), [bindSave]);

  const { pick: pickImage, editor: cropEditor } = useProfileImageUpload();
  const upload = async (field: 'avatar_url' | 'banner_url', file: File | undefined) => {
    if (!file) return;
    try {
      const url = await pickImage(file, field === 'avatar_url' ? 'avatar' : 'banner');
      if (!url) return;
      await onSave({ [field]: url });
      patch(field === 'avatar_url' ? { avatarUrl: url } : { bannerUrl: url });
      setMessage({ ok: true, text: t('guilds.editSuccess') });
    } catch (e) {
      const refusal = e instanceof ProfileImageError ? e.refusal : null;
      setMessage({ ok: false, text: refusal ? formatTranslation(t(refusal.key), { value: refusal.value }) : textOf(e, t('errors.failedToSave')) });
    }
  };

  const removeImage = async (field: 'avatar_url' | 'banner_url') => {
    try {
      await onSave({ [field]: null });
      patch(field === 'avatar_url' ? { avatarUrl: '' } : { bannerUrl: '' });
      setMessage({ ok: true, text: t('guilds.editSuccess') });
    } catch (e) {
      setMessage({ ok: false, text: textOf(e, t('errors.failedToSave')) });
    }
  };
  const removeGuild = async () => {
    if (!(await appConfirm({ title: t('guilds.deleteGuild'), message: t('guilds.deleteGuildConfirm'), variant: 'danger' }))) return;
    // The deleted guild leaves the list, and the dialog with it.
    await deleteGuild(guild.id);
  };

  return (
    <div data-testid="general-tab">
      {cropEditor}
      {message && <p className={message.ok ? 'guild-admin-success' : 'guild-admin-error'}>{message.text}</p>}
      <GuildImageField
        id="guild-avatar"
        field="avatar_url"
        caption={t('guilds.guildAvatar')}
        pickLabel={t('app.uploaderUploadAvatar')}
        value={copy.avatarUrl}
        onFiles={(files) => void upload('avatar_url', files[0])}
        onRemove={() => void removeImage('avatar_url')}
      />
      <GuildImageField
        id="guild-banner"
        field="banner_url"
        caption={t('app.uploaderBannerAlt')}
        pickLabel={t('app.uploaderUploadBanner')}
        value={copy.bannerUrl}
        onFiles={(files) => void upload('banner_url', files[0])}
        onRemove={() => void removeImage('banner_url')}
      />
      <label className="guild-admin-field" id="guild-name">
        <span>{t('guilds.guildName')}</span>
        <input value={copy.name} maxLength={100} aria-label={t('guilds.guildName')} onChange={(e) => patch({ name: e.target.value })} />
      </label>
      <label className="guild-admin-field" id="guild-link">
        <span>{t('app.inviteLinkLabel')}</span>
        <input value={copy.slug} placeholder={t('app.slugPlaceholderGuild')} aria-label={t('app.inviteLinkLabel')} onChange={(e) => patch({ slug: forceSlug(e.target.value) })} />
      </label>
      <label className="guild-admin-field" id="guild-description">
        <span>{t('app.descriptionLabel')}</span>
        <textarea value={copy.description} maxLength={1000} rows={3} onChange={(e) => patch({ description: e.target.value })} />
      </label>
      <label className="guild-admin-check" id="guild-searchable">
        <input type="checkbox" checked={copy.searchable} onChange={(e) => patch({ searchable: e.target.checked })} /> {t('app.showInSearch')}
      </label>
      <label className="guild-admin-field" id="guild-notifications">
        <span>{t('guilds.notificationSettings')}</span>
        <select value={copy.level} onChange={(e) => patch({ level: e.target.value as NotificationLevel, levelTouched: true })}>
          <option value="all">{t('guilds.notificationAll')}</option>
          <option value="mentions">{t('guilds.notificationMentions')}</option>
          <option value="none">{t('guilds.notificationNone')}</option>
        </select>
      </label>
      <label className="guild-admin-field" id="guild-welcome">
        <span>{t('guilds.welcomeMessages')}</span>
        <select disabled={!copy.detailRead} value={copy.welcomeChannelId ?? ''} onChange={(e) => patch({ welcomeChannelId: e.target.value ? Number(e.target.value) : null })}>
          <option value="">{t('guilds.welcomeMessagesOff')}</option>
          {texts.map((c) => (
            <option key={c.id} value={c.id}>
              # {c.name}
            </option>
          ))}
        </select>
        <span className="guild-admin-hint">{t('guilds.welcomeMessagesHint')}</span>
        {readFailed && <span className="guild-admin-error">{t('guilds.welcomeChannelsFailed')}</span>}
      </label>
      {BackgroundChooser && (
        <div id="guild-background">
        <BackgroundChooser
          title={t('guilds.defaultChatBackground')}
          value={backgroundBody(copy.background)}
          onChange={(body) => patch({ background: backgroundFrom(body) })}
          onError={(text) => setMessage({ ok: false, text })}
        />
        </div>
      )}
      <div className="guild-settings__actions">
        <button type="button" className={primaryButtonClass()} onClick={() => void save()}>
          {t('common.save')}
        </button>
        {owner && (
          <button type="button" className={dangerButtonClass()} data-testid="delete-guild" onClick={() => void removeGuild()}>
            {t('guilds.deleteGuild')}
          </button>
        )}
      </div>
    </div>
  );
}

interface MemberRecord {
  user_id: number;
  username?: string | null;
  display_name?: string | null;
  nickname?: string | null;
  role?: string | null;
  permissions?: string;
  joined_at?: string;
  max_role_priority?: number;
  roles?: { id: number; name: string; color?: string; priority?: number }[];
  is_bot?: boolean;
  bot_official?: boolean;
}

const memberName = (m: MemberRecord) => m.nickname || m.display_name || m.username || dictionaryText('app.memberFallback');

function MembersTab({ guild, currentUserId }: { guild: GuildRecord; currentUserId: number | null }) {
  const t = useDictionaryText();
  const [members, setMembers] = useState<MemberRecord[]>([]);
  const [sort, setSort] = useState<'recent' | 'roles'>('recent');
  const [assigning, setAssigning] = useState<MemberRecord | null>(null);
  const [now] = useState(() => Date.now());
  const load = useCallback(
    () =>
      guildApi
        .getGuildMembers<Json>(guild.id, { requireFresh: true })
        .then((a) => setMembers(isRecord(a) && Array.isArray(a.members) ? (a.members as MemberRecord[]) : []))
        .catch(() => setMembers([])),
    [guild.id],
  );
  useEffect(() => void load(), [load]);
  const mine = members.find((m) => m.user_id === currentUserId);
  const bits = serverPermissionBits(mine?.permissions);
  const owner = currentUserId !== null && String(guild.owner_id) === String(currentUserId);
  const may = (bit: bigint) => owner || hasPermission(bits, bit);
  const top = (m: MemberRecord) => Math.max(0, ...(m.roles ?? []).map((r) => r.priority ?? 0));
  const sorted = [...members].sort((a, b) =>
    sort === 'recent' ? String(b.joined_at ?? '').localeCompare(String(a.joined_at ?? '')) : top(b) - top(a) || memberName(a).toLowerCase().localeCompare(memberName(b).toLowerCase()),
  );
  const actOn = (m: MemberRecord) => m.user_id !== currentUserId && String(m.user_id) !== String(guild.owner_id) && (owner || (m.role !== 'owner' && m.role !== 'admin'));
  const drop = (id: number) => setMembers((l) => l.filter((m) => m.user_id !== id));

  return (
    <div data-testid="members-tab">
      <select value={sort} onChange={(e) => setSort(e.target.value as 'recent' | 'roles')}>
        <option value="recent">{t('app.recentMembers')}</option>
        <option value="roles">{t('app.byRoles')}</option>
      </select>
      <ul className="guild-admin-list">
        {sorted.map((m) => (
          <li key={m.user_id} className="guild-admin-item" data-member-id={m.user_id}>
            <span className="guild-admin-name">{memberName(m)}</span>
            {m.is_bot && <BotBadge official={m.bot_official === true} className="guild-admin-badge" />}
            {String(m.user_id) === String(guild.owner_id) && <span className="guild-admin-badge is-owner">{t('app.creator')}</span>}
            {(m.roles ?? []).map((r) => {
              const colour = nameColour(r.color);
              return (
                <span key={r.id} className={`guild-admin-badge ${colour.className}`.trim()} style={colour.style}>
                  {r.name}
                </span>
              );
            })}
            {m.joined_at && <span className="guild-admin-hint" data-joined>{joinedAgoText(m.joined_at, now, getCurrentLanguage(), t)}</span>}
            {may(P.MANAGE_ROLES) && (
              <button type="button" className="guild-admin-link" onClick={() => setAssigning(m)}>
                {t('app.role')}
              </button>
            )}
            {may(P.KICK_MEMBERS) && actOn(m) && (
              <button type="button" className="guild-admin-link is-danger" onClick={() => void kickWithConfirm(guild.id, m.user_id).then((ok) => ok && drop(m.user_id))}>
                {t('guilds.kick')}
              </button>
            )}
            {may(P.BAN_MEMBERS) && actOn(m) && (
              <button type="button" className="guild-admin-link is-danger" onClick={() => void banWithConfirm(guild.id, m.user_id).then((ok) => ok && drop(m.user_id))}>
                {t('guilds.ban')}
              </button>
            )}
          </li>
        ))}
      </ul>
      {assigning && (
        <AssignRolesDialog
          guildId={guild.id}
          userId={assigning.user_id}
          memberName={memberName(assigning)}
          currentRoleIds={(assigning.roles ?? []).map((r) => r.id)}
          currentUserId={currentUserId}
          currentUserMaxPriority={assigning.max_role_priority ?? top(assigning)}
          onClose={() => setAssigning(null)}
          onSuccess={() => void load()}
        />
      )}
    </div>
  );
}

function BansTab({ guildId, counter, mayUnban }: { guildId: number; counter: number; mayUnban: boolean }) {
  const t = useDictionaryText();
  const [bans, setBans] = useState<Json[]>([]);
  const [busy, setBusy] = useState<number | null>(null);
  useEffect(() => {
    guildApi
      .getBans<Json>(guildId)
      .then((a) => setBans(isRecord(a) && Array.isArray(a.bans) ? a.bans.filter(isRecord) : []))
      .catch(() => setBans([]));
  }, [guildId, counter]);
  const unban = async (userId: number) => {
    if (busy !== null) return;
    setBusy(userId);
    try {
      await guildApi.unbanMember(guildId, userId);
      setBans((l) => l.filter((b) => b.user_id !== userId));
    } catch (e) {
      showGuildNoticeFor(e);
    } finally {
      setBusy(null);
    }
  };
  return (
    <div data-testid="bans-tab">
      {bans.length === 0 && <p className="guild-admin-hint">{t('app.noBans')}</p>}
      <ul className="guild-admin-list">
        {bans.map((b) => (
          <li key={String(b.user_id)} className="guild-admin-item">
            <span className="guild-admin-name">{String(b.display_name || b.username || `ID ${b.user_id}`)}</span>
            {typeof b.reason === 'string' && b.reason && <span className="guild-admin-hint">{b.reason}</span>}
            {typeof b.banned_at === 'string' && Number.isFinite(Date.parse(b.banned_at)) && (
              <span className="guild-admin-hint" data-banned-at>
                {new Date(b.banned_at).toLocaleDateString(getCurrentLanguage())}
              </span>
            )}
            {mayUnban && (
              <button type="button" className="guild-admin-link" disabled={busy !== null} onClick={() => void unban(Number(b.user_id))}>
                {t('guilds.unban')}
              </button>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}

function showGuildNoticeFor(e: unknown): void {
  void import('../guildNotices').then(({ showGuildNotice }) => showGuildNotice(dictionaryText('guilds.unban'), friendlyError(e, dictionaryText('voice.moderationFailed')), 6000));
}

const AUDIT_TYPES = [
  'member_kick', 'member_ban', 'member_unban', 'member_timeout', 'member_timeout_lift', 'member_voice_moderation', 'member_nickname_change',
  'role_create', 'role_update', 'role_delete', 'role_assign', 'role_remove', 'channel_create', 'channel_update', 'channel_delete',
  'category_create', 'category_update', 'category_delete', 'guild_update', 'guild_delete', 'invite_create', 'invite_revoke', 'message_delete',
];
const auditLabelKey = (type: string) => `app.audit${type.split('_').map((w) => w[0]!.toUpperCase() + w.slice(1)).join('')}` as DictionaryKey;

export function auditLabel(type: string): string {
  if (!AUDIT_TYPES.includes(type)) return type;
  const text = dictionaryText(auditLabelKey(type));
  return text === auditLabelKey(type) ? type : text;
}

function AuditTab({ guildId }: { guildId: number }) {
  const t = useDictionaryText();
  const [entries, setEntries] = useState<Json[]>([]);
  const [query, setQuery] = useState('');
  const [applied, setApplied] = useState('');
  const [type, setType] = useState('');
  const [error, setError] = useState('');
  const [now, setNow] = useState(() => Date.now());
  const filter = useRef({ q: '', type: '' });
  filter.current = { q: applied, type };
  // The latest ask for the first page and the live entries that came while it was out: an older
  // ask's answer is dropped, and an answer drawn before a live entry keeps that entry atop it.
  const asked = useRef({ at: 0, live: [] as Json[] });

  useEffect(() => {
    const timer = window.setTimeout(() => setApplied(query), 300);
    return () => window.clearTimeout(timer);
  }, [query]);
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 30_000);
    return () => window.clearInterval(timer);
  }, []);
  const load = useCallback(
    async (before?: number) => {
      if (!before) asked.current = { at: asked.current.at + 1, live: [] };
      const at = asked.current.at;
      try {
        const a = await guildApi.getGuildAuditLog<Json>(guildId, { limit: 30, before_id: before, q: applied, action_type: type });
        if (at !== asked.current.at) return;
        const list = isRecord(a) && Array.isArray(a.entries) ? a.entries.filter(isRecord) : [];
        const listed = new Set(list.map((e) => String(e.id)));
        const live = asked.current.live.filter((e) => !listed.has(String(e.id)));
        asked.current.live = [];
        setEntries((old) => (before ? [...old, ...list] : [...live, ...list]));
        setError('');
      } catch (e) {
        if (at !== asked.current.at) return;
        setError(textOf(e, t('app.failedToLoadAudit')));
        if (!before) setEntries([]);
      }
    },
    [guildId, applied, type, t],
  );
  useEffect(() => void load(), [load]);
  useEffect(() => {
    setAuditListener((entry) => {
      if (entry.guild_id !== undefined && Number(entry.guild_id) !== guildId) return;
      if (!auditEntryMatches(entry, filter.current.q, filter.current.type)) return;
      asked.current.live = [entry, ...asked.current.live];
      setEntries((l) => [entry, ...l]);
    });
    return () => setAuditListener(null);
  }, [guildId]);

  return (
    <div data-testid="audit-tab">
      <div className="guild-admin-row">
        <input className="guild-admin-search" value={query} placeholder={t('app.auditSearchPlaceholder')} aria-label={t('app.auditSearchPlaceholder')} onChange={(e) => setQuery(e.target.value)} />
        <select value={type} aria-label={t('app.auditFilterAll')} onChange={(e) => setType(e.target.value)}>
          <option value="">{t('app.auditFilterAll')}</option>
          {AUDIT_TYPES.map((x) => (
            <option key={x} value={x}>
              {auditLabel(x)}
            </option>
          ))}
        </select>
      </div>
      {error && <p className="guild-admin-error">{error}</p>}
      {!error && entries.length === 0 && <p className="guild-admin-hint">{t('app.auditNothingFound')}</p>}
      <ul className="guild-admin-list">
        {entries.map((e) => (
          <li key={String(e.id)} className="guild-admin-item" data-audit-id={String(e.id)} data-audit-type={String(e.action_type)}>
            <StatusAvatar name={String(e.actor_display_name || e.actor_username || '')} avatarUrl={typeof e.actor_avatar_url === 'string' ? e.actor_avatar_url : null} size={24} userId={Number(e.actor_user_id)} />
            <span className="guild-admin-name">{auditLine(e, now)}</span>
          </li>
        ))}
      </ul>
      {entries.length >= 30 && (
        <button type="button" className="guild-admin-link" onClick={() => void load(Number(entries[entries.length - 1]!.id))}>
          {t('app.loadMore')}
        </button>
      )}
    </div>
  );
}

const VOICE_ACTIONS: Record<string, DictionaryKey> = {
  disconnect: 'guilds.voiceDisconnect',
  move: 'guilds.voiceMove',
  'server-mute': 'guilds.serverMute',
  'server-deafen': 'guilds.serverDeafen',
};

/** One entry as a line: actor, time, action, target, then the details joined by " • ". */
export function auditLine(e: Json, now: number, locale: string = getCurrentLanguage()): string {
  const d = isRecord(e.details) ? e.details : {};
  const actor = String(e.actor_display_name || e.actor_username || formatTranslation(dictionaryText('app.auditUserFallback'), { id: e.actor_user_id }));
  const target = d.target_display_name || d.target_username || (e.target_type === 'member' && e.target_id != null ? formatTranslation(dictionaryText('app.auditUserFallback'), { id: e.target_id }) : '');
  const created = typeof e.created_at === 'string' ? Date.parse(e.created_at) : NaN;
  const when = Number.isFinite(created) ? ` · ${absoluteTimeText(created, locale)} (${formatRelativeTime(created, now, locale)})` : '';
  const head = `${actor}${when} · ${auditLabel(String(e.action_type))}${target ? ` → ${target}` : typeof d.name === 'string' ? ` ${d.name}` : ''}`;
  const parts: string[] = [];
  const fill = (key: DictionaryKey, values: Json) => formatTranslation(dictionaryText(key), values);
  const until = (time: string) => fill('app.auditDetailUntil', { time: absoluteTimeText(Date.parse(time), locale) });
  if (typeof d.action === 'string' && VOICE_ACTIONS[d.action]) parts.push(dictionaryText(VOICE_ACTIONS[d.action]!));
  if (typeof d.channel_name === 'string') parts.push(fill('app.auditDetailChannel', { name: d.channel_name }));
  if (typeof d.role_name === 'string') parts.push(fill('app.auditDetailRoleLabel', { name: d.role_name }));
  if (typeof d.nickname === 'string' && d.nickname) parts.push(fill('app.auditDetailNicknameLabel', { value: d.nickname }));
  if (typeof d.reason === 'string' && d.reason) parts.push(fill('app.auditDetailReason', { value: d.reason }));
  const duration = formatDuration(d.duration_ms, locale);
  if (duration) parts.push(fill('app.auditDetailDuration', { value: duration }));
  if (typeof d.expires_at === 'string' && d.expires_at) {
    const left = Date.parse(d.expires_at) - now;
    parts.push(left > 0 ? fill('app.auditDetailLeft', { value: formatDuration(left, locale) ?? timeLeftText(d.expires_at, now) }) : until(d.expires_at));
  }
  if (typeof d.was_until === 'string' && d.was_until) parts.push(until(d.was_until));
  return [head, ...parts].join(' • ');
}
