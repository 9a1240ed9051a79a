// The privacy section: who may write, call, see last-seen and find the user (edited in the
// profile form, written on close), and the blocked users with a quick unblock.
import { CachedAvatarImg } from '../../shell/kit/CachedAvatarImg';
import type { Dictionary } from '../../shell/i18n';
import { SettingsCard, SettingsDropdown, SettingsSectionGrid, memoIgnoringCallbacks } from '../frame/controls';

export interface BlockedUser {
  id?: number | string;
  user_id: number | string;
  username?: string | null;
  display_name?: string | null;
  avatar_url?: string | null;
}

export interface PrivacySectionProps {
  t: Dictionary;
  privacyDm: string;
  privacyProfile: string;
  privacyCall: string;
  privacySearch: string;
  lastSeenPrivacy: string;
  blockedUsers: BlockedUser[];
  loadingBlocked: boolean;
  /** Set when the last load of the list failed (shown with a retry instead of the list). */
  blockedError: string;
  highlightTargetId: string | null;
  onPrivacyDmChange: (value: string) => void;
  onPrivacyProfileChange: (value: string) => void;
  onPrivacyCallChange: (value: string) => void;
  onPrivacySearchChange: (value: string) => void;
  onLastSeenPrivacyChange: (value: string) => void;
  onUnblockUser: (userId: number | string) => void;
  onRetryBlocked: () => void;
}

export function blockedName(user: BlockedUser, fallback: string): string {
  return user.display_name || user.username || fallback;
}

export function blockedInitial(user: BlockedUser): string {
  return (user.display_name?.charAt(0) || user.username?.charAt(0) || 'U').toUpperCase();
}

function PrivacySectionView(props: PrivacySectionProps) {
  const { t, highlightTargetId } = props;
  const p = t.profile;
  const s = t.settings;
  const lit = (id: string) => highlightTargetId === id;
  const refuse = [
    { value: 'everyone', label: p.privacyEveryone },
    { value: 'friends', label: p.privacyFriends },
    { value: 'noone', label: p.privacyNoone },
  ];
  const seen = [
    { value: 'everyone', label: p.lastSeenPrivacyEveryone },
    { value: 'friends', label: p.lastSeenPrivacyFriends },
    { value: 'nobody', label: p.lastSeenPrivacyNobody },
  ];
  const search = [
    { value: 'everyone', label: p.privacyEveryone },
    { value: 'friends', label: p.privacyFriends },
    { value: 'nobody', label: p.lastSeenPrivacyNobody },
  ];
  return (
    <SettingsSectionGrid stackedOnMobile>
      <SettingsCard id="privacy-dm" title={s.privacyDmTitle} description={s.privacyDmDescription} highlighted={lit('privacy-dm')}>
        <SettingsDropdown label={p.dmPrivacy} description={s.privacyDmDropdownDescription} value={props.privacyDm} options={refuse} onChange={props.onPrivacyDmChange} highlighted={lit('privacy-dm')} />
      </SettingsCard>
      <SettingsCard id="privacy-calls" title={s.privacyCallsTitle} description={s.privacyCallsDescription} highlighted={lit('privacy-calls')}>
        <SettingsDropdown label={p.whoCanCall} description={p.whoCanCallHint} value={props.privacyCall} options={refuse} onChange={props.onPrivacyCallChange} highlighted={lit('privacy-calls')} />
      </SettingsCard>
      <SettingsCard id="privacy-activity" title={s.privacyActivityTitle} description={s.privacyActivityDescription} highlighted={lit('privacy-activity')}>
        <SettingsDropdown label={p.lastSeenPrivacy} description={p.lastSeenPrivacyHint} value={props.lastSeenPrivacy} options={seen} onChange={props.onLastSeenPrivacyChange} highlighted={lit('privacy-activity')} />
      </SettingsCard>
      <SettingsCard id="privacy-search" title={s.privacySearchTitle} description={s.privacySearchDescription} highlighted={lit('privacy-search')}>
        <SettingsDropdown
          label={s.privacySearchVisibilityLabel}
          description={s.privacySearchVisibilityDescription}
          value={props.privacySearch}
          options={search}
          onChange={props.onPrivacySearchChange}
          highlighted={lit('privacy-search')}
        />
        <SettingsDropdown
          label={p.profilePrivacy}
          description={s.privacyProfileVisibilityDescription}
          value={props.privacyProfile}
          options={[
            { value: 'public', label: p.profilePublic },
            { value: 'servers_only', label: p.profileServersOnly },
          ]}
          onChange={props.onPrivacyProfileChange}
          highlighted={lit('privacy-search')}
        />
      </SettingsCard>
      <SettingsCard id="privacy-blocked" title={s.privacyBlockedTitle} description={s.privacyBlockedDescription} highlighted={lit('privacy-blocked')}>
        {props.loadingBlocked ? (
          <div className="settings-spinner-box" aria-busy="true">
            <span className="settings-spinner" />
          </div>
        ) : props.blockedError ? (
          <div className="settings-empty-box" role="alert">
            <span>{props.blockedError}</span>
            <button type="button" className="settings-button-secondary" onClick={props.onRetryBlocked}>
              {t.errors.retry}
            </button>
          </div>
        ) : props.blockedUsers.length === 0 ? (
          <div className="settings-empty-box">{s.privacyBlockedListEmpty}</div>
        ) : (
          <ul className="settings-blocked-list">
            {props.blockedUsers.map((user) => (
              <li key={String(user.id ?? user.user_id)} className="settings-blocked-row">
                {user.avatar_url ? (
                  <CachedAvatarImg src={user.avatar_url} alt="" className="settings-blocked-avatar" />
                ) : (
                  <span className="settings-blocked-avatar settings-blocked-avatar--letter" aria-hidden="true">
                    {blockedInitial(user)}
                  </span>
                )}
                <span className="settings-blocked-who">
                  <span className="settings-blocked-name">{blockedName(user, t.app.userFallback)}</span>
                  {user.username && <span className="settings-blocked-username">@{user.username}</span>}
                </span>
                <button type="button" className="settings-button-secondary" onClick={() => props.onUnblockUser(user.user_id)}>
                  {s.privacyUnblock}
                </button>
              </li>
            ))}
          </ul>
        )}
      </SettingsCard>
    </SettingsSectionGrid>
  );
}

export const PrivacySection = memoIgnoringCallbacks(PrivacySectionView);
