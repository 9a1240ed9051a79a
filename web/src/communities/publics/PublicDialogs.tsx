// The dialogs of publics: create, edit (with its audit log), and the guild's public-link channel dialog.
import { useEffect, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { ModalForm } from '../../shell/kit/ModalForm';
import { appConfirm } from '../../shell/kit/confirm';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { ProfileImageError, PROFILE_IMAGE_RULES, useProfileImageUpload } from '../../messaging/composer/profileImages';
import { formatDateTime, formatTranslation, getCurrentLanguage } from '../../shell/i18n';
import { buildSlugInviteUrl } from '../../shell/api/api';
import { chatBackdrop } from '../../messaging/chatBackdrop';
import { guildApi } from '../api';
import { AUDIT_PAGE, checkPublicForm, MAX_DESCRIPTION, MAX_TITLE } from './publicRules';
import { forceSlug, SLUG_MAX, slugFromName } from '../slugs';
import { publicsApi } from './publicsApi';
import { onAuditEntry, type PublicDetail } from './publicStore';
import { copyText } from './publicLinks';

type Json = Record<string, unknown>;
const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : null);

const ErrorLine = ({ text }: { text: string }) =>
  text ? (
    <p className="guild-admin-error" role="alert">
      {text}
    </p>
  ) : null;

/** An image field that frames the picture in the crop editor and uploads it at once; answers the address through `onChange`. */
function ImageField({ label, category, value, onChange, onBusy }: { label: string; category: 'avatar' | 'banner'; value: string | null; onChange: (url: string | null) => void; onBusy: (busy: boolean) => void }) {
  const t = useDictionaryText();
  const [error, setError] = useState('');
  const { pick: upload, editor } = useProfileImageUpload();
  const pick = async (file: File | undefined) => {
    if (!file) return;
    setError('');
    onBusy(true);
    try {
      const url = await upload(file, category);
      if (url) onChange(url);
    } catch (e) {
      setError(e instanceof ProfileImageError && e.refusal ? formatTranslation(t(e.refusal.key), { value: e.refusal.value }) : (messageOf(e) ?? t('errors.failedToSave')));
    } finally {
      onBusy(false);
    }
  };
  return (
    <div className="guild-admin-field public-dialog__image">
      <span>{label}</span>
      {value && <img src={value} alt="" className={`public-dialog__${category}`} />}
      <FilePickerButton className="guild-admin-button" accept={PROFILE_IMAGE_RULES[category].types.join(',')} onFiles={(files) => void pick(files[0])}>
        {label}
      </FilePickerButton>
      {value && (
        <button type="button" className="guild-admin-button" onClick={() => onChange(null)}>
          ×
        </button>
      )}
      <ErrorLine text={error} />
      {editor}
    </div>
  );
}

export function CreatePublicDialog({ isOpen, onClose, onCreated }: { isOpen: boolean; onClose: () => void; onCreated: (publicId: number) => void }) {
  const t = useDictionaryText();
  const [title, setTitle] = useState('');
  const [slug, setSlug] = useState('');
  const [description, setDescription] = useState('');
  const [searchable, setSearchable] = useState(true);
  const [avatar, setAvatar] = useState<string | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [uploads, setUploads] = useState(0);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!isOpen) return;
    setTitle('');
    setSlug('');
    setDescription('');
    setSearchable(true);
    setAvatar(null);
    setBanner(null);
    setError('');
  }, [isOpen]);
  if (!isOpen) return null;
  const onBusy = (b: boolean) => setUploads((n) => n + (b ? 1 : -1));

  const submit = async () => {
    const checked = checkPublicForm({ title, slug, description }, 'create');
    if ('error' in checked) return setError(t(checked.error));
    setError('');
    setBusy(true);
    try {
      const body: Json = { title: title.trim(), description: description.trim() || null, avatar_url: avatar, banner_url: banner, searchable };
      if (checked.slug) body.slug = checked.slug;
      const answer = await publicsApi.createPublic<{ public?: { id?: number } }>(body);
      const id = answer?.public?.id;
      onClose();
      if (typeof id === 'number') onCreated(id);
    } catch (e) {
      setError(messageOf(e) ?? t('app.failedToCreatePublic'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalForm
      title={t('app.createPublic')}
      onClose={onClose}
      zIndex={1000}
      footer={
        <>
          <button type="button" className="guild-admin-button" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="guild-admin-button is-primary" data-testid="public-create-submit" disabled={busy || uploads > 0 || !title.trim()} onClick={() => void submit()}>
            {busy ? t('app.creating') : t('common.create')}
          </button>
        </>
      }
    >
      <div className="group-dialog" data-testid="create-public">
        <label className="guild-admin-field">
          <span>{t('app.labelTitle')}</span>
          <input data-testid="public-title-input" value={title} maxLength={MAX_TITLE + 1} placeholder={t('app.publicNamePlaceholder')} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label className="guild-admin-field">
          <span>{t('app.publicSlugLabel')}</span>
          <input data-testid="public-slug-input" value={slug} maxLength={SLUG_MAX} placeholder={slugFromName(title) || t('app.slugPlaceholderPublic')} onChange={(e) => setSlug(forceSlug(e.target.value))} />
          <small className="modal-form-hint">{t('app.slugHintEmpty')}</small>
        </label>
        <label className="guild-admin-toggle">
          <input type="checkbox" checked={searchable} onChange={(e) => setSearchable(e.target.checked)} /> {t('app.showInSearch')}
        </label>
        <label className="guild-admin-field">
          <span>{t('app.publicDescriptionTitle')}</span>
          <textarea rows={3} value={description} maxLength={MAX_DESCRIPTION + 1} placeholder={t('app.descriptionPlaceholder')} onChange={(e) => setDescription(e.target.value)} />
        </label>
        <h4>{t('app.publicLookTitle')}</h4>
        <ImageField label={t('app.publicAvatar')} category="avatar" value={avatar} onChange={setAvatar} onBusy={onBusy} />
        <ImageField label={t('app.publicBanner')} category="banner" value={banner} onChange={setBanner} onBusy={onBusy} />
        <ErrorLine text={error} />
      </div>
    </ModalForm>
  );
}

const AUDIT_ACTION: Record<string, 'app.auditGuildUpdate' | 'app.auditGuildDelete' | 'app.auditMessageDelete'> = {
  public_update: 'app.auditGuildUpdate',
  public_delete: 'app.auditGuildDelete',
  message_delete: 'app.auditMessageDelete',
};

function AuditLog({ publicId }: { publicId: number }) {
  const t = useDictionaryText();
  const [entries, setEntries] = useState<Json[]>([]);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [full, setFull] = useState(false);
  const load = async (before?: number) => {
    setBusy(true);
    try {
      const answer = await publicsApi.getPublicAuditLog<{ entries?: Json[] }>(publicId, AUDIT_PAGE, before);
      const page = Array.isArray(answer?.entries) ? answer.entries : [];
      setEntries((shown) => (before === undefined ? page : [...shown, ...page]));
      setFull(page.length >= AUDIT_PAGE);
      setError('');
    } catch (e) {
      setError(messageOf(e) ?? t('errors.failedToLoad'));
      if (before === undefined) setEntries([]);
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    void load();
    return onAuditEntry((entry) => entry.public_id === publicId && setEntries((shown) => [entry, ...shown]));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [publicId]);
  const name = (e: Json) => (e.actor_display_name as string) || (e.actor_username as string) || `User #${String(e.actor_user_id)}`;
  return (
    <div className="public-dialog__audit" data-testid="public-audit">
      <ErrorLine text={error} />
      <ul>
        {entries.map((e) => (
          <li key={String(e.id)}>
            <strong>{name(e)}</strong> {AUDIT_ACTION[String(e.action_type)] ? t(AUDIT_ACTION[String(e.action_type)]!) : String(e.action_type)}
            {typeof (e.details as Json | undefined)?.title === 'string' ? ` · ${(e.details as Json).title as string}` : ''}
            <small> {formatDateTime(String(e.created_at), getCurrentLanguage())}</small>
          </li>
        ))}
      </ul>
      {entries.length >= AUDIT_PAGE && full && (
        <button type="button" className="guild-admin-button" disabled={busy} onClick={() => void load(entries[entries.length - 1]!.id as number)}>
          {t('app.loadMore')}
        </button>
      )}
    </div>
  );
}

export function EditPublicDialog({ detail, onClose, onSaved }: { detail: PublicDetail | null; onClose: () => void; onSaved: (detail: PublicDetail) => void }) {
  const t = useDictionaryText();
  const [title, setTitle] = useState('');
  const [slug, setSlug] = useState('');
  const [description, setDescription] = useState('');
  const [searchable, setSearchable] = useState(true);
  const [comments, setComments] = useState(true);
  const [avatar, setAvatar] = useState<string | null>(null);
  const [uploads, setUploads] = useState(0);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const [audit, setAudit] = useState(false);
  // The public's default chat background, sent only when it was changed here.
  const [background, setBackground] = useState<unknown>(undefined);
  const BackgroundChooser = chatBackdrop()?.Chooser;
  useEffect(() => {
    if (!detail) return;
    setBackground(undefined);
    setTitle(detail.title);
    setSlug(detail.slug ?? '');
    setDescription(detail.description ?? '');
    setSearchable(detail.searchable !== false);
    setComments(detail.comments_enabled !== false);
    setAvatar(detail.avatar_url);
    setError('');
    setAudit(false);
  }, [detail]);
  if (!detail) return null;

  const close = async () => {
    if (uploads > 0) {
      const stop = await appConfirm({
        title: t('app.avatarUploadCloseTitle'),
        message: t('app.avatarUploadCloseMessage'),
        confirmLabel: t('app.avatarUploadStop'),
        cancelLabel: t('app.avatarUploadContinue'),
      });
      if (!stop) return;
    }
    onClose();
  };

  const save = async () => {
    const checked = checkPublicForm({ title, slug, description }, 'edit');
    if ('error' in checked) return setError(t(checked.error));
    setBusy(true);
    try {
      const body: Json = { title: title.trim(), description: description.trim() || null, avatar_url: avatar, comments_enabled: comments, searchable };
      if (background !== undefined) body.default_chat_background = background;
      if (checked.slug) body.slug = checked.slug;
      const answer = await publicsApi.updatePublic<{ public?: PublicDetail }>(detail.id, body);
      onSaved({ ...detail, ...(answer?.public ?? {}), title: title.trim(), description: description.trim() || null, avatar_url: answer?.public?.avatar_url ?? avatar, comments_enabled: comments, searchable, slug: checked.slug || detail.slug });
      onClose();
    } catch (e) {
      setError(messageOf(e) ?? t('app.saveError'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalForm
      title={t('app.editPublic')}
      onClose={() => void close()}
      zIndex={1000}
      footer={
        <>
          <button type="button" className="guild-admin-button" onClick={() => void close()}>
            {t('common.cancel')}
          </button>
          <button type="button" className="guild-admin-button is-primary" data-testid="public-edit-save" disabled={busy || uploads > 0 || !title.trim()} onClick={() => void save()}>
            {busy ? t('app.saving') : uploads > 0 ? t('common.loading') : t('common.save')}
          </button>
        </>
      }
    >
      <div className="group-dialog" data-testid="edit-public">
        <label className="guild-admin-field">
          <span>{t('app.labelTitle')}</span>
          <input value={title} maxLength={MAX_TITLE + 1} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label className="guild-admin-field">
          <span>{t('app.inviteLinkLabel')}</span>
          <input value={slug} maxLength={SLUG_MAX} placeholder="my_public" onChange={(e) => setSlug(forceSlug(e.target.value))} />
          {slug.length >= 3 && (
            <button
              type="button"
              className="guild-admin-button"
              onClick={() =>
                void copyText(buildSlugInviteUrl(slug)).then((ok) => {
                  if (!ok) return;
                  setCopied(true);
                  setTimeout(() => setCopied(false), 2000);
                })
              }
            >
              {t('app.copy')}
            </button>
          )}
          <small className="modal-form-hint">{copied ? t('app.linkCopied') : t('app.linkHint')}</small>
        </label>
        <label className="guild-admin-field">
          <span>{t('app.descriptionLabel')}</span>
          <textarea rows={3} value={description} maxLength={MAX_DESCRIPTION + 1} onChange={(e) => setDescription(e.target.value)} />
        </label>
        <label className="guild-admin-toggle">
          <input type="checkbox" checked={searchable} onChange={(e) => setSearchable(e.target.checked)} /> {t('app.showInSearch')}
        </label>
        <label className="guild-admin-toggle">
          <input type="checkbox" data-testid="public-comments-switch" checked={comments} onChange={(e) => setComments(e.target.checked)} /> {t('app.enableComments')}
        </label>
        {BackgroundChooser && detail && (
          <BackgroundChooser title={t('guilds.defaultChatBackground')} value={background ?? detail.default_chat_background ?? null} onChange={setBackground} onError={setError} />
        )}
        <ImageField label={t('app.publicAvatar')} category="avatar" value={avatar} onChange={setAvatar} onBusy={(b) => setUploads((n) => n + (b ? 1 : -1))} />
        <button type="button" className="guild-admin-button" onClick={() => setAudit((a) => !a)}>
          {t('app.auditLog')}
        </button>
        {audit && <AuditLog publicId={detail.id} />}
        <ErrorLine text={error} />
      </div>
    </ModalForm>
  );
}

/** A guild channel that shows a public: search the publics, pick one, name the channel. */
export function AddPublicLinkDialog({ guildId, categoryId, onClose, onCreated }: { guildId: number | null; categoryId: number | null; onClose: () => void; onCreated: () => void }) {
  const t = useDictionaryText();
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<Json[]>([]);
  const [picked, setPicked] = useState<Json | null>(null);
  const [name, setName] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const search = async (text: string) => {
    try {
      const answer = await publicsApi.getPublics<{ publics?: Json[] }>(text.trim() || undefined, 30, 0);
      setResults(Array.isArray(answer?.publics) ? answer.publics : []);
    } catch (e) {
      setError(messageOf(e) ?? t('errors.failedToLoad'));
    }
  };
  useEffect(() => {
    if (guildId === null) return;
    setQuery('');
    setPicked(null);
    setName('');
    setError('');
    void search('');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [guildId]);
  if (guildId === null) return null;
  const create = async () => {
    if (!picked) return setError(t('channels.selectPublic'));
    const channelName = (name || String(picked.title ?? '')).trim();
    if (!channelName) return setError(t('channels.enterChannelName'));
    setBusy(true);
    try {
      await guildApi.createChannel(channelName, guildId, 'public_link', { linked_public_id: picked.id as number, ...(categoryId !== null ? { category_id: categoryId } : {}) });
      onCreated();
      onClose();
    } catch (e) {
      setError(messageOf(e) ?? t('errors.failedToCreateChannel'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalForm
      title={t('app.addPublicChannel')}
      onClose={onClose}
      zIndex={1000}
      footer={
        <button type="button" className="guild-admin-button is-primary" data-testid="public-link-create" disabled={!picked || busy} onClick={() => void create()}>
          {t('common.create')}
        </button>
      }
    >
      <div className="group-dialog" data-testid="add-public-link">
        <input
          className="group-dialog__search"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void search(query);
            }
          }}
        />
        <ul className="group-dialog__list">
          {results.map((p) => (
            <li key={String(p.id)}>
              <button
                type="button"
                className="group-dialog__friend"
                aria-pressed={picked?.id === p.id}
                onClick={() => {
                  setPicked(p);
                  setName(String(p.title ?? ''));
                }}
              >
                <span className="group-dialog__name">{String(p.title ?? '')}</span>
                <span className="group-dialog__username">{String(p.subscriber_count ?? 0)}</span>
              </button>
            </li>
          ))}
        </ul>
        <label className="guild-admin-field">
          <span>{t('channels.channelName')}</span>
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <ErrorLine text={error} />
      </div>
    </ModalForm>
  );
}
