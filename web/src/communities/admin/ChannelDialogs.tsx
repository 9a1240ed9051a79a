// The channel settings dialog (name, texts, notifications, access with role exceptions, voice
// limits and servers, background, webhooks), the category rename and the name prompt that
// creates channels and categories.
import { useEffect, useRef, useState } from 'react';
import { getApiUrl } from '../../shell/api/addresses';
import { dictionaryText, useDictionaryText } from '../../shell/api/deps';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { ModalForm } from '../../shell/kit/ModalForm';
import { chatBackdrop } from '../../messaging/chatBackdrop';
import { guildApi } from '../api';
import type { Category, Channel } from '../channelOrder';
import type { AccessAction, AccessMode } from '../permissions';
import { getSelectedHost } from '../../shell/api/hosts';
import { formatNumber, getCurrentLanguage } from '../../shell/i18n';
import { createChannelIn, openCreated, renameCategory, saveChannel } from './channelOps';
import {
  backgroundBody,
  backgroundFrom,
  channelSaveBody,
  chooseMode,
  pingLabel,
  setRoleRule,
  setThreshold,
  showThresholds,
  TEXT_ACTIONS,
  validChannelName,
  VOICE_ACTIONS,
  webhookRequestText,
  workingCopyFrom,
  type ChannelWorkingCopy,
  type NotificationLevel,
} from './channelSettings';
import { SaveCancel } from './RoleDialogs';
import { probeVoiceNode } from './voiceProbe';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;
const textOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

const MODES: { mode: AccessMode; label: DictionaryKey; hint: DictionaryKey }[] = [
  { mode: 'open', label: 'app.channelAccessOpen', hint: 'app.channelAccessOpenHint' },
  { mode: 'announcements', label: 'app.channelAccessAnnouncements', hint: 'app.channelAccessAnnouncementsHint' },
  { mode: 'restricted', label: 'app.channelAccessRestricted', hint: 'app.channelAccessRestrictedHint' },
  { mode: 'custom', label: 'app.channelAccessCustom', hint: 'app.channelAccessCustomHint' },
];
const ACTION_LABELS: Record<AccessAction, DictionaryKey> = {
  view: 'app.channelView',
  send: 'app.channelSend',
  files: 'app.channelFiles',
  join: 'app.channelJoin',
  speak: 'app.channelSpeak',
  video: 'app.channelVideo',
};
const KIND: Record<ChannelWorkingCopy['type'], DictionaryKey> = { text: 'channels.textChannel', voice: 'channels.voiceChannel', public_link: 'app.public' };

interface RoleLite {
  id: number;
  name: string;
  color?: string | null;
  access_level?: number | null;
}

interface VoiceNode {
  [k: string]: unknown;
  id: string;
  healthy?: boolean;
  primary?: boolean;
}

export interface EditChannelDialogProps {
  channel: Channel;
  /** The right to manage channels in the channel's guild. */
  manage: boolean;
  onClose: () => void;
}

export function EditChannelDialog({ channel, manage, onClose }: EditChannelDialogProps) {
  const t = useDictionaryText();
  const [copy, setCopy] = useState<ChannelWorkingCopy>(() => workingCopyFrom(channel, null));
  const [loaded, setLoaded] = useState(false);
  const [roles, setRoles] = useState<RoleLite[]>([]);
  const [exceptionOrder, setExceptionOrder] = useState<number[]>([]);
  const [nodes, setNodes] = useState<{ list: VoiceNode[]; current: string; pings: Record<string, number | null> } | null>(null);
  const [error, setError] = useState('');
  const [done, setDone] = useState(false);
  const saving = useRef(false);
  const patch = (p: Partial<ChannelWorkingCopy>) => setCopy((c) => ({ ...c, ...p }));
  const BackgroundChooser = chatBackdrop()?.Chooser;
  const isPublic = copy.type === 'public_link';

  useEffect(() => {
    let live = true;
    const guildId = channel.guild_id;
    Promise.all([guildApi.getChannel<Json>(channel.id, { requireFresh: true }), guildId !== null ? guildApi.getRoles<Json>(guildId) : Promise.resolve(null)])
      .then(([read, roleAnswer]) => {
        if (!live) return;
        const record = isRecord(read) && isRecord(read.channel) ? read.channel : read ?? {};
        const next = workingCopyFrom({ ...channel, ...record }, record.settings);
        next.mayEditBackground = manage;
        setCopy(next);
        setExceptionOrder(Object.keys(next.access.role_overrides).map(Number).filter(Number.isFinite));
        setRoles(isRecord(roleAnswer) && Array.isArray(roleAnswer.roles) ? (roleAnswer.roles as RoleLite[]) : []);
        setLoaded(true);
      })
      .catch(() => live && setError(dictionaryText('errors.failedToLoad')));
    if (channel.type === 'voice' && manage) {
      guildApi
        .getVoiceNodes<Json>(channel.id)
        .then(async (answer) => {
          if (!live || !isRecord(answer) || !Array.isArray(answer.nodes)) return;
          const list = answer.nodes.filter(isRecord).map((n) => ({ ...n, id: String(n.id) })) as VoiceNode[];
          const selected = typeof answer.selected === 'string' ? answer.selected : '';
          setCopy((c) => ({ ...c, voiceNode: { multi: answer.multi === true || list.length > 1, chosen: selected, changed: false } }));
          setNodes({ list, current: typeof answer.current === 'string' ? answer.current : '', pings: {} });
          if (list.length < 2) return;
          for (const node of list) {
            const ping = await probeVoiceNode(node);
            if (live) setNodes((n) => (n ? { ...n, pings: { ...n.pings, [node.id]: ping } } : n));
          }
        })
        .catch(() => undefined);
    }
    return () => {
      live = false;
    };
    // Read once per channel: the texts function is new on every render and would reset the form.
  }, [channel, manage]);

  const save = async () => {
    if (saving.current || !loaded) return;
    const problem = validChannelName(copy.name);
    if (problem) return setError(problem === 'errors.minLength' ? formatTranslation(t(problem), { min: 2 }) : t(problem));
    saving.current = true;
    try {
      await saveChannel(channel.id, channelSaveBody(copy));
      setError('');
      setDone(true);
      window.setTimeout(onClose, 700);
    } catch (e) {
      const text = textOf(e, '');
      setError(text.includes('voice_media_node_migration_required') ? t('channels.voiceServerMigrationRequired') : text || t('errors.failedToSave'));
    } finally {
      saving.current = false;
    }
  };

  const actions = copy.type === 'voice' ? VOICE_ACTIONS : TEXT_ACTIONS;
  const access = copy.access;
  const unusedRoles = roles.filter((r) => !exceptionOrder.includes(r.id));
  return (
    <ModalForm
      title={t('channels.editChannel')}
      subtitle={t(KIND[copy.type])}
      onClose={onClose}
      zIndex={1000}
      footer={<SaveCancel disabled={!loaded} onSave={() => void save()} onCancel={onClose} />}
    >
      <div
        className="guild-admin-edit-channel"
        data-testid="edit-channel"
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) void save();
        }}
      >
        {error && <p className="guild-admin-error">{error}</p>}
        {done && <p className="guild-admin-success">{t('channels.editSuccess')}</p>}
        <fieldset className="guild-admin-field" disabled={!loaded}>
          <label className="guild-admin-field">
            <span>{t('channels.channelName')}</span>
            <input value={copy.name} maxLength={100} aria-label={t('channels.channelName')} onChange={(e) => patch({ name: e.target.value })} />
          </label>
          {!isPublic && (
            <>
              <label className="guild-admin-field">
                <span>{t('channels.channelTopic')}</span>
                <input value={copy.topic} maxLength={1024} onChange={(e) => patch({ topic: e.target.value })} />
              </label>
              <label className="guild-admin-field">
                <span>{t('app.descriptionLabel')}</span>
                <textarea value={copy.description} maxLength={1024} rows={2} onChange={(e) => patch({ description: e.target.value })} />
              </label>
              <label className="guild-admin-field">
                <span>{t('app.notificationSettingsForChannel')}</span>
                <select value={copy.level} aria-label={t('app.notificationSettingsForChannel')} onChange={(e) => patch({ level: e.target.value as NotificationLevel, levelChanged: true })}>
                  <option value="all">{t('guilds.notificationAll')}</option>
                  <option value="mentions">{t('guilds.notificationMentions')}</option>
                  <option value="none">{t('guilds.notificationNone')}</option>
                </select>
              </label>
            </>
          )}
          {copy.type === 'voice' && (
            <>
              <label className="guild-admin-field">
                <span>
                  {t('channels.userLimit')}: {copy.userLimit === 0 ? t('channels.userLimitUnlimited') : copy.userLimit}
                </span>
                <input type="range" min={0} max={99} value={copy.userLimit} onChange={(e) => patch({ userLimit: Number(e.target.value) })} />
              </label>
              <label className="guild-admin-field">
                <span>
                  {t('channels.voiceBitrate')}: {formatNumber(copy.bitrate, getCurrentLanguage(), { style: 'unit', unit: 'kilobit-per-second' })}
                </span>
                <input type="range" min={16} max={128} value={copy.bitrate} onChange={(e) => patch({ bitrate: Number(e.target.value) })} />
              </label>
              {nodes && (
                <fieldset className="guild-admin-field">
                  <legend>{t('channels.voiceServer')}</legend>
                  {nodes.list.length < 2 ? (
                    <p className="guild-admin-hint">{t('channels.voiceServerSingle')}</p>
                  ) : (
                    <select value={copy.voiceNode.chosen} onChange={(e) => patch({ voiceNode: { ...copy.voiceNode, chosen: e.target.value, changed: true } })}>
                      <option value="">{t('channels.voiceServerAuto')}</option>
                      {nodes.list.map((node) => (
                        <option key={node.id} value={node.id}>
                          {[node.id, node.primary ? t('channels.voiceServerPrimary') : '', node.id === nodes.current ? t('channels.voiceServerCurrent') : '', pingLabel(node, nodes.pings[node.id])].filter(Boolean).join(' · ')}
                        </option>
                      ))}
                    </select>
                  )}
                </fieldset>
              )}
            </>
          )}
          {manage && !isPublic && (
            <fieldset className="guild-admin-field" data-testid="channel-access">
              <legend>{t('app.channelAccessTitle')}</legend>
              <div className="guild-admin-row">
                {MODES.filter((m) => !(m.mode === 'announcements' && copy.type === 'voice')).map((m) => (
                  <button key={m.mode} type="button" title={t(m.hint)} className={`guild-admin-chip${access.mode === m.mode ? ' is-on' : ''}`} aria-pressed={access.mode === m.mode} onClick={() => patch({ access: chooseMode(access, m.mode) })}>
                    {t(m.label)}
                  </button>
                ))}
              </div>
              {showThresholds(access, actions) &&
                actions.map((action) => (
                  <label key={action} className="guild-admin-field">
                    <span>{t(ACTION_LABELS[action])}</span>
                    <input
                      type="number"
                      min={-999999}
                      max={999999}
                      placeholder={t('app.channelAccessOpen')}
                      aria-label={t(ACTION_LABELS[action])}
                      value={access.thresholds[action] <= -999999 ? '' : access.thresholds[action]}
                      onChange={(e) => patch({ access: setThreshold(access, action, e.target.value) })}
                    />
                  </label>
                ))}
              <p className="guild-admin-hint">
                {t('app.channelRoleOverridesTitle')}: {exceptionOrder.length === 0 ? t('app.channelRoleOverridesHint') : exceptionOrder.length}
              </p>
              {exceptionOrder.map((roleId) => {
                const role = roles.find((r) => r.id === roleId);
                return (
                  <div key={roleId} className="guild-admin-item">
                    <span className="guild-admin-dot" style={{ background: role?.color || '#99AAB5' }} />
                    <span className="guild-admin-name">{role?.name ?? `#${roleId}`}</span>
                    {actions.map((action) => (
                      <select
                        key={action}
                        aria-label={`${role?.name ?? roleId} ${t(ACTION_LABELS[action])}`}
                        value={access.role_overrides[String(roleId)]?.[action] ?? ''}
                        onChange={(e) => patch({ access: setRoleRule(access, roleId, action, (e.target.value || null) as 'allow' | 'deny' | null) })}
                      >
                        <option value="">{t('app.channelRuleByLevel')}</option>
                        <option value="allow">{t('app.channelRuleAllow')}</option>
                        <option value="deny">{t('app.channelRuleDeny')}</option>
                      </select>
                    ))}
                    <button
                      type="button"
                      className="guild-admin-link is-danger"
                      data-remove-role={roleId}
                      onClick={() => {
                        const overrides = { ...access.role_overrides };
                        delete overrides[String(roleId)];
                        patch({ access: { ...access, role_overrides: overrides } });
                        setExceptionOrder((order) => order.filter((id) => id !== roleId));
                      }}
                    >
                      {t('app.channelRemoveRole')}
                    </button>
                  </div>
                );
              })}
              {unusedRoles.length > 0 && (
                <select value="" aria-label={t('app.channelAddRole')} onChange={(e) => e.target.value && setExceptionOrder((o) => [...o, Number(e.target.value)])}>
                  <option value="">{t('app.channelAddRole')}</option>
                  {unusedRoles.map((r) => (
                    <option key={r.id} value={r.id}>
                      {r.name} · {formatTranslation(t('app.channelRoleLevel'), { value: r.access_level ?? 0 })}
                    </option>
                  ))}
                </select>
              )}
            </fieldset>
          )}
          {manage && !isPublic && BackgroundChooser && (
            <BackgroundChooser
              title={t('guilds.defaultChatBackground')}
              value={backgroundBody(copy.background)}
              onChange={(body) => patch({ background: backgroundFrom(body) })}
            />
          )}
          {manage && !isPublic && !BackgroundChooser && (
            <fieldset className="guild-admin-field">
              <legend>{t('guilds.defaultChatBackground')}</legend>
              <select
                value={copy.background.type}
                onChange={(e) => {
                  const type = e.target.value;
                  patch({ background: type === 'custom' ? { type: 'custom', image_url: '', blur: false } : { type: type as 'none' | 'default' } });
                }}
              >
                <option value="default">{t('channels.backgroundDefault')}</option>
                <option value="none">{t('channels.backgroundNone')}</option>
                <option value="custom">{t('channels.backgroundCustom')}</option>
              </select>
              {copy.background.type === 'custom' && (
                <input
                  placeholder="https://"
                  value={copy.background.image_url}
                  onChange={(e) => patch({ background: { type: 'custom', image_url: e.target.value, blur: copy.background.type === 'custom' && copy.background.blur } })}
                />
              )}
            </fieldset>
          )}
        </fieldset>
        {manage && copy.type === 'text' && loaded && <Webhooks channelId={channel.id} />}
      </div>
    </ModalForm>
  );
}

interface Webhook {
  id: number;
  name: string;
  author_name?: string | null;
  avatar_url?: string | null;
}

function Webhooks({ channelId }: { channelId: number }) {
  const t = useDictionaryText();
  const [list, setList] = useState<Webhook[]>([]);
  const [open, setOpen] = useState(false);
  const [name, setName] = useState(() => t('channels.webhookDefaultName'));
  const [author, setAuthor] = useState('');
  const [avatar, setAvatar] = useState('');
  const [secret, setSecret] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: number; author: string; avatar: string } | null>(null);
  const [error, setError] = useState('');
  const busy = useRef(false);

  useEffect(() => {
    if (!open) return;
    guildApi
      .getWebhooks<Json>(channelId)
      .then((a) => setList(isRecord(a) && Array.isArray(a.webhooks) ? (a.webhooks as Webhook[]) : []))
      .catch((e) => setError(textOf(e, t('common.error'))));
  }, [open, channelId]);

  const run = async (action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await action();
      setError('');
    } catch (e) {
      setError(textOf(e, t('common.error')));
    } finally {
      busy.current = false;
    }
  };
  const fields = (a: string, v: string) => ({ ...(a.trim() ? { author_name: a.trim() } : {}), ...(v.trim() ? { avatar_url: v.trim() } : {}) });

  return (
    <details className="guild-admin-field" open={open} onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)} data-testid="webhooks">
      <summary>{t('channels.webhooksTitle')}</summary>
      <p className="guild-admin-hint">
        {t('channels.webhooksHint')}
      </p>
      {error && <p className="guild-admin-error">{error}</p>}
      <ul className="guild-admin-list">
        {list.map((hook) => (
          <li key={hook.id} className="guild-admin-item" data-webhook-id={hook.id}>
            {editing?.id === hook.id ? (
              <>
                <input maxLength={80} value={editing.author} placeholder={t('channels.webhookServiceName')} onChange={(e) => setEditing({ ...editing, author: e.target.value })} />
                <input value={editing.avatar} placeholder="https://" onChange={(e) => setEditing({ ...editing, avatar: e.target.value })} />
                <button
                  type="button"
                  className="guild-admin-link"
                  onClick={() =>
                    void run(async () => {
                      const a = await guildApi.updateWebhook<Json>(channelId, hook.id, fields(editing.author, editing.avatar));
                      if (isRecord(a) && isRecord(a.webhook)) setList((l) => l.map((w) => (w.id === hook.id ? (a.webhook as unknown as Webhook) : w)));
                      setEditing(null);
                    })
                  }
                >
                  {t('common.save')}
                </button>
                <button type="button" className="guild-admin-link" onClick={() => setEditing(null)}>
                  {t('common.cancel')}
                </button>
              </>
            ) : (
              <>
                <span className="guild-admin-name">
                  {hook.name} · {hook.author_name || t('channels.webhookAuthorFallback')}
                </span>
                <button type="button" className="guild-admin-link" onClick={() => setEditing({ id: hook.id, author: hook.author_name ?? '', avatar: hook.avatar_url ?? '' })}>
                  {t('app.edit')}
                </button>
                <button
                  type="button"
                  className="guild-admin-link is-danger"
                  onClick={() =>
                    void run(async () => {
                      await guildApi.deleteWebhook(channelId, hook.id);
                      setList((l) => l.filter((w) => w.id !== hook.id));
                      setSecret(null);
                    })
                  }
                >
                  {t('common.delete')}
                </button>
              </>
            )}
          </li>
        ))}
      </ul>
      <div className="guild-admin-row">
        <input maxLength={80} value={name} aria-label={t('channels.webhookName')} onChange={(e) => setName(e.target.value)} />
        <input maxLength={80} value={author} placeholder={t('channels.webhookServiceName')} onChange={(e) => setAuthor(e.target.value)} />
        <input value={avatar} placeholder="https://" onChange={(e) => setAvatar(e.target.value)} />
        <button
          type="button"
          className="guild-admin-button"
          disabled={!name.trim()}
          onClick={() =>
            void run(async () => {
              const a = await guildApi.createWebhook<Json>(channelId, { name: name.trim(), ...fields(author, avatar) });
              if (!isRecord(a) || !isRecord(a.webhook) || typeof a.path !== 'string' || typeof a.token !== 'string') throw new Error(t('common.error'));
              setList((l) => [...l, a.webhook as unknown as Webhook]);
              setSecret(webhookRequestText(getApiUrl(), a.path, a.token));
            })
          }
        >
          {t('common.create')}
        </button>
      </div>
      {secret && (
        <div data-testid="webhook-secret">
          <p className="guild-admin-hint">{t('channels.webhookSecretHint')}</p>
          <pre className="guild-admin-secret">{secret}</pre>
          <button type="button" className="guild-admin-link" onClick={() => void navigator.clipboard?.writeText(secret).catch(() => undefined)}>
            {t('app.copy')}
          </button>
        </div>
      )}
    </details>
  );
}

export function EditCategoryDialog({ category, onClose }: { category: Category; onClose: () => void }) {
  const t = useDictionaryText();
  const [name, setName] = useState(category.name);
  const [error, setError] = useState('');
  const unchanged = name.trim() === category.name.trim();
  const save = async () => {
    if (!name.trim()) return;
    if (unchanged) return onClose();
    try {
      await renameCategory(category.id, name);
      onClose();
    } catch (e) {
      setError(textOf(e, t('errors.failedToSave')));
    }
  };
  return (
    <ModalForm title={t('app.renameCategory')} onClose={onClose} zIndex={1000} footer={<SaveCancel disabled={!name.trim() || unchanged} onSave={() => void save()} onCancel={onClose} />}>
      {error && <p className="guild-admin-error">{error}</p>}
      <input
        className="guild-admin-search"
        value={name}
        maxLength={100}
        placeholder={category.name}
        aria-label={t('app.renameCategory')}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void save();
        }}
      />
    </ModalForm>
  );
}

/** Asks for a name and runs `submit`; the prompt stays open with the refusal's text. */
export function NamePrompt({ title, note, minLength, emptyKey, onSubmit, onClose }: { title: string; note?: React.ReactNode; minLength: number; emptyKey: DictionaryKey; onSubmit: (name: string) => Promise<void>; onClose: () => void }) {
  const t = useDictionaryText();
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    if (busy) return;
    const trimmed = name.trim();
    if (!trimmed) return setError(t(emptyKey));
    if (trimmed.length < minLength) return setError(formatTranslation(t('errors.minLength'), { min: minLength }));
    setBusy(true);
    try {
      await onSubmit(trimmed);
      onClose();
    } catch (e) {
      setError(textOf(e, t('errors.failedToSave')));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalForm title={title} onClose={onClose} zIndex={1000} footer={<SaveCancel disabled={busy} saveLabel={t('common.create')} onSave={() => void submit()} onCancel={onClose} />}>
      {error && <p className="guild-admin-error">{error}</p>}
      <input
        className="guild-admin-search"
        value={name}
        maxLength={100}
        aria-label={title}
        autoFocus
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') void submit();
        }}
      />
      {note && <p className="guild-admin-hint" data-testid="name-prompt-note">{note}</p>}
    </ModalForm>
  );
}

/** The sentence naming the host, the host itself in bold. */
function withBoldHost(sentence: string, host: string): React.ReactNode {
  const [before, after = ''] = sentence.split('{host}');
  return (
    <>
      {before}
      <b>{host}</b>
      {after}
    </>
  );
}

/** Creating a channel from a menu: the name, then the channel opens (text) or is joined (voice). */
export function ChannelNamePrompt({ guildId, type, categoryId, onClose }: { guildId: number; type: 'text' | 'voice'; categoryId: number | null; onClose: () => void }) {
  const t = useDictionaryText();
  const host = getSelectedHost()?.hostname ?? '';
  return (
    <NamePrompt
      title={t(type === 'voice' ? 'app.createVoiceChannel' : 'app.createTextChannel')}
      note={withBoldHost(t('channels.createdOnHost'), host)}
      minLength={2}
      emptyKey="channels.enterChannelName"
      onSubmit={async (name) => openCreated(await createChannelIn(guildId, name, type, categoryId))}
      onClose={onClose}
    />
  );
}
