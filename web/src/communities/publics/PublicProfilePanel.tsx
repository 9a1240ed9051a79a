// One public's panel: cover, picture, title, host, description, subscriber count, the actions
// that fit the viewer, and for those who manage it the subscriber list in pages of 50.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { translate } from '../../shell/i18n';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import { Icon } from '../../shell/kit/Icon';
import { MessageText } from '../../messaging/render/ChatMarkdownRenderer';
import { openUserProfile } from '../people/peopleStore';
import { coverGradient, initialsOf } from '../groups/groupRules';
import { PanelHeader } from '../groups/PanelHeader';
import { isAccessDenied, SUBSCRIBER_PAGE, subscriberCount } from './publicRules';
import { publicsApi } from './publicsApi';
import type { PublicDetail } from './publicStore';
import { copyPublicLink } from './publicLinks';
import { jumpToPost } from './postJump';
import { SharedContentBrowser } from '../../messaging/shared/SharedContentBrowser';

export interface PublicProfilePanelProps {
  publicId: number;
  fallback: PublicDetail | null;
  ownUserId: number | null;
  pinned: boolean;
  /** Subscribed or the owner. */
  notificationsUsable: boolean;
  onClose: () => void;
  onTogglePin: () => void;
  onSubscribe: () => void;
  onUnsubscribe: () => void;
  onEdit: () => void;
  onDelete: () => void;
  onNotifications: () => void;
  onDetail: (detail: PublicDetail) => void;
}

interface Subscriber {
  user_id: number;
  username?: string | null;
  display_name?: string | null;
  avatar_url?: string | null;
  is_admin?: boolean;
}

const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : '');

export function PublicProfilePanel(p: PublicProfilePanelProps) {
  const t = useDictionaryText();
  const [detail, setDetail] = useState<PublicDetail | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState('');
  const [subscribers, setSubscribers] = useState<Subscriber[]>([]);
  const sharedMembers = useMemo(() => subscribers.map((s) => ({ id: s.user_id, username: s.username ?? null, display_name: s.display_name ?? null })), [subscribers]);
  const [adminBusy, setAdminBusy] = useState<number | null>(null);
  const [subsLoading, setSubsLoading] = useState(false);
  const [moreLoading, setMoreLoading] = useState(false);
  const [subsError, setSubsError] = useState('');
  const [more, setMore] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const alive = useRef(0);

  useEffect(() => {
    const ticket = ++alive.current;
    setLoading(true);
    publicsApi
      .getPublic<{ public?: PublicDetail }>(p.publicId)
      .then((a) => {
        if (ticket !== alive.current || !a?.public) return;
        setDetail(a.public);
        p.onDetail(a.public);
      })
      .catch((e) => ticket === alive.current && setLoadError(messageOf(e)))
      .finally(() => ticket === alive.current && setLoading(false));
    return () => {
      alive.current++;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.publicId]);

  const shown = detail ?? p.fallback;
  const canManage = detail ? detail.can_manage === true : p.fallback?.can_manage === true;
  const creator = p.ownUserId !== null && shown?.owner_id === p.ownUserId;
  const slug = shown?.slug?.trim() ?? '';
  const count = shown?.subscriber_count;
  const canSubscribe = !p.notificationsUsable && p.ownUserId !== null && !creator;

  useEffect(() => {
    if (!canManage) return;
    const ticket = alive.current;
    setSubsLoading(true);
    publicsApi
      .getPublicSubscribers<{ subscribers?: Subscriber[] }>(p.publicId, SUBSCRIBER_PAGE, 0)
      .then((a) => {
        if (ticket !== alive.current) return;
        const page = Array.isArray(a?.subscribers) ? a.subscribers : [];
        setSubscribers(page);
        setMore(page.length === SUBSCRIBER_PAGE);
        setSubsError('');
      })
      .catch((e) => {
        if (ticket !== alive.current) return;
        const text = messageOf(e);
        setSubsError(isAccessDenied(text) ? t('app.subscribersListAccessDenied') : text);
        setSubscribers([]);
        setMore(false);
      })
      .finally(() => ticket === alive.current && setSubsLoading(false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [canManage, p.publicId]);

  const loadMore = async () => {
    const ticket = alive.current;
    setMoreLoading(true);
    try {
      const a = await publicsApi.getPublicSubscribers<{ subscribers?: Subscriber[] }>(p.publicId, SUBSCRIBER_PAGE, subscribers.length);
      if (ticket !== alive.current) return;
      const page = Array.isArray(a?.subscribers) ? a.subscribers : [];
      setSubscribers((s) => [...s, ...page]);
      setMore(page.length === SUBSCRIBER_PAGE);
    } catch {
      // failures are ignored
    } finally {
      if (ticket === alive.current) setMoreLoading(false);
    }
  };

  const pinLabel = p.pinned ? t('app.unpinPublic') : t('app.pinPublic');
  const items: ContextMenuItem[] = [
    { id: 'pin', label: pinLabel, onClick: p.onTogglePin },
    ...(slug ? [{ id: 'copy', label: t('guilds.copyInviteLink'), onClick: () => void copyPublicLink(slug) }] : []),
    ...(p.notificationsUsable ? [{ id: 'notifications', label: t('app.notificationSettingsTitle'), onClick: p.onNotifications }] : []),
    ...(canSubscribe ? [{ id: 'subscribe', label: t('app.subscribe'), onClick: p.onSubscribe }] : []),
    ...(p.notificationsUsable && !creator ? [{ id: 'unsubscribe', label: t('app.unsubscribe'), dangerous: true, onClick: p.onUnsubscribe }] : []),
    ...(canManage ? [{ id: 'edit', label: t('app.editPublic'), onClick: () => (p.onEdit(), p.onClose()) }] : []),
    ...(creator ? [{ id: 'delete', label: t('app.deletePublic'), dangerous: true, onClick: () => (p.onDelete(), p.onClose()) }] : []),
  ];
  const title = shown?.title ?? '';

  const toggleAdmin = async (who: Subscriber) => {
    setAdminBusy(who.user_id);
    try {
      await publicsApi.setPublicAdmin(p.publicId, who.user_id, !who.is_admin);
      setSubscribers((all) => all.map((x) => (x.user_id === who.user_id ? { ...x, is_admin: !who.is_admin } : x)));
      setSubsError('');
    } catch (error) {
      setSubsError(messageOf(error) || t('errors.failedToSave'));
    } finally {
      setAdminBusy(null);
    }
  };

  return (
    <div className="group-panel__overlay" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && p.onClose()}>
      <aside className="group-panel" role="dialog" aria-label={title} data-testid="public-profile" data-public-id={p.publicId}>
        <PanelHeader title={title} onClose={p.onClose} moreTestId="public-more" onMore={setMenu} />
        <div className="group-panel__cover" style={{ background: shown?.banner_url ? `center / cover url("${encodeURI(shown.banner_url)}"), ${coverGradient(title)}` : coverGradient(title) }} />
        <div className="group-panel__picture">{shown?.avatar_url ? <img src={shown.avatar_url} alt="" /> : <Icon name="messages" size={40} />}</div>
        <h2 className="group-panel__title">{title}</h2>
        {shown?.host_login && <span className="group-panel__badge">{shown.host_login}</span>}
        {shown?.description && (
          <div className="public-profile__description">
            <MessageText content={shown.description} context={{ copyCodeLabel: t('app.copy'), spoilerRevealLabel: t('app.spoilerReveal') }} />
          </div>
        )}
        <p className="group-panel__count" data-testid="public-profile-count">
          {typeof count === 'number' ? subscriberCount(count, t) : loading ? t('common.loading') : '—'}
        </p>
        {loadError && <p className="guild-admin-error">{loadError}</p>}
        <div className="group-panel__actions">
          <button type="button" onClick={p.onTogglePin}>
            {pinLabel}
          </button>
          {slug && (
            <button type="button" onClick={() => void copyPublicLink(slug)}>
              {t('guilds.copyInviteLink')}
            </button>
          )}
          {p.notificationsUsable && (
            <button type="button" onClick={p.onNotifications}>
              {t('app.notificationSettingsTitle')}
            </button>
          )}
          {canSubscribe && (
            <button type="button" data-testid="profile-subscribe" onClick={p.onSubscribe}>
              {t('app.subscribe')}
            </button>
          )}
        </div>
        {canManage && (
          <button type="button" className="guild-admin-button public-profile__wide" onClick={() => (p.onEdit(), p.onClose())}>
            {t('app.editPublic')}
          </button>
        )}
        {p.notificationsUsable && !creator && (
          <button type="button" className="group-panel__danger" onClick={p.onUnsubscribe}>
            {t('app.unsubscribe')}
          </button>
        )}
        {creator && (
          <button type="button" className="group-panel__danger" onClick={() => (p.onDelete(), p.onClose())}>
            {t('app.deletePublic')}
          </button>
        )}
        <div className="group-panel__shared">
          <SharedContentBrowser
            kind="public"
            id={p.publicId}
            onOpen={(postId) => void jumpToPost(p.publicId, postId)}
            members={sharedMembers}
            membersLabel={t('app.subscribersSection')}
            defaultTab="members"
            profileFrame
            memberContent={
              <>
                <h3 className="group-panel__members-title">{t('app.subscribersSection')}</h3>
                {!canManage ? (
                  <p className="modal-form-hint">{t('app.publicSubscribersPrivateHint')}</p>
                ) : (
                  <>
                    {subsError && (
                      <p className="guild-admin-error" data-testid="subscribers-error">
                        {subsError}
                      </p>
                    )}
                    {!subsLoading && !subsError && subscribers.length === 0 && <p className="modal-form-hint">{t('app.noSubscribersYet')}</p>}
                    <ul className="group-panel__members" data-testid="public-subscribers-list">
                      {subscribers.map((s) => (
                        <li key={s.user_id}>
                          <button
                            type="button"
                            className="group-panel__member"
                            onClick={() => openUserProfile({ userId: s.user_id, initialData: { username: s.username ?? undefined, display_name: s.display_name ?? undefined, avatar_url: s.avatar_url ?? undefined } })}
                          >
                            {s.avatar_url ? <img className="group-dialog__avatar" src={s.avatar_url} alt="" /> : <span className="group-dialog__avatar">{initialsOf(s)}</span>}
                            <span className="group-dialog__name">{s.display_name?.trim() || s.username?.trim() || t('app.userFallback')}</span>
                            {s.user_id === shown?.owner_id && <span className="group-panel__badge">{t('app.creator')}</span>}
                            {s.is_admin && (
                              <span className="group-panel__badge" data-testid="subscriber-admin">
                                {translate().app.publicAdministrator}
                              </span>
                            )}
                          </button>
                          {creator && s.user_id !== shown?.owner_id && (
                            <button type="button" className="guild-admin-button" data-testid="subscriber-admin-toggle" disabled={adminBusy === s.user_id} onClick={() => void toggleAdmin(s)}>
                              {s.is_admin ? t('app.removeGroupAdmin') : t('app.promoteToGroupAdmin')}
                            </button>
                          )}
                        </li>
                      ))}
                    </ul>
                    {more && !subsLoading && !subsError && subscribers.length > 0 && (
                      <button type="button" className="guild-admin-button" data-testid="subscribers-more" disabled={moreLoading} onClick={() => void loadMore()}>
                        {moreLoading ? t('common.loading') : t('app.loadMore')}
                      </button>
                    )}
                  </>
                )}
              </>
            }
          />
        </div>
      </aside>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={items} onClose={() => setMenu(null)} />}
    </div>
  );
}
