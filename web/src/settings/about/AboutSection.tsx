// The about section (version and platform, start-up, updates, problem reports) and the
// experimental section (developer mode).
import { useState } from 'react';
import { getSelectedHost, hostEndpoint } from '../../shell/api/hosts';
import { isDesktopShell } from '../../shell/bridge/platform';
import type { AppSettings } from '../../shell/core/settings';
import { formatTranslation, type Dictionary } from '../../shell/i18n';
import { ReportForm } from '../../communities/reports/ReportForm';
import { SettingsCard, SettingsSectionGrid, SettingsToggle, memoIgnoringCallbacks } from '../frame/controls';
import { ProblemReportForm } from './ProblemReportForm';

declare const __TUVIMO_HOST_LABEL__: string | undefined;
const BUILD_HOST_LABEL = typeof __TUVIMO_HOST_LABEL__ === 'string' ? __TUVIMO_HOST_LABEL__.trim() : '';

export interface AboutSectionProps {
  t: Dictionary;
  aboutVersion: string;
  appPlatform: string;
  launchAtStartup: boolean;
  updateAvailable: { version?: string } | null;
  isInstallingUpdate: boolean;
  installUpdateError: string | null;
  highlightTargetId: string | null;
  onLaunchAtStartupChange: (on: boolean) => void;
  onCheckUpdates: () => void;
  onInstallUpdate: () => void;
}

const ABOUT_CONTEXT = { from: 'settings:about' };

function ProblemReportPanel({ t }: { t: Dictionary }) {
  const [open, setOpen] = useState<'problem' | 'host' | null>(null);
  const host = getSelectedHost();
  const toggle = (which: 'problem' | 'host') => setOpen((v) => (v === which ? null : which));
  return (
    <div className="problem-report-panel">
      <div className="settings-input-row">
        <button type="button" className={`settings-button-secondary${open === 'problem' ? ' is-active' : ''}`} aria-expanded={open === 'problem'} onClick={() => toggle('problem')}>
          {t.bugReport.open}
        </button>
        <button type="button" className={`settings-button-secondary${open === 'host' ? ' is-active' : ''}`} aria-expanded={open === 'host'} onClick={() => toggle('host')}>
          {t.reports.reportHost}
        </button>
      </div>
      {open === 'problem' && <ProblemReportForm context={ABOUT_CONTEXT} onCollapse={() => setOpen(null)} />}
      {open === 'host' && (
        <ReportForm
          embedded
          target={{
            type: 'host',
            id: null,
            label: host?.display_name || host?.hostname || null,
            reference: host?.api_base_url ?? null,
            evidence: { host_endpoint: host ? hostEndpoint(host) : null },
          }}
          onCollapse={() => setOpen(null)}
        />
      )}
    </div>
  );
}

function AboutSectionView(props: AboutSectionProps) {
  const { t, highlightTargetId, updateAvailable } = props;
  const s = t.settings;
  const lit = (id: string) => highlightTargetId === id;
  const desktop = isDesktopShell();
  return (
    <SettingsSectionGrid>
      <SettingsCard id="about-info" title={s.aboutInfoTitle} description={s.aboutInfoDescription} highlighted={lit('about-info')}>
        <div className="about-tiles">
          <div className="about-tile">
            <span className="about-tile__caption">{s.aboutVersion}</span>
            <span className="about-tile__value" data-about="version">
              {props.aboutVersion || '—'}
            </span>
          </div>
          <div className="about-tile">
            <span className="about-tile__caption">{s.aboutPlatform}</span>
            <span className="about-tile__value" data-about="platform">
              {props.appPlatform}
            </span>
          </div>
          {BUILD_HOST_LABEL && (
            <div className="about-tile about-tile--wide">
              <span className="about-tile__caption">{s.aboutHostName}</span>
              <span className="about-tile__value">{BUILD_HOST_LABEL}</span>
              <span className="settings-hint">{s.aboutHostNameHint}</span>
            </div>
          )}
        </div>
      </SettingsCard>
      <SettingsCard id="about-behavior" title={s.aboutBehaviorTitle} description={s.aboutBehaviorDescription} highlighted={lit('about-behavior')}>
        <SettingsToggle
          label={s.launchAtStartup}
          description={desktop ? s.aboutLaunchAtStartupDescription : s.aboutLaunchAtStartupOnlyDesktop}
          checked={props.launchAtStartup}
          disabled={!desktop}
          onChange={props.onLaunchAtStartupChange}
          highlighted={lit('about-behavior')}
        />
      </SettingsCard>
      <SettingsCard id="about-updates" title={s.aboutUpdatesTitle} description={s.aboutUpdatesDescription} highlighted={lit('about-updates')}>
        <div className="settings-input-row">
          <button type="button" className="settings-button-secondary" onClick={props.onCheckUpdates}>
            {t.settingsCopy.common.checkUpdates}
          </button>
          {updateAvailable && (
            <button type="button" className="settings-button-primary" disabled={props.isInstallingUpdate} onClick={props.onInstallUpdate}>
              {props.isInstallingUpdate ? t.settingsCopy.common.installing : t.settingsCopy.common.downloadAndInstall}
            </button>
          )}
        </div>
        {updateAvailable ? (
          <div className="settings-info-box">
            {updateAvailable.version ? formatTranslation(s.aboutUpdateAvailableVersion, { version: updateAvailable.version }) : s.aboutUpdateAvailable}
          </div>
        ) : (
          <p className="settings-hint">{s.aboutUpdateCheckHint}</p>
        )}
        {props.installUpdateError && <div className="settings-error-box">{props.installUpdateError}</div>}
      </SettingsCard>
      <SettingsCard id="about-bug-report" title={t.bugReport.cardTitle} description={t.bugReport.cardDescription} highlighted={lit('about-bug-report')}>
        <ProblemReportPanel t={t} />
      </SettingsCard>
    </SettingsSectionGrid>
  );
}

export const AboutSection = memoIgnoringCallbacks(AboutSectionView);

export interface ExperimentalSectionProps {
  t: Dictionary;
  highlightTargetId: string | null;
  settings: AppSettings;
  onSettingsChange: (next: AppSettings) => void;
}

function ExperimentalSectionView({ t, highlightTargetId, settings, onSettingsChange }: ExperimentalSectionProps) {
  const s = t.settings;
  const on = settings.developerMode === true;
  return (
    <SettingsSectionGrid stackedOnMobile>
      <SettingsCard id="experimental-flags" title={s.experimentalTitle} description={s.experimentalDescription} highlighted={highlightTargetId === 'experimental-flags'}>
        <SettingsToggle label={s.developerModeLabel} description={s.developerModeDescription} checked={on} onChange={(next) => onSettingsChange({ ...settings, developerMode: next })} />
        {on && (
          <ul className="experimental-features">
            {[s.developerModeFeatureIds, s.developerModeFeatureBots, s.developerModeFeatureHosts].map((line) => (
              <li key={line}>• {line}</li>
            ))}
          </ul>
        )}
      </SettingsCard>
    </SettingsSectionGrid>
  );
}

export const ExperimentalSection = memoIgnoringCallbacks(ExperimentalSectionView);
