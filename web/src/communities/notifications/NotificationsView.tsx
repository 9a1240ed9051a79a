// The notification inbox: the newest 50 entries with the all/unread filter, marking read and
// deleting one or all. Every change reloads the list and the bell's count together; a second
// click on an entry whose request runs is ignored.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { api } from '../../shell/api/api';
import { useDictionaryText, type TextKey } from '../../shell/api/deps';
import { getCurrentLanguage, getLocaleForLanguage } from '../../shell/i18n';
import { appConfirm } from '../../shell/kit/confirm';
import { Icon } from '../../shell/kit/Icon';
import { getInboxUnread, refreshInboxUnread, subscribeInboxUnread } from '../../shell/signedIn/inboxUnread';
import { EmojiText } from '../../messaging/render/EmbedCards';
import { ageOf, bodyOf, headerButtons, iconOf, INBOX_PAGE, readNotifications, shownEntries, titleOf, type InboxFilter, type InboxNotification } from './inboxModel';
import { FriendRequestAccept } from './FriendRequestAccept';
import './notifications.css';

export interface NotificationsViewProps {
  embedded?: boolean;
  onNotificationClick?: (notification: InboxNotification) => void;
  onUnreadCountsRefresh?: () => void;
  onClose?: () => void;
}

/** A failure's own text; a bare status line of the request client counts as none. */
export function failureText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message.trim() : typeof error === 'string' ? error.trim() : '';
  return !message || /^HTTP \d{3}\b/.test(message) ? fallback : message;
}

function useBusySet() {
  const ids = useRef(new Set<number>());
  const [, redraw] = useState(0);
  return {
    has: (id: number) => ids.current.has(id),
    /** False when the id is already busy. */
    take(id: number): boolean {
      if (ids.current.has(id)) return false;
      ids.current.add(id);
      redraw((n) => n + 1);
      return true;
    },
    release(id: number) {
      ids.current.delete(id);
      redraw((n) => n + 1);
    },
  };
}

export function NotificationsView({ embedded = false, onNotificationClick, onUnreadCountsRefresh, onClose }: NotificationsViewProps) {
  const t = useDictionaryText();
  const [list, setList] = useState<InboxNotification[]>([]);
  const [filter, setFilter] = useState<InboxFilter>('all');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const unreadCount = useSyncExternalStore(subscribeInboxUnread, getInboxUnread);
  const marking = useBusySet();
  const deleting = useBusySet();
  const loads = useRef(0);
  const filterRef = useRef(filter);
  filterRef.current = filter;
  const [now, setNow] = useState(() => Date.now());

  const load = useCallback(async () => {
    const mine = ++loads.current;
    setLoading(true);
    setError('');
    try {
      const answer = await api.getNotifications<unknown>(INBOX_PAGE, 0, filterRef.current === 'unread');
      if (mine !== loads.current) return;
      setList(readNotifications(answer));
      setNow(Date.now());
    } catch (e) {
      if (mine === loads.current) setError(failureText(e, t('app.notificationsLoadError')));
    } finally {
      if (mine === loads.current) setLoading(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    void load();
  }, [filter, load]);
  useEffect(() => {
    void refreshInboxUnread();
  }, []);

  const reloadAll = async () => {
    await Promise.all([load(), refreshInboxUnread()]);
    onUnreadCountsRefresh?.();
  };

  /** One request; on success both reloads, on failure the error face with its text. */
  const act = async (request: () => Promise<unknown>, fallback: string, busy?: { set: ReturnType<typeof useBusySet>; id: number }) => {
    if (busy && !busy.set.take(busy.id)) return;
    try {
      await request();
    } catch (e) {
      setError(failureText(e, fallback));
      return;
    } finally {
      if (busy) busy.set.release(busy.id);
    }
    await reloadAll();
  };

  const markRead = (n: InboxNotification) => act(() => api.markNotificationAsRead(n.id), t('app.markReadFallbackError'), { set: marking, id: n.id });
  const remove = (n: InboxNotification) => act(() => api.deleteNotification(n.id), t('app.deleteFallbackError'), { set: deleting, id: n.id });
  const markAll = () => act(() => api.markAllNotificationsAsRead(), t('app.markAllReadFallbackError'));
  const clearAll = async () => {
    if (!(await appConfirm({ title: t('app.clearAll'), message: t('app.deleteAllNotificationsConfirm'), variant: 'danger' }))) return;
    await act(() => api.deleteAllNotifications(), t('app.deleteAllNotificationsError'));
  };

  const open = (n: InboxNotification) => {
    if (!n.is_read) void markRead(n);
    onNotificationClick?.(n);
  };

  const buttons = headerButtons(unreadCount, list);
  const shown = shownEntries(list, filter);
  const locale = getLocaleForLanguage(getCurrentLanguage());
  const filterButton = (value: InboxFilter, key: TextKey) => (
    <button type="button" className={`inbox__filter${filter === value ? ' is-active' : ''}`} aria-pressed={filter === value} onClick={() => setFilter(value)}>
      {t(key)}
    </button>
  );

  let body;
  if (loading) {
    body = (
      <div className="inbox__face" role="status">
        <span className="inbox__spinner" aria-hidden="true" />
        {t('app.loadingNotifications')}
      </div>
    );
  } else if (error) {
    body = (
      <div className="inbox__face inbox__face--error" role="alert">
        <span className="inbox__error">{error}</span>
        <button type="button" className="inbox__retry" onClick={() => void load()}>
          {t('app.retry')}
        </button>
      </div>
    );
  } else if (shown.length === 0) {
    body = <div className="inbox__face">{t(filter === 'unread' ? 'app.noUnreadNotifications' : 'app.noNotifications')}</div>;
  } else {
    body = (
      <ul className="inbox__list">
        {shown.map((n) => {
          const icon = iconOf(n.type);
          return (
            <li key={n.id} className={`inbox__entry${n.is_read ? '' : ' is-unread'}`} data-notification-id={n.id}>
              <button type="button" className="inbox__open" onClick={() => open(n)}>
                <span className="inbox__icon">
                  <Icon name={icon.name} size={18} color={icon.color} />
                </span>
                <span className="inbox__text">
                  <span className="inbox__title">
                    {titleOf(n, t)}
                    {!n.is_read && <span className="inbox__dot" aria-hidden="true" />}
                  </span>
                  {bodyOf(n, t) && (
                    <span className="inbox__body">
                      <EmojiText text={bodyOf(n, t)} />
                    </span>
                  )}
                  <span className="inbox__age">{ageOf(n.created_at, now, t, locale)}</span>
                </span>
              </button>
              <span className="inbox__actions">
                {n.type === 'friend_request' && n.source_id !== null && <FriendRequestAccept userId={n.source_id} />}
                {!n.is_read && (
                  <button type="button" className="inbox__action" title={t('app.markAsReadTitle')} disabled={marking.has(n.id)} onClick={() => void markRead(n)}>
                    {marking.has(n.id) ? '...' : t('app.markAsRead')}
                  </button>
                )}
                <button type="button" className="inbox__action inbox__action--delete" aria-label={t('app.deleteNotification')} title={t('app.deleteNotification')} disabled={deleting.has(n.id)} onClick={() => void remove(n)}>
                  {deleting.has(n.id) ? '...' : <Icon name="close" size={14} />}
                </button>
              </span>
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <section className={`inbox${embedded ? ' inbox--embedded' : ''}`} aria-label={t('app.notifications')} data-testid="notifications-view">
      <header className="inbox__header">
        <h2 className="inbox__heading">{t('app.notifications')}</h2>
        {embedded && onClose && (
          <button type="button" className="inbox__close" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
            <Icon name="close" size={16} />
          </button>
        )}
        <div className="inbox__tools">
          {filterButton('all', 'app.all')}
          {filterButton('unread', 'app.unreadFilter')}
          <span className="inbox__spacer" />
          {buttons.markAll && (
            <button type="button" className="inbox__tool" onClick={() => void markAll()}>
              {t('app.markAllAsRead')}
            </button>
          )}
          {buttons.clearAll && (
            <button type="button" className="inbox__tool inbox__tool--danger" onClick={() => void clearAll()}>
              {t('app.clearAll')}
            </button>
          )}
        </div>
      </header>
      <div className="inbox__scroll">{body}</div>
    </section>
  );
}
