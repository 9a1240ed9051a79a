// The settings dialog: opened by the own-status panel, the call controls and the mobile
// navigation; the catalogue's sections in a sidebar (wide) or a two-level page (narrow); every
// settings change saved at once, the profile form written when the dialog closes.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { api } from '../../shell/api/api';
import { getPlatformName, getAppVersionLabel, isAndroidShell, isInsideShell } from '../../shell/bridge/platform';
import {
  getDefaultAudioSettings,
  getDefaultVideoSettings,
  loadAudioSettings,
  loadVideoSettings,
  saveAudioSettings,
  saveVideoSettings,
  type AudioSettings,
  type VideoSettings,
} from '../../shell/core/mediaSettings';
import { getDefaultSettings, loadSettings, saveSettings, type AppSettings } from '../../shell/core/settings';
import { maybeRequestAndroidStoreReview } from '../../shell/mobile/androidBridge';
import { applyTheme } from '../../shell/core/theme';
import { notifyLanguageChange, useTranslation, type Dictionary } from '../../shell/i18n';
import { useDialogKeys } from '../../shell/kit/Dialog';
import { Icon } from '../../shell/kit/Icon';
import { registerBackHandler } from '../../shell/mobile/backNavigation';
import { useMobileLayout } from '../../shell/welcome/viewport';
import { useUpdateInstaller } from '../../shell/signedIn/useUpdateInstaller';
import { getRegistered } from '../../shell/routing/registry';
import { AboutSection, ExperimentalSection } from '../about/AboutSection';
import { AccountSecuritySection } from '../account/AccountSecuritySection';
import { useAccountSecurity } from '../account/useAccountSecurity';
import { PrivacySection } from '../privacy/PrivacySection';
import { useBlockedUsers } from '../privacy/useBlockedUsers';
import { ProfileSection } from '../profile/ProfileSection';
import { useProfileForm } from '../profile/useProfileForm';
import { SettingsSearch } from '../search/SettingsSearch';
import type { SettingsSelection } from '../search/search';
import {
  settingsCards,
  settingsRegistryVersion,
  settingsSection,
  settingsTabs,
  subscribeSettingsRegistry,
  SETTINGS_CLOSED_EVENT,
  SETTINGS_OPENED_EVENT,
  type SettingsPartProps,
} from '../tabs';
import { RESETTABLE_SECTIONS, getSettingsCopy, type SettingsSectionGroup, type SettingsSectionItem } from './catalogue';
import { useScrollProgressVar } from './useScrollProgressVar';
import { dialogSections, SettingsNavigation, SettingsPage } from './SettingsNavigation';
import './settings.css';

export const SETTINGS_CLOSE_REQUESTED_EVENT = 'tuvimo_settings_close_requested';
const CLOSE_ANIMATION_MS = 150;
const HIGHLIGHT_DELAY_MS = 80;
const DIALOG_KEY_LAYER = 9999;
const MEDIA_TABS = ['activity', 'audio', 'video', 'streaming'] as const;

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  voiceClient?: unknown;
  mobileBottomInsetPx?: number;
  onLogout?: () => void;
  onProfileUpdated?: (username: string, displayName: string, avatarUrl: string | null) => void;
  onboardingDismissedAll?: boolean;
  onResetOnboarding?: () => void;
  openProfileDirectly?: boolean;
  /** The section to show first instead of `profile` (the host setup's address opens `hosts`). */
  initialSection?: string;
}

type PageDirection = 'none' | 'forward' | 'back';

function useRegistryVersion(): number {
  return useSyncExternalStore(subscribeSettingsRegistry, settingsRegistryVersion, settingsRegistryVersion);
}

function findItem(groups: SettingsSectionGroup[], id: string): SettingsSectionItem | undefined {
  for (const group of groups) for (const item of group.items) if (item.id === id) return item;
  return undefined;
}

/** Which media tab a registered media card belongs to ("media-audio-permission" → audio). */
function mediaTabOf(id: string): string {
  if ((MEDIA_TABS as readonly string[]).includes(id)) return id;
  const rest = id.startsWith('media-') ? id.slice(6) : id;
  return rest.split('-')[0] ?? rest;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { isOpen, onClose, mobileBottomInsetPx = 0, openProfileDirectly = false } = props;
  const { t: tAny, language } = useTranslation();
  const t = tAny as Dictionary;
  const isMobile = useMobileLayout();
  const android = isAndroidShell();
  useRegistryVersion();

  const [settings, setSettings] = useState<AppSettings>(() => loadSettings());
  const [audioSettings, setAudioSettings] = useState<AudioSettings>(() => loadAudioSettings());
  const [videoSettings, setVideoSettings] = useState<VideoSettings>(() => loadVideoSettings());
  const [activeSection, setActiveSection] = useState('profile');
  const [mediaTab, setMediaTab] = useState<string>('activity');
  const [mobileListShown, setMobileListShown] = useState(!openProfileDirectly);
  const [pageDirection, setPageDirection] = useState<PageDirection>('none');
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchResetKey, setSearchResetKey] = useState(0);
  const [highlightTargetId, setHighlightTargetId] = useState<string | null>(null);
  const blockedLoaded = useRef(false);
  const [aboutVersion, setAboutVersion] = useState('');
  const [checkingUpdates, setCheckingUpdates] = useState(false);
  const [closing, setClosing] = useState(false);
  const closingRef = useRef(false);
  const searchInput = useRef<HTMLInputElement>(null);
  const { setProgressRoot, handleScroll, reset: resetScroll } = useScrollProgressVar(80);
  const updater = useUpdateInstaller();

  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const propsRef = useRef(props);
  propsRef.current = props;

  // --- Profile form -------------------------------------------------------------------------

  const { form, setForm, loadProfileForm, saveProfileForm, editors, saveImage } = useProfileForm((...who) => propsRef.current.onProfileUpdated?.(...who));

  // --- Account cards ------------------------------------------------------------------------

  const closeNow = useCallback(() => onCloseRef.current(), []);
  const account = useAccountSecurity({
    t,
    email: form.email,
    setEmail: (email) => setForm((f) => ({ ...f, email })),
    saveProfileFirst: saveProfileForm,
    closeDialog: closeNow,
  });
  const accountActions = account.actions;

  // --- Blocked users ------------------------------------------------------------------------

  const { blockedUsers, loadingBlocked, blockedError, setBlockedError, loadBlocked, unblock } = useBlockedUsers();

  // --- Opening ------------------------------------------------------------------------------

  const wasOpen = useRef(false);
  useLayoutEffect(() => {
    if (isOpen && !wasOpen.current) {
      window.dispatchEvent(new Event(SETTINGS_OPENED_EVENT));
      setSettings(loadSettings());
      setAudioSettings(loadAudioSettings());
      setVideoSettings(loadVideoSettings());
      void loadProfileForm();
      const first = propsRef.current.initialSection ?? 'profile';
      setActiveSection(first);
      setMediaTab('activity');
      setMobileListShown(first === 'profile' ? !propsRef.current.openProfileDirectly : false);
      setPageDirection('none');
      setSearchOpen(false);
      setSearchResetKey((k) => k + 1);
      setHighlightTargetId(null);
      blockedLoaded.current = false;
      setBlockedError('');
    }
    if (!isOpen && wasOpen.current) {
      accountActions.clearPasswords();
      window.dispatchEvent(new Event(SETTINGS_CLOSED_EVENT));
    }
    wasOpen.current = isOpen;
  }, [isOpen, loadProfileForm, accountActions]);

  // Every change of the records is saved at once while open.
  const firstSave = useRef(true);
  useEffect(() => {
    if (firstSave.current) {
      firstSave.current = false;
      return;
    }
    if (isOpen) saveSettings(settings);
  }, [settings, isOpen]);
  useEffect(() => {
    if (isOpen) saveAudioSettings(audioSettings);
  }, [audioSettings, isOpen]);
  useEffect(() => {
    if (isOpen) saveVideoSettings(videoSettings);
  }, [videoSettings, isOpen]);

  useEffect(() => {
    const onSynced = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (detail && typeof detail === 'object') setSettings((s) => ({ ...s, ...(detail as Partial<AppSettings>) }));
    };
    window.addEventListener('tuvimo_appearance_synced', onSynced);
    return () => window.removeEventListener('tuvimo_appearance_synced', onSynced);
  }, []);

  // Section entries start their loads.
  useEffect(() => {
    if (!isOpen) return;
    if (activeSection === 'privacy' && !blockedLoaded.current) {
      blockedLoaded.current = true;
      void loadBlocked();
    }
    if (activeSection === 'account-security') void accountActions.loadSessions();
    if (activeSection === 'about') void getAppVersionLabel().then(setAboutVersion, () => setAboutVersion('—'));
    // The account actions are recreated every render; the section change alone starts a load.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeSection, isOpen, loadBlocked]);

  useEffect(() => resetScroll(), [activeSection, mobileListShown, resetScroll]);

  // A chosen card is scrolled into view once it has rendered.
  useEffect(() => {
    if (!highlightTargetId) return;
    const timer = window.setTimeout(() => {
      document.getElementById(highlightTargetId)?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    }, HIGHLIGHT_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [highlightTargetId, activeSection]);

  // --- Closing ------------------------------------------------------------------------------

  const saveAndClose = useCallback(async () => {
    if (closingRef.current) return;
    closingRef.current = true;
    if (!(await saveProfileForm())) {
      closingRef.current = false;
      return;
    }
    try {
      saveSettings(settingsRef.current);
      saveAudioSettings(audioRef.current);
      saveVideoSettings(videoRef.current);
      if (getPlatformName() === 'Desktop') {
        try {
          const autostart = await import('../../shell/native/autostart');
          await (settingsRef.current.launchAtStartup ? autostart.enable() : autostart.disable());
        } catch {
          // Starting with the system is a wish; the other values are saved already.
        }
      }
      notifyLanguageChange();
      applyTheme();
    } catch (e) {
      console.error('Failed to save settings before close:', e);
      closingRef.current = false;
      return;
    }
    setClosing(true);
    window.setTimeout(() => {
      closingRef.current = false;
      setClosing(false);
      onCloseRef.current();
      if (isAndroidShell()) maybeRequestAndroidStoreReview();
    }, isInsideShell() && !isMobile ? CLOSE_ANIMATION_MS : 0);
  }, [saveProfileForm, isMobile]);

  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const audioRef = useRef(audioSettings);
  audioRef.current = audioSettings;
  const videoRef = useRef(videoSettings);
  videoRef.current = videoSettings;

  const stateRef = useRef({ isMobile, android, searchOpen, mobileListShown, activeSection });
  stateRef.current = { isMobile, android, searchOpen, mobileListShown, activeSection };

  const requestClose = useCallback(() => {
    const s = stateRef.current;
    if (s.isMobile && s.android && s.searchOpen) {
      setSearchOpen(false);
      setSearchResetKey((k) => k + 1);
      (document.activeElement as HTMLElement | null)?.blur?.();
      return;
    }
    if (s.isMobile && !s.mobileListShown) {
      setPageDirection('back');
      setMobileListShown(true);
      setHighlightTargetId(null);
      setSearchResetKey((k) => k + 1);
      return;
    }
    const closeTo = settingsSection(s.activeSection)?.closeTo;
    if (closeTo) {
      setActiveSection(closeTo);
      setHighlightTargetId(null);
      return;
    }
    void saveAndClose();
  }, [saveAndClose]);

  useEffect(() => {
    if (!isOpen) return;
    const onRequest = () => requestClose();
    window.addEventListener(SETTINGS_CLOSE_REQUESTED_EVENT, onRequest);
    return () => window.removeEventListener(SETTINGS_CLOSE_REQUESTED_EVENT, onRequest);
  }, [isOpen, requestClose]);

  useDialogKeys(isOpen, DIALOG_KEY_LAYER, (event) => {
    if (event.key !== 'Escape') return;
    if (document.querySelector('[data-settings-dropdown-list]')) return;
    // The crop editor of an avatar or banner is open above the dialog: it is closed by its own buttons.
    if (document.querySelector('.crop-editor__layer')) return;
    event.preventDefault();
    window.dispatchEvent(new Event(SETTINGS_CLOSE_REQUESTED_EVENT));
  });

  const bottomPage = isMobile && mobileBottomInsetPx > 0;
  useEffect(() => {
    if (!isOpen) return;
    return registerBackHandler(() => requestClose(), bottomPage ? 60 : 10000);
  }, [isOpen, bottomPage, requestClose]);

  // A finished host opens in the client; the dialog steps aside.
  useEffect(() => {
    if (!isOpen) return;
    const onSwitched = () => void saveAndClose();
    window.addEventListener('tuvimo_host_session_ready', onSwitched);
    return () => window.removeEventListener('tuvimo_host_session_ready', onSwitched);
  }, [isOpen, saveAndClose]);

  // --- Navigation ---------------------------------------------------------------------------

  const chooseSection = useCallback((id: string) => {
    setActiveSection(id);
    setHighlightTargetId(null);
    if (stateRef.current.isMobile) {
      setPageDirection('forward');
      setMobileListShown(false);
    }
  }, []);

  const chooseResult = useCallback((selection: SettingsSelection) => {
    setActiveSection(selection.sectionId);
    setPageDirection('forward');
    setMobileListShown(false);
    if (selection.mediaTab) setMediaTab(selection.mediaTab);
    setHighlightTargetId(selection.targetId ?? null);
    setSearchOpen(false);
    if (stateRef.current.android) (document.activeElement as HTMLElement | null)?.blur?.();
    setSearchResetKey((k) => k + 1);
  }, []);

  const resetSection = useCallback(() => {
    const section = stateRef.current.activeSection;
    if (section === 'profile' || section === 'privacy' || section === 'account-security') {
      void loadProfileForm();
      accountActions.resetForms();
      if (section === 'privacy') void loadBlocked();
      if (section === 'account-security') void accountActions.loadSessions();
    } else if (section === 'media') {
      const d = getDefaultSettings();
      setSettings((s) => ({ ...s, activity: d.activity, videoInlineFullAutoplay: d.videoInlineFullAutoplay, gifAutoplay: d.gifAutoplay }));
      setAudioSettings(getDefaultAudioSettings());
      setVideoSettings(getDefaultVideoSettings());
    } else if (section === 'appearance') {
      const d = getDefaultSettings();
      const next = {
        ...settingsRef.current,
        theme: d.theme,
        themeTint: d.themeTint,
        themeHighContrast: d.themeHighContrast,
        themeAccent: d.themeAccent,
        chatBackgroundEnabled: d.chatBackgroundEnabled,
        disableWindowTransparency: d.disableWindowTransparency,
        notifications: d.notifications,
      };
      setSettings(next);
      saveSettings(next);
      applyTheme();
    } else if (section === 'language-localization') {
      const next = { ...settingsRef.current, language: getDefaultSettings().language };
      setSettings(next);
      saveSettings(next);
      notifyLanguageChange();
      api.updateProfile({ locale: next.language }).catch(() => {});
    }
    setHighlightTargetId(null);
  }, [loadProfileForm, loadBlocked, accountActions]);

  // --- Rendering ----------------------------------------------------------------------------

  const groups = useMemo(() => dialogSections(language, settings), [language, settings]);
  const item = findItem(groups, activeSection);
  const pageTitle = item?.label ?? t.settings.title;
  const copy = getSettingsCopy(language);

  const partProps: SettingsPartProps = {
    pending: settings,
    onChange: setSettings,
    t,
    highlightTargetId,
    requestClose,
    openSection: chooseSection,
    reloadRecords: () => {
      setSettings(loadSettings());
      setAudioSettings(loadAudioSettings());
      setVideoSettings(loadVideoSettings());
    },
    audioSettings,
    onAudioSettingsChange: setAudioSettings,
    videoSettings,
    onVideoSettingsChange: setVideoSettings,
  };

  const renderRegistered = (id: string) => {
    const registered = settingsSection(id);
    if (!registered || (registered.visible && !registered.visible(settings))) return null;
    const Component = registered.component;
    return <Component {...partProps} />;
  };

  const renderCards = (section: string) =>
    settingsCards(section).map((card) => {
      const Card = card.component;
      return <Card key={card.id} {...partProps} />;
    });

  const renderMedia = () => {
    const registered = settingsTabs().filter((tab) => tab.section === 'media');
    const available = MEDIA_TABS.filter((tab) => registered.some((r) => mediaTabOf(r.id) === tab));
    const shown = registered.filter((r) => mediaTabOf(r.id) === mediaTab);
    const tabLabel: Record<string, string> = {
      activity: t.settings.mediaTabActivity,
      audio: t.settings.mediaTabAudio,
      video: t.settings.mediaTabVideo ?? 'Video',
      streaming: t.settings.mediaTabStreaming ?? 'Streaming',
    };
    return (
      <div className="settings-section-grid pb-6">
        {available.length > 0 && (
          <div className="settings-media-tabs" role="tablist">
            {available.map((tab) => (
              <button key={tab} type="button" role="tab" aria-selected={tab === mediaTab} className={`settings-media-tab${tab === mediaTab ? ' is-active' : ''}`} onClick={() => setMediaTab(tab)}>
                {tabLabel[tab] ?? tab}
              </button>
            ))}
          </div>
        )}
        {shown.map((tab) => {
          const Tab = tab.component;
          return <Tab key={tab.id} {...partProps} />;
        })}
        {renderCards('media')}
      </div>
    );
  };

  const renderSection = (): ReactNode => {
    switch (activeSection) {
      case 'profile':
        return (
          <ProfileSection
            t={t}
            username={form.username}
            profileHost={form.profileHost}
            displayName={form.displayName}
            avatarUrl={form.avatarUrl}
            bannerUrl={form.bannerUrl}
            aboutMe={form.aboutMe}
            profileError={form.profileError}
            savingProfile={form.savingProfile}
            highlightTargetId={highlightTargetId}
            onUsernameChange={editors.username}
            onDisplayNameChange={editors.displayName}
            onAboutMeChange={editors.aboutMe}
            onAvatarUpload={(url) => saveImage('avatarUrl', url, 'Failed to update avatar URL:')}
            onAvatarRemove={() => saveImage('avatarUrl', '', 'Failed to remove avatar URL:')}
            onBannerUpload={(url) => saveImage('bannerUrl', url, 'Failed to update banner URL:')}
            onBannerRemove={() => saveImage('bannerUrl', '', 'Failed to remove banner URL:')}
            onUploadError={(message) => setForm((f) => ({ ...f, profileError: message }))}
          />
        );
      case 'privacy':
        return (
          <PrivacySection
            t={t}
            privacyDm={form.privacyDm}
            privacyProfile={form.privacyProfile}
            privacyCall={form.privacyCall}
            privacySearch={form.privacySearch}
            lastSeenPrivacy={form.lastSeenPrivacy}
            blockedUsers={blockedUsers}
            loadingBlocked={loadingBlocked}
            blockedError={blockedError}
            highlightTargetId={highlightTargetId}
            onPrivacyDmChange={editors.privacyDm}
            onPrivacyProfileChange={editors.privacyProfile}
            onPrivacyCallChange={editors.privacyCall}
            onPrivacySearchChange={editors.privacySearch}
            onLastSeenPrivacyChange={editors.lastSeenPrivacy}
            onUnblockUser={(id) => void unblock(id)}
            onRetryBlocked={() => void loadBlocked()}
          />
        );
      case 'account-security':
        return (
          <>
            <AccountSecuritySection
              t={t}
              state={account.state}
              actions={accountActions}
              email={form.email}
              timeFormat={settings.timeFormat}
              highlightTargetId={highlightTargetId}
              onboardingDismissedAll={props.onboardingDismissedAll === true}
              onResetOnboarding={props.onResetOnboarding}
              // The dialog stays while the sign-out is asked: declined, the user is back where they were.
              onLogout={() => propsRef.current.onLogout?.()}
            />
            {renderCards('account-security')}
          </>
        );
      case 'media':
        return renderMedia();
      case 'about':
        return (
          <>
            <AboutSection
              t={t}
              aboutVersion={aboutVersion}
              appPlatform={getPlatformName()}
              launchAtStartup={settings.launchAtStartup}
              updateAvailable={(updater.update as { version?: string } | null) ?? null}
              isInstallingUpdate={updater.installing || checkingUpdates}
              installUpdateError={updater.installError}
              highlightTargetId={highlightTargetId}
              onLaunchAtStartupChange={(on) => setSettings((s) => ({ ...s, launchAtStartup: on }))}
              onCheckUpdates={() => {
                setCheckingUpdates(true);
                const load = getRegistered('updater');
                (load ? load().then((m) => m.checkForUpdates()) : Promise.resolve(null)).catch(() => null).finally(() => setCheckingUpdates(false));
              }}
              onInstallUpdate={updater.installInBackground}
            />
            {renderCards('about')}
          </>
        );
      case 'experimental':
        return <ExperimentalSection t={t} highlightTargetId={highlightTargetId} settings={settings} onSettingsChange={setSettings} />;
      default:
        return (
          <>
            {renderRegistered(activeSection)}
            {renderCards(activeSection)}
          </>
        );
    }
  };

  if (!isOpen && !closing) return null;

  const resetButton = RESETTABLE_SECTIONS.includes(activeSection) ? (
    <button type="button" className="settings-button-secondary settings-reset" onClick={resetSection}>
      {copy.common.sectionReset}
    </button>
  ) : null;

  const saveError =
    form.profileError && activeSection !== 'profile' ? (
      <div role="alert" className="settings-error-banner" data-settings-save-error="">
        {form.profileError}
      </div>
    ) : null;

  const content = (
    <>
      {saveError}
      {renderSection()}
    </>
  );

  const rootAttrs = {
    ref: setProgressRoot as (el: HTMLDivElement | null) => void,
    'data-tuvimo-settings-dialog': isOpen && !closing ? 'open' : undefined,
    'data-mobile-settings-page': bottomPage ? 'true' : undefined,
  };

  if (isMobile) {
    const insetStyle = { ['--settings-bottom-inset' as string]: `calc(env(safe-area-inset-bottom, 0px) + ${Math.max(0, mobileBottomInsetPx)}px + 16px)`, zIndex: bottomPage ? 60 : 10000 };
    const list = mobileListShown;
    const androidHeader = android ? (
      <div className={`android-settings-header ${settings.disableWindowTransparency ? 'is-opaque' : 'is-translucent'}`}>
        <div className="android-settings-heading">
          <button type="button" className="android-settings-header-button" aria-label={t.app.back} onClick={requestClose}>
            <Icon name="back" size={20} />
          </button>
          <span className="android-settings-title">{list ? t.settings.title : pageTitle}</span>
          <button
            type="button"
            className="android-settings-header-button"
            aria-label={t.app.search}
            aria-expanded={searchOpen}
            onClick={() => {
              if (searchOpen) {
                setSearchOpen(false);
                setSearchResetKey((k) => k + 1);
                (document.activeElement as HTMLElement | null)?.blur?.();
              } else {
                setSearchOpen(true);
                requestAnimationFrame(() => searchInput.current?.focus());
              }
            }}
          >
            <Icon name="search" size={20} />
          </button>
        </div>
        <div className={`android-settings-search-reveal${searchOpen ? ' is-open' : ''}`}>
          <div>{searchOpen && <SettingsSearch resetKey={searchResetKey} onSelect={chooseResult} inputRef={searchInput} />}</div>
        </div>
      </div>
    ) : (
      <div className="settings-mobile-header">
        <div className="settings-mobile-header__row">
          <button
            type="button"
            className="settings-mobile-back"
            aria-label={t.app.back}
            onClick={() => {
              if (stateRef.current.mobileListShown) void saveAndClose();
              else requestClose();
            }}
          >
            <Icon name="back" size={20} />
          </button>
          <h1 className="settings-mobile-title">{t.settings.title}</h1>
        </div>
        <SettingsSearch resetKey={searchResetKey} onSelect={chooseResult} />
      </div>
    );
    return createPortal(
      <div {...rootAttrs} className="settings-dialog settings-dialog--mobile" style={insetStyle}>
        {androidHeader}
        {list ? (
          <div className={`settings-mobile-page hide-scrollbar${pageDirection === 'back' ? ' settings-mobile-page--back' : ''}${android ? ` android-settings-page${searchOpen ? ' is-search-open' : ''}` : ''}`} onScroll={handleScroll}>
            <SettingsNavigation groups={groups} activeSection={activeSection} onSectionChange={chooseSection} isMobile />
          </div>
        ) : (
          <div key={activeSection} className={`settings-mobile-page${pageDirection === 'forward' ? ' settings-mobile-page--forward' : ''}${android ? ` android-settings-page${searchOpen ? ' is-search-open' : ''}` : ''}`}>
            <SettingsPage title={pageTitle} subtitle={item?.description} isMobile headerActions={resetButton} skipScrollToTop={!!highlightTargetId} onContentScroll={handleScroll} hideHeader={android}>
              {content}
            </SettingsPage>
          </div>
        )}
        <div className="mobile-settings-bottom-fade" aria-hidden="true" />
      </div>,
      document.body,
    );
  }

  const animated = isInsideShell();
  return createPortal(
    <div
      {...rootAttrs}
      className={`settings-dialog settings-layer${animated ? ' is-animated' : ''}${closing ? ' is-closing' : ''}`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) void saveAndClose();
      }}
    >
      <div className="settings-panel" role="dialog" aria-modal="true" aria-label={t.settings.title}>
        <div className="settings-header">
          <div className="settings-header__title">
            <h1>{t.settings.title}</h1>
            <span className="settings-header__pill">{pageTitle}</span>
          </div>
          <div className="settings-header__search">
            <SettingsSearch resetKey={searchResetKey} onSelect={chooseResult} />
          </div>
          <div className="settings-header__close">
            <button type="button" className="settings-close" aria-label={t.common.close} title={t.common.close} onClick={() => void saveAndClose()}>
              <Icon name="close" size={18} />
            </button>
          </div>
        </div>
        <SettingsPage
          title={pageTitle}
          subtitle={item?.description}
          isMobile={false}
          sidebar={<SettingsNavigation groups={groups} activeSection={activeSection} onSectionChange={chooseSection} isMobile={false} />}
          headerActions={resetButton}
          skipScrollToTop={!!highlightTargetId}
          onContentScroll={handleScroll}
        >
          {content}
        </SettingsPage>
      </div>
    </div>,
    document.body,
  );
}

export default SettingsDialog;
