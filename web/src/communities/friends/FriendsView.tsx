// The friends page: friends online and all, the open requests, and the add-friend form.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { errorText } from '../../shell/api/api';
import { useDictionaryText } from '../../shell/api/deps';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { formatLastSeen } from '../presence/lastSeen';
import { isShownOnline } from '../presence/ownStatus';
import { FRIENDS_CHANGED_EVENT, FRIEND_REQUEST_ACTION_EVENT, socialApi, type FoundUser, type Friend, type FriendRequest } from '../socialApi';

export type FriendsTab = 'online' | 'all' | 'pending' | 'add';
export const SEARCH_DELAY_MS = 300;
export const SUCCESS_SHOWN_MS = 3000;

export interface FriendsViewProps {
  statuses: Readonly<Record<string, string>>;
  tab: FriendsTab;
  setTab: (tab: FriendsTab) => void;
  narrow?: boolean;
  openConversation: (userId: number) => void;
  openProfile?: (userId: number) => void;
  startCall?: (userId: number) => void;
  close: () => void;
  onRequestHandled: () => void;
}

const nameOf = (u: { display_name?: string | null; username?: string | null }, fallback: string) => u.display_name || u.username || fallback;
const failure = (e: unknown, fallback: string) => errorText(e) || fallback;

/** The presence a row shows: the live one, else the list's. */
export const presenceOfFriend = (f: Friend, statuses: Readonly<Record<string, string>>) => statuses[String(f.user_id)] ?? f.status;

export function FriendsView(props: FriendsViewProps) {
  const t = useDictionaryText();
  const { statuses, tab, setTab, narrow } = props;
  const [friends, setFriends] = useState<Friend[]>([]);
  const [incoming, setIncoming] = useState<FriendRequest[]>([]);
  const [outgoing, setOutgoing] = useState<FriendRequest[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState<ReadonlySet<number>>(new Set());
  const [menu, setMenu] = useState<{ x: number; y: number; friend: Friend } | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [f, r] = await Promise.all([socialApi.getFriends(), socialApi.getFriendRequests()]);
      setFriends(f?.friends ?? []);
      setIncoming(r?.incoming ?? []);
      setOutgoing(r?.outgoing ?? []);
    } catch (e) {
      console.error('Failed to load friends data:', e);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
    const reload = () => void load();
    window.addEventListener(FRIENDS_CHANGED_EVENT, reload);
    window.addEventListener(FRIEND_REQUEST_ACTION_EVENT, reload);
    return () => {
      window.removeEventListener(FRIENDS_CHANGED_EVENT, reload);
      window.removeEventListener(FRIEND_REQUEST_ACTION_EVENT, reload);
    };
  }, [load]);

  useEffect(() => {
    if (!menu) return undefined;
    const close = () => setMenu(null);
    window.addEventListener('pointerdown', close);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('pointerdown', close);
      window.removeEventListener('keydown', close);
    };
  }, [menu]);

  const act = async (id: number, run: () => Promise<void>, label: string) => {
    setBusy((b) => new Set(b).add(id));
    try {
      await run();
    } catch (e) {
      console.error(label, e);
    } finally {
      setBusy((b) => {
        const next = new Set(b);
        next.delete(id);
        return next;
      });
    }
  };

  const accept = (r: FriendRequest) =>
    act(
      r.id,
      async () => {
        const answer = await socialApi.acceptFriendRequest(r.id);
        if (answer?.friend) setFriends((list) => [...list.filter((f) => f.user_id !== answer.friend!.user_id), answer.friend!]);
        setIncoming((list) => list.filter((x) => x.id !== r.id));
        props.onRequestHandled();
        setTab('all');
        void load();
      },
      'Failed to accept request:',
    );
  const decline = (r: FriendRequest) =>
    act(
      r.id,
      async () => {
        await socialApi.declineFriendRequest(r.id);
        setIncoming((list) => list.filter((x) => x.id !== r.id));
        props.onRequestHandled();
        void load();
      },
      'Failed to decline request:',
    );
  const cancel = (r: FriendRequest) =>
    act(
      r.id,
      async () => {
        await socialApi.cancelFriendRequest(r.id);
        setOutgoing((list) => list.filter((x) => x.id !== r.id));
        props.onRequestHandled();
        void load();
      },
      'Failed to cancel request:',
    );

  const openMenu = (e: MouseEvent, friend: Friend) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, friend });
  };
  const message = (f: Friend) => {
    props.openConversation(f.user_id);
    props.close();
  };
  const call = (f: Friend) => {
    try {
      props.startCall?.(f.user_id);
    } catch (e) {
      console.error('Failed to initiate call:', e);
    }
  };

  if (loading && friends.length === 0 && incoming.length === 0 && outgoing.length === 0 && tab !== 'add') {
    return (
      <div className="friends-view friends-view--loading" role="status">
        {t('common.loading')}
      </div>
    );
  }

  const statusLine = (f: Friend) => {
    const presence = presenceOfFriend(f, statuses);
    const line =
      presence === 'online' || presence === 'idle' || presence === 'dnd' ? t(`status.${presence}`) : formatLastSeen(f.last_seen, 'invisible', f.last_seen_privacy);
    return (
      <span className={`friends-row__status friends-row__status--${isShownOnline(presence) ? presence : 'offline'}`}>
        {line}
        {f.custom_text ? ` • ${f.custom_text}` : ''}
      </span>
    );
  };

  const friendList = (rows: Friend[], label: string) =>
    rows.length === 0 ? (
      <div className="friends-view__empty">
        {tab === 'online' ? (
          <>
            <p className="friends-view__empty-title">{t('app.noOneOnline')}</p>
            <p>{t('app.friendsWillAppearOnline')}</p>
          </>
        ) : (
          <>
            <p className="friends-view__empty-title">{t('app.noFriends')}</p>
            <p>{t('app.addFriendsToStart')}</p>
            <button type="button" className="kit-button" onClick={() => setTab('add')}>
              {t('app.addFriend')}
            </button>
          </>
        )}
      </div>
    ) : (
      <>
        <h3 className="friends-view__heading">{`${label} — ${rows.length}`}</h3>
        <ul className="friends-view__list">
          {rows.map((f) => (
            <li
              key={f.friendship_id}
              className="friends-row"
              data-user-id={f.user_id}
              onClick={() => props.openProfile?.(f.user_id)}
              onContextMenu={(e) => openMenu(e, f)}
            >
              <StatusAvatar name={nameOf(f, t('app.userFallback'))} avatarUrl={f.avatar_url} status={presenceOfFriend(f, statuses) || 'invisible'} size={32} />
              <div className="friends-row__who">
                <span className="friends-row__name">{nameOf(f, t('app.userFallback'))}</span>
                {!narrow && <span className="friends-row__username">@{f.username}</span>}
                {statusLine(f)}
              </div>
              <div className="friends-row__actions" onClick={(e) => e.stopPropagation()}>
                <button type="button" title={t('app.message')} aria-label={t('app.message')} onClick={() => message(f)}>
                  💬
                </button>
                {!narrow && props.startCall && (
                  <button type="button" title={t('app.call')} aria-label={t('app.call')} onClick={() => call(f)}>
                    📞
                  </button>
                )}
                <button type="button" title={t('app.more')} aria-label={t('app.more')} onClick={(e) => openMenu(e, f)}>
                  ⋯
                </button>
              </div>
            </li>
          ))}
        </ul>
      </>
    );

  const requestRow = (r: FriendRequest, kind: 'incoming' | 'outgoing') => (
    <li key={r.id} className="friends-row" data-request-id={r.id}>
      <StatusAvatar name={nameOf(r.user, t('app.userFallback'))} avatarUrl={r.user.avatar_url} showStatus={false} size={32} />
      <div className="friends-row__who">
        <span className="friends-row__name">{nameOf(r.user, t('app.userFallback'))}</span>
        {!narrow && <span className="friends-row__username">@{r.user.username}</span>}
        <span className="friends-row__status">{t(kind === 'incoming' ? 'app.incomingRequest' : 'app.outgoingRequest')}</span>
      </div>
      <div className="friends-row__actions friends-row__actions--shown">
        {kind === 'incoming' ? (
          <>
            <button type="button" title={t('app.acceptShort')} aria-label={t('app.acceptShort')} disabled={busy.has(r.id)} onClick={() => void accept(r)}>
              ✓
            </button>
            <button type="button" title={t('app.reject')} aria-label={t('app.reject')} disabled={busy.has(r.id)} onClick={() => void decline(r)}>
              ✕
            </button>
          </>
        ) : (
          <button type="button" title={t('common.cancel')} aria-label={t('common.cancel')} disabled={busy.has(r.id)} onClick={() => void cancel(r)}>
            ✕
          </button>
        )}
      </div>
    </li>
  );

  return (
    <div className="friends-view" data-tab={tab}>
      {tab === 'online' && friendList(friends.filter((f) => isShownOnline(presenceOfFriend(f, statuses))), t('app.online'))}
      {tab === 'all' && friendList(friends, t('app.allFriendsTab'))}
      {tab === 'pending' &&
        (incoming.length === 0 && outgoing.length === 0 ? (
          <div className="friends-view__empty">
            <p className="friends-view__empty-title">{t('app.noRequests')}</p>
            <p>{t('app.friendRequestsWillAppear')}</p>
          </div>
        ) : (
          <>
            {incoming.length > 0 && (
              <>
                <h3 className="friends-view__heading">{`${t('app.incomingTab')} — ${incoming.length}`}</h3>
                <ul className="friends-view__list">{incoming.map((r) => requestRow(r, 'incoming'))}</ul>
              </>
            )}
            {outgoing.length > 0 && (
              <>
                <h3 className="friends-view__heading">{`${t('app.outgoingTab')} — ${outgoing.length}`}</h3>
                <ul className="friends-view__list">{outgoing.map((r) => requestRow(r, 'outgoing'))}</ul>
              </>
            )}
          </>
        ))}
      {tab === 'add' && <AddFriend onSent={() => void load()} />}
      {menu && (
        <ul className="friends-menu" role="menu" style={{ left: menu.x, top: menu.y }} onPointerDown={(e) => e.stopPropagation()}>
          {[
            ['guilds.writeMessage', () => message(menu.friend), false],
            ['app.call', () => call(menu.friend), false],
            ['app.removeFriend', () => socialApi.removeFriend(menu.friend.user_id).then(load, (e) => console.error('Failed to remove friend:', e)), true],
            ['app.block', () => socialApi.blockUser(menu.friend.user_id).then(load, (e) => console.error('Failed to block user:', e)), true],
          ].map(([key, run, danger]) => (
            <li key={key as string} role="none">
              <button
                type="button"
                role="menuitem"
                className={danger ? 'friends-menu__item is-danger' : 'friends-menu__item'}
                onClick={() => {
                  setMenu(null);
                  void (run as () => unknown)();
                }}
              >
                {t(key as 'app.call')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function AddFriend({ onSent }: { onSent: () => void }) {
  const t = useDictionaryText();
  const [text, setText] = useState('');
  const [results, setResults] = useState<FoundUser[]>([]);
  const [searching, setSearching] = useState(false);
  const [searched, setSearched] = useState('');
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const trimmed = text.trim();

  const search = useCallback(async (q: string) => {
    setSearching(true);
    try {
      const answer = await socialApi.searchUsersForFriends(q);
      setResults(answer?.users ?? []);
      setSearched(q);
    } catch (e) {
      setError(failure(e, t('app.searchError')));
    } finally {
      setSearching(false);
    }
  }, []);

  useEffect(() => {
    if (trimmed.length < 2) {
      setResults([]);
      setSearched('');
      return undefined;
    }
    const timer = setTimeout(() => void search(trimmed), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [trimmed, search]);
  useEffect(() => () => void (successTimer.current && clearTimeout(successTimer.current)), []);

  const succeeded = () => {
    setSuccess(t('app.requestSent'));
    if (successTimer.current) clearTimeout(successTimer.current);
    successTimer.current = setTimeout(() => setSuccess(''), SUCCESS_SHOWN_MS);
    onSent();
  };

  const send = async () => {
    if (!trimmed) return;
    setError('');
    setSuccess('');
    try {
      if (trimmed.includes('#')) await socialApi.addFriendByAddress(trimmed);
      else await socialApi.sendFriendRequest({ username: trimmed });
      setText('');
      succeeded();
    } catch (e) {
      setError(failure(e, t('app.sendRequestError')));
    }
  };

  const add = async (user: FoundUser) => {
    setError('');
    setSuccess('');
    try {
      await socialApi.sendFriendRequest({ user_id: user.id });
      succeeded();
      void search(trimmed);
    } catch (e) {
      setError(failure(e, t('app.sendRequestError')));
    }
  };

  return (
    <section className="add-friend">
      <h3 className="add-friend__title">{t('app.addToFriends')}</h3>
      <p className="add-friend__hint">{t('app.addFriendHint')}</p>
      <form
        className="add-friend__form"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <input className="add-friend__input" value={text} placeholder={t('app.addFriendPlaceholder')} onChange={(e) => setText(e.target.value)} />
        <button type="submit" className="kit-button" disabled={!trimmed}>
          {t('app.sendRequest')}
        </button>
      </form>
      {error && (
        <p className="add-friend__error" role="alert">
          {error}
        </p>
      )}
      {success && (
        <p className="add-friend__success" role="status">
          {success}
        </p>
      )}
      {searching ? (
        <div className="add-friend__searching" role="status" aria-label={t('common.loading')} />
      ) : results.length > 0 ? (
        <>
          <h4 className="friends-view__heading">{t('app.searchResultsTitle')}</h4>
          <ul className="friends-view__list">
            {results.map((u) => (
              <li key={u.id} className="friends-row" data-user-id={u.id}>
                <StatusAvatar name={nameOf(u, t('app.userFallback'))} avatarUrl={u.avatar_url} showStatus={false} size={32} />
                <div className="friends-row__who">
                  <span className="friends-row__name">{nameOf(u, t('app.userFallback'))}</span>
                  <span className="friends-row__username">@{u.username}</span>
                </div>
                {u.friendship_status === 'accepted' ? (
                  <span className="add-friend__mark is-friends">{t('app.alreadyFriends')}</span>
                ) : u.friendship_status === 'pending' ? (
                  <span className="add-friend__mark is-pending">{t(u.is_requester ? 'app.requestSentShort' : 'app.awaitingResponse')}</span>
                ) : (
                  <button type="button" className="kit-button" onClick={() => void add(u)}>
                    {t('app.addButton')}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      ) : (
        trimmed.length >= 2 && searched === trimmed && <p className="add-friend__none">{t('app.noUsersFound')}</p>
      )}
    </section>
  );
}
