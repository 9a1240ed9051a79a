// The profile section: banner, avatar and the identity line, the name and username fields with
// the shareable link, and the about-me text. Text edits wait for the dialog to close; images are
// saved at once by the dialog's callbacks.
import { useEffect, useRef, useState } from 'react';
import { buildSlugInviteUrl } from '../../shell/api/api';
import type { Dictionary } from '../../shell/i18n';
import { SettingsSectionGrid, memoIgnoringCallbacks } from '../frame/controls';
import { ImageUploader } from './ImageUploader';
import { cleanUsername, profileAddress } from './profileForm';
import './profile.css';

export interface ProfileSectionProps {
  t: Dictionary;
  username: string;
  profileHost: string;
  displayName: string;
  avatarUrl: string;
  bannerUrl: string;
  aboutMe: string;
  profileError: string;
  savingProfile: boolean;
  highlightTargetId: string | null;
  onUsernameChange: (value: string) => void;
  onDisplayNameChange: (value: string) => void;
  onAboutMeChange: (value: string) => void;
  onAvatarUpload: (url: string) => void;
  onAvatarRemove: () => void;
  onBannerUpload: (url: string) => void;
  onBannerRemove: () => void;
  onUploadError: (message: string) => void;
}

function shareLink(username: string, host: string): string | null {
  if (!username) return null;
  try {
    return host ? buildSlugInviteUrl(username, host) : buildSlugInviteUrl(username);
  } catch {
    return null;
  }
}

function ProfileSectionView(props: ProfileSectionProps) {
  const { t, username, profileHost, displayName, avatarUrl, bannerUrl, aboutMe, profileError, savingProfile, highlightTargetId } = props;
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(copiedTimer.current), []);
  const link = shareLink(username, profileHost);
  const mark = (id: string) => (highlightTargetId === id ? ' is-highlighted' : '');
  const name = displayName || username || t.settings.profileUserFallback;

  const copy = async () => {
    if (!link) return;
    try {
      await navigator.clipboard.writeText(link);
      setCopied(true);
      window.clearTimeout(copiedTimer.current);
      copiedTimer.current = window.setTimeout(() => setCopied(false), 3000);
    } catch {
      setCopied(false);
    }
  };

  return (
    <SettingsSectionGrid>
      {profileError && (
        <div role="alert" className="settings-error-banner">
          {profileError}
        </div>
      )}
      <div className="profile-settings">
        <section id="profile-appearance" className={`profile-settings-hero${mark('profile-appearance')}`} aria-label={t.settings.profileAppearanceTitle}>
          <div className="profile-settings-banner">
            <ImageUploader
              category="banner"
              value={bannerUrl}
              label={t.settings.profileAppearanceTitle}
              removeLabel={t.common.delete}
              disabled={savingProfile}
              onUploaded={props.onBannerUpload}
              onRemove={props.onBannerRemove}
              onError={props.onUploadError}
            />
          </div>
          <div className="profile-settings-avatar">
            <ImageUploader
              category="avatar"
              value={avatarUrl}
              label={t.profile.displayName}
              removeLabel={t.common.delete}
              disabled={savingProfile}
              onUploaded={props.onAvatarUpload}
              onRemove={props.onAvatarRemove}
              onError={props.onUploadError}
            />
          </div>
          <div className="profile-settings-identity">
            <div className="profile-settings-name">{name}</div>
            <div className="profile-settings-address">{profileAddress(username, profileHost)}</div>
            <p className="profile-settings-upload-hint">{t.settings.profileUploadHint}</p>
          </div>
        </section>

        <section id="profile-main" className={`profile-settings-group${mark('profile-main')}`}>
          <h3>{t.settings.profileMainTitle}</h3>
          <label className="profile-settings-field">
            <span className="profile-settings-label">
              {t.profile.displayName}
              <span className="profile-settings-counter">{displayName.length}/100</span>
            </span>
            <input
              className="profile-settings-input"
              name="display_name"
              value={displayName}
              maxLength={100}
              placeholder={t.profile.displayName}
              disabled={savingProfile}
              onChange={(e) => props.onDisplayNameChange(e.target.value)}
            />
            <span className="profile-settings-hint">{t.profile.displayNameHint}</span>
          </label>
          <label className="profile-settings-field">
            <span className="profile-settings-label">
              {t.profile.username}
              <span className="profile-settings-counter">{username.length}/50</span>
            </span>
            <span className="profile-settings-username">
              <span aria-hidden="true">@</span>
              <input
                className="profile-settings-input"
                name="username"
                value={username}
                minLength={3}
                maxLength={50}
                placeholder={t.settings.profileUsernamePlaceholder}
                autoCapitalize="none"
                autoCorrect="off"
                spellCheck={false}
                disabled={savingProfile}
                onChange={(e) => props.onUsernameChange(cleanUsername(e.target.value))}
              />
              {profileHost && <span className="profile-settings-host">#{profileHost}</span>}
            </span>
            <span className="profile-settings-hint">{t.profile.usernameHint}</span>
          </label>
          <button type="button" className="profile-settings-link" disabled={!link} aria-label={link ? `${t.app.copy}: ${link}` : t.app.copy} onClick={() => void copy()}>
            <span className="profile-settings-link__caption">{t.settings.profileYourLink}</span>
            <strong className="profile-settings-link__value">{link ?? '—'}</strong>
            {copied ? (
              <span role="status" aria-live="polite" className="profile-settings-copied">
                {t.app.linkCopied}
              </span>
            ) : (
              <span aria-hidden="true">⧉</span>
            )}
          </button>
        </section>

        <section id="profile-bio" className={`profile-settings-group${mark('profile-bio')}`}>
          <div className="profile-settings-title-row">
            <h3>{t.settings.profileAboutTitle}</h3>
            <span className="profile-settings-counter">{aboutMe.length}/500</span>
          </div>
          <textarea
            className="profile-settings-input profile-settings-bio"
            name="about_me"
            value={aboutMe}
            maxLength={500}
            placeholder={t.profile.aboutMePlaceholder}
            disabled={savingProfile}
            onChange={(e) => props.onAboutMeChange(e.target.value)}
          />
          <span className="profile-settings-hint">{t.settings.profileAboutCardDescription}</span>
        </section>
      </div>
    </SettingsSectionGrid>
  );
}

export const ProfileSection = memoIgnoringCallbacks(ProfileSectionView);
