// The account's own bots: create, edit the profile, issue and revoke tokens, see their servers,
// delete; and the link to the bot developer documentation. An issued token lives only in this
// page's memory until it is copied away.
import { useCallback, useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { openExternalUrl } from '../../shell/external/openExternalUrl';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { appConfirm } from '../../shell/kit/confirm';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { WEB_SITE_ORIGIN } from '../../shell/signIn/hostDirectory';
import { seams } from '../../messaging/seams';
import { guildApi } from '../api';
import { botInitials, botProfileChanges, type BotProfileCopy } from './bots';
import { botLoginInput, imageProblem } from './guildSettings';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;
const listOf = (answer: unknown, key: string): Json[] => (isRecord(answer) && Array.isArray(answer[key]) ? (answer[key] as unknown[]).filter(isRecord) : []);
const str = (v: unknown) => (typeof v === 'string' ? v : '');
const textOf = (e: unknown) => (e instanceof Error && e.message ? e.message : String(e));

export interface PageCardProps {
  id?: string;
  title?: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  highlighted?: boolean;
}

function PlainCard({ id, title, description, children, highlighted }: PageCardProps) {
  return (
    <section id={id} className={`settings-card${highlighted ? ' is-highlighted' : ''}`}>
      {title && <h3>{title}</h3>}
      {description && <p className="guild-admin-hint">{description}</p>}
      {children}
    </section>
  );
}

const copyOf = (b: Json): BotProfileCopy => ({ username: str(b.username), displayName: str(b.display_name), description: str(b.description), avatarUrl: str(b.avatar_url) || null });
const EMPTY: BotProfileCopy = { username: '', displayName: '', description: '', avatarUrl: null };

export function BotAccountsPage({ highlightTargetId = null, Card = PlainCard }: { highlightTargetId?: string | null; Card?: ComponentType<PageCardProps> }) {
  const t = useDictionaryText();
  const [bots, setBots] = useState<Json[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<BotProfileCopy>(EMPTY);
  const [issued, setIssued] = useState<string | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [details, setDetails] = useState<Record<string, { tokens: Json[]; guilds: Json[] }>>({});
  const [edits, setEdits] = useState<Record<string, BotProfileCopy>>({});
  const [busy, setBusy] = useState(false);
  const [savingId, setSavingId] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const list = listOf(await guildApi.getBots<Json>(), 'bots');
      setBots(list);
      setEdits(Object.fromEntries(list.map((b) => [String(b.id), copyOf(b)])));
    } catch (e) {
      setError(textOf(e));
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => void load(), [load]);

  const loadTokens = async (id: string) => {
    try {
      const a = await guildApi.getBotTokens<Json>(id);
      setDetails((d) => ({ ...d, [id]: { tokens: listOf(a, 'tokens'), guilds: listOf(a, 'guilds') } }));
    } catch (e) {
      setError(textOf(e));
    }
  };

  const toggle = (id: string) => {
    if (openId === id) return setOpenId(null);
    setOpenId(id);
    void loadTokens(id);
  };

  const whileBusy = async (act: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await act();
    } catch (e) {
      setError(textOf(e));
    } finally {
      setBusy(false);
    }
  };

  const create = () =>
    whileBusy(async () => {
      const login = form.username.trim();
      if (!login) return;
      setError(null);
      const a = await guildApi.createBot<Json>(login, form.displayName.trim() || undefined, form.description.trim() || undefined, form.avatarUrl || undefined);
      setIssued(isRecord(a) && typeof a.token === 'string' ? a.token : null);
      setForm(EMPTY);
      setCreating(false);
      await load();
    });

  const saveProfile = async (id: string) => {
    if (savingId) return;
    setSavingId(id);
    setError(null);
    try {
      await guildApi.updateBot(id, botProfileChanges(edits[id] ?? EMPTY));
      await load();
    } catch (e) {
      setError(textOf(e));
    } finally {
      setSavingId(null);
    }
  };

  const remove = async (bot: Json) => {
    if (busy || !(await appConfirm({ title: t('common.delete'), message: t('settingsCopy.bots.deleteConfirm'), confirmLabel: t('common.delete'), variant: 'danger' }))) return;
    await whileBusy(async () => {
      await guildApi.deleteBot(String(bot.id));
      if (openId === String(bot.id)) setOpenId(null);
      await load();
    });
  };

  const newToken = (id: string) =>
    whileBusy(async () => {
      const a = await guildApi.createBotToken<Json>(id);
      setIssued(isRecord(a) && typeof a.token === 'string' ? a.token : null);
      await loadTokens(id);
    });

  const revoke = (id: string, tokenId: unknown) =>
    whileBusy(async () => {
      await guildApi.revokeBotToken(id, String(tokenId));
      await loadTokens(id);
    });

  const copyAndClose = async () => {
    const token = issued;
    setIssued(null);
    try {
      if (token) await navigator.clipboard?.writeText(token);
    } catch {
      // A refused clipboard still closes the box: the token is not kept.
    }
  };

  const patchEdit = (id: string, p: Partial<BotProfileCopy>) => setEdits((m) => ({ ...m, [id]: { ...(m[id] ?? EMPTY), ...p } }));

  return (
    <div className="settings-section-grid" data-testid="bot-accounts">
      <Card id="bots-management" title={t('settingsCopy.bots.title')} description={t('settingsCopy.bots.description')} highlighted={highlightTargetId === 'bots-management'}>
        {error && <p className="guild-admin-error">{error}</p>}
        {issued && (
          <div className="guild-admin-field" data-testid="bot-token-issued">
            <span>{t('settingsCopy.bots.tokenCreated')}</span>
            <code className="guild-admin-secret">{issued}</code>
            <button type="button" className="guild-admin-button" onClick={() => void copyAndClose()}>
              {t('settingsCopy.bots.copyAndClose')}
            </button>
          </div>
        )}
        {loading && bots.length === 0 && <p className="guild-admin-hint">{t('common.loading')}</p>}
        {!loading && bots.length === 0 && !creating && <p className="guild-admin-hint">{t('settingsCopy.bots.empty')}</p>}
        <ul className="guild-admin-list">
          {bots.map((b) => {
            const id = String(b.id);
            const edit = edits[id] ?? copyOf(b);
            const info = details[id];
            return (
              <li key={id} data-bot-id={id}>
                <div className="guild-admin-item">
                  <BotPicture url={str(b.avatar_url)} name={botInitials(b)} />
                  <button type="button" className="guild-admin-link guild-admin-name" aria-expanded={openId === id} onClick={() => toggle(id)}>
                    {str(b.display_name) || str(b.username)} <span className="guild-admin-badge">{t('app.botBadge')}</span> @{str(b.username)}
                    {t('settingsCopy.bots.accountSuffix')}
                    {str(b.description) && <span className="guild-admin-hint"> {str(b.description)}</span>}
                  </button>
                  <button type="button" className="guild-admin-link is-danger" disabled={busy} onClick={() => void remove(b)}>
                    {t('common.delete')}
                  </button>
                </div>
                {openId === id && (
                  <div className="guild-admin-field" data-testid="bot-details">
                    <strong>{t('settingsCopy.bots.profileTitle')}</strong>
                    <AvatarPicker url={edit.avatarUrl} disabled={savingId === id} onUrl={(url) => patchEdit(id, { avatarUrl: url })} />
                    <label className="guild-admin-row">
                      @
                      <input value={edit.username} maxLength={32} placeholder={t('settingsCopy.bots.usernamePlaceholder')} aria-label={t('settingsCopy.bots.usernamePlaceholder')} onChange={(e) => patchEdit(id, { username: botLoginInput(e.target.value) })} />
                    </label>
                    <span className="guild-admin-hint">{formatTranslation(t('settingsCopy.bots.addressHint'), { username: edit.username || str(b.username) })}</span>
                    <input value={edit.displayName} maxLength={100} placeholder={t('settingsCopy.bots.displayNamePlaceholder')} aria-label={t('settingsCopy.bots.displayNamePlaceholder')} onChange={(e) => patchEdit(id, { displayName: e.target.value })} />
                    <textarea value={edit.description} maxLength={500} rows={2} placeholder={t('settingsCopy.bots.descriptionPlaceholder')} aria-label={t('settingsCopy.bots.descriptionPlaceholder')} onChange={(e) => patchEdit(id, { description: e.target.value })} />
                    <button type="button" className="guild-admin-button" disabled={savingId !== null} onClick={() => void saveProfile(id)}>
                      {savingId === id ? t('settingsCopy.bots.saving') : t('settingsCopy.bots.saveProfile')}
                    </button>

                    <strong>{t('settingsCopy.bots.tokensTitle')}</strong>
                    {info && info.tokens.length === 0 && <span className="guild-admin-hint">{t('settingsCopy.bots.noActiveTokens')}</span>}
                    <ul className="guild-admin-list">
                      {(info?.tokens ?? []).map((k) => {
                        const revoked = !!k.revoked_at;
                        return (
                          <li key={String(k.id)} className={`guild-admin-item${revoked ? ' is-revoked' : ''}`} data-token-id={String(k.id)} data-revoked={revoked || undefined}>
                            <span className="guild-admin-name">
                              {str(k.name) || formatTranslation(t('settingsCopy.bots.tokenName'), { id: String(k.id) })}
                              {!revoked && k.last_used_at ? ` · ${t('settingsCopy.bots.tokenUsed')}` : ''}
                            </span>
                            {!revoked && (
                              <button type="button" className="guild-admin-link is-danger" disabled={busy} onClick={() => void revoke(id, k.id)}>
                                {t('settingsCopy.bots.revoke')}
                              </button>
                            )}
                          </li>
                        );
                      })}
                    </ul>
                    <button type="button" className="guild-admin-button is-plain" disabled={busy} onClick={() => void newToken(id)}>
                      {t('settingsCopy.bots.newToken')}
                    </button>

                    <strong>{t('settingsCopy.bots.serversTitle')}</strong>
                    {info && info.guilds.length === 0 ? (
                      <span className="guild-admin-hint">{t('settingsCopy.bots.noServers')}</span>
                    ) : (
                      <div className="guild-admin-row">
                        {(info?.guilds ?? []).map((g) => (
                          <span key={String(g.id)} className="guild-admin-badge">
                            {str(g.name)}
                          </span>
                        ))}
                      </div>
                    )}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
        {creating ? (
          <div className="guild-admin-field" data-testid="bot-create">
            <label className="guild-admin-row">
              @
              <input value={form.username} maxLength={32} placeholder={t('settingsCopy.bots.usernamePlaceholder')} aria-label={t('settingsCopy.bots.usernamePlaceholder')} onChange={(e) => setForm((f) => ({ ...f, username: botLoginInput(e.target.value) }))} />
            </label>
            <input value={form.displayName} maxLength={100} placeholder={t('settingsCopy.bots.displayNameOptional')} aria-label={t('settingsCopy.bots.displayNameOptional')} onChange={(e) => setForm((f) => ({ ...f, displayName: e.target.value }))} />
            <AvatarPicker url={form.avatarUrl} disabled={busy} onUrl={(url) => setForm((f) => ({ ...f, avatarUrl: url }))} />
            <textarea value={form.description} maxLength={500} rows={2} placeholder={t('settingsCopy.bots.descriptionOptional')} aria-label={t('settingsCopy.bots.descriptionOptional')} onChange={(e) => setForm((f) => ({ ...f, description: e.target.value }))} />
            <div className="guild-admin-row">
              <button type="button" className="guild-admin-button" disabled={!form.username.trim() || busy} onClick={() => void create()}>
                {t('common.create')}
              </button>
              <button type="button" className="guild-admin-button is-plain" onClick={() => setCreating(false)}>
                {t('common.cancel')}
              </button>
            </div>
          </div>
        ) : (
          <button type="button" className="guild-admin-button" disabled={busy} onClick={() => setCreating(true)}>
            {t('settingsCopy.bots.createBot')}
          </button>
        )}
      </Card>
      <Card id="bots-docs" title={t('settingsCopy.bots.docsTitle')} description={t('settingsCopy.bots.docsDescription')} highlighted={highlightTargetId === 'bots-docs'}>
        <p className="guild-admin-hint">{t('settingsCopy.bots.docsBody')}</p>
        <button type="button" className="guild-admin-button is-plain" onClick={() => void openExternalUrl(`${WEB_SITE_ORIGIN}/docs/bots/`)}>
          {t('settingsCopy.bots.docsLink')}
        </button>
      </Card>
    </div>
  );
}

function BotPicture({ url, name }: { url: string; name: string }) {
  return <StatusAvatar name={name} avatarUrl={url || null} showStatus={false} sizeClass="w-8 h-8" />;
}

/** The avatar (56 px) and its upload button; type and size are checked before any upload. */
function AvatarPicker({ url, disabled, onUrl }: { url: string | null; disabled: boolean; onUrl: (url: string) => void }) {
  const t = useDictionaryText();
  const [uploading, setUploading] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const choose = async (file: File | undefined) => {
    if (!file) return;
    const bad = imageProblem(file);
    if (bad) return setProblem(t(bad === 'types' ? 'settingsCopy.bots.avatarTypesError' : 'settingsCopy.bots.avatarSizeError'));
    setProblem(null);
    setUploading(true);
    try {
      const answer = await seams().uploadAttachment(file, { category: 'avatar', compress: false });
      if (!answer.s3_url) throw new Error(t('settingsCopy.bots.avatarUploadError'));
      onUrl(answer.s3_url);
    } catch (e) {
      setProblem(e instanceof Error && e.message ? e.message : t('settingsCopy.bots.avatarUploadError'));
    } finally {
      setUploading(false);
    }
  };
  return (
    <div className="guild-admin-row" data-testid="bot-avatar-picker">
      <StatusAvatar name="bot" avatarUrl={url} showStatus={false} sizeClass="w-14 h-14" />
      <FilePickerButton className="guild-admin-button is-plain" accept="image/jpeg,image/png,image/gif,image/webp" disabled={disabled || uploading} onFiles={(files) => void choose(files[0])}>
        {uploading ? t('common.loading') : url ? t('settingsCopy.bots.changeAvatar') : t('settingsCopy.bots.uploadAvatar')}
      </FilePickerButton>
      {url && !problem && <span className="guild-admin-hint">{t('settingsCopy.bots.avatarUploaded')}</span>}
      {problem && <span className="guild-admin-error">{problem}</span>}
    </div>
  );
}
