// The signed-in user's panel: avatar with the own status, the name, and the status menu; the
// own banner behind it, darkened, with the texts on small dark chips (blurred glass where window
// transparency is allowed).
import { useEffect, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { loadOwnProfile, provisionalDisplayName } from '../../shell/api/sessionStart';
import { getCachedProfile } from '../../shell/api/snapshotCache';
import { cssUrl } from '../profiles/profileView';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { useDisableTransparency } from '../../shell/kit/glass';
import { STATUSES, type Status } from './ownStatus';
import { useOwnStatus } from './hooks';
import { changeOwnStatus, startPresence } from './presenceRoot';
import { startFriends, useIncomingCount } from '../friends/friendsStore';
import { FriendsPage, openFriendsView } from '../friends/FriendsPage';
import { openUserProfile } from '../people/peopleStore';
import { ownUserId } from './presenceRoot';

export function StatusMenu({ current, onChoose }: { current: Status | null; onChoose: (status: Status) => void }) {
  const t = useDictionaryText();
  return (
    <ul className="status-menu" role="menu">
      {STATUSES.map((s) => (
        <li key={s} role="none">
          <button type="button" role="menuitemradio" aria-checked={current === s} className={`status-menu__item status-menu__item--${s}`} onClick={() => onChoose(s)}>
            <span className={`status-dot status-dot--${s}`} aria-hidden="true" />
            {t(`status.${s}`)}
          </button>
        </li>
      ))}
    </ul>
  );
}

function ownBanner(): string | null {
  const banner = (getCachedProfile() as { profile?: { banner_url?: unknown } } | null)?.profile?.banner_url;
  return typeof banner === 'string' && banner ? banner : null;
}

/** The own banner, read again whenever the own profile is stored. */
function useOwnBanner(): string | null {
  const [banner, setBanner] = useState(ownBanner);
  useEffect(() => {
    const read = () => setBanner(ownBanner());
    read();
    window.addEventListener('tuvimo_profile_cached', read);
    window.addEventListener('tuvimo_host_snapshot_changed', read);
    return () => {
      window.removeEventListener('tuvimo_profile_cached', read);
      window.removeEventListener('tuvimo_host_snapshot_changed', read);
    };
  }, []);
  return banner;
}

export function UserPanel() {
  const t = useDictionaryText();
  const own = useOwnStatus();
  const [shown, setShown] = useState<Status | null>(null);
  const [menu, setMenu] = useState(false);
  const [error, setError] = useState('');
  const [who, setWho] = useState<{ name: string; avatar: string | null }>({ name: provisionalDisplayName(), avatar: null });
  const status = shown ?? own;
  const banner = useOwnBanner();
  const opaque = useDisableTransparency();

  const pending = useIncomingCount();
  useEffect(() => startPresence(), []);
  useEffect(() => startFriends(), []);
  useEffect(() => loadOwnProfile((info) => setWho({ name: info.displayName || provisionalDisplayName(), avatar: info.avatarUrl })), []);

  const openOwn = () => {
    const id = ownUserId();
    if (id !== null) openUserProfile({ userId: id, initialData: { display_name: who.name, avatar_url: who.avatar } });
  };

  const choose = (next: Status) => {
    setMenu(false);
    if (next === status) return;
    setShown(next);
    setError('');
    changeOwnStatus(next).then(
      () => setShown(null),
      (e: unknown) => {
        setShown(null);
        setError(e instanceof Error && e.message ? e.message : t('errors.failedToSave'));
      },
    );
  };

  return (
    <>
    <FriendsPage />
    <section
      className={`user-panel${banner ? ' has-banner' : ''}${banner && !opaque ? ' has-glass-chips' : ''}`}
      aria-label={who.name}
      data-status={status ?? ''}
      style={banner ? { backgroundImage: `linear-gradient(rgba(0,0,0,0.35), rgba(0,0,0,0.35)), ${cssUrl(banner)}` } : undefined}
    >
      <StatusAvatar name={who.name} avatarUrl={who.avatar} status={status ?? 'invisible'} size={32} onClick={openOwn} />
      <div className="user-panel__who">
        <div className="user-panel__name" role="button" tabIndex={0} onClick={openOwn} onKeyDown={(e) => e.key === 'Enter' && openOwn()}>
          {who.name}
        </div>
        <button type="button" className="user-panel__status" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((v) => !v)}>
          {status ? t(`status.${status}`) : ''}
        </button>
      </div>
      <button type="button" className="user-panel__friends" title={t('app.friends')} aria-label={t('app.friends')} onClick={openFriendsView}>
        👥{pending > 0 && <span className="user-panel__badge">{pending}</span>}
      </button>
      <button
        type="button"
        className="user-panel__settings"
        title={t('settings.title')}
        aria-label={t('settings.title')}
        onClick={() => window.dispatchEvent(new Event('tuvimoOpenSettings'))}
      >
        ⚙
      </button>
      {menu && <StatusMenu current={status} onChoose={choose} />}
      {error && (
        <p className="user-panel__error" role="alert">
          {error}
        </p>
      )}
    </section>
    </>
  );
}
