// The account and security section: e-mail change, password change (or reset by e-mail), the
// sessions, the session card and the danger zone.
import type { AccountSession } from '../../shell/api/methods/sessions';
import type { Dictionary } from '../../shell/i18n';
import { SettingsCard, SettingsSectionGrid, memoIgnoringCallbacks } from '../frame/controls';
import { DeleteAccountPanel } from './DeleteAccountPanel';
import { codeDigits, formatSessionTime, maskEmail, sessionLabel, sessionLocation, type AccountActions, type AccountState } from './useAccountSecurity';

export interface AccountSecuritySectionProps {
  t: Dictionary;
  state: AccountState;
  actions: AccountActions;
  email: string;
  timeFormat: string;
  highlightTargetId: string | null;
  onboardingDismissedAll: boolean;
  onResetOnboarding?: () => void;
  onLogout: () => void;
}

function Boxes({ error, info }: { error: string | null; info?: string }) {
  return (
    <>
      {error && (
        <div role="alert" className="settings-error-box">
          {error}
        </div>
      )}
      {info && (
        <div role="status" className="settings-info-box">
          {info}
        </div>
      )}
    </>
  );
}

function PasswordInput({ label, value, onChange, autoComplete, disabled }: { label: string; value: string; onChange: (v: string) => void; autoComplete: string; disabled: boolean }) {
  return (
    <label className="settings-field">
      <span>{label}</span>
      <input type="password" placeholder="••••••••" autoComplete={autoComplete} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

function SessionEntry({ t, session, timeFormat, ended, onRevoke, disabled }: { t: Dictionary; session: AccountSession; timeFormat: string; ended: boolean; onRevoke?: () => void; disabled: boolean }) {
  const s = t.settings;
  return (
    <details className="settings-session" open={session.is_current && !ended}>
      <summary>
        <span className="settings-session__label">{sessionLabel(session)}</span>
        {session.is_current && !ended && <span className="settings-badge">{s.accountSessionThisDevice}</span>}
        {ended && <span className="settings-badge">{s.accountSessionEndedBadge}</span>}
        {session.client_platform && <span className="settings-session__platform">{session.client_platform}</span>}
        <span className="settings-session__seen">
          {s.accountSessionLastActivity}: {formatSessionTime(session.last_seen_at, timeFormat)}
        </span>
      </summary>
      <div className="settings-session__body">
        <div>
          {sessionLocation(session, s.accountSessionLocationUnknown)} · {s.accountSessionIp}: {session.ip_address || '—'}
        </div>
        <div>
          {s.accountSessionSignedIn}: {formatSessionTime(session.created_at, timeFormat)} · {s.accountSessionLastActivity}: {formatSessionTime(session.last_seen_at, timeFormat)}
        </div>
        {onRevoke && (
          <button type="button" className="settings-button-secondary" disabled={disabled} onClick={onRevoke}>
            {s.accountSessionRevoke}
          </button>
        )}
      </div>
    </details>
  );
}

function AccountSecuritySectionView({ t, state, actions, email, timeFormat, highlightTargetId, onboardingDismissedAll, onResetOnboarding, onLogout }: AccountSecuritySectionProps) {
  const s = t.settings;
  const lit = (id: string) => highlightTargetId === id;
  const sessions = state.accountSessions ?? [];
  const active = sessions.filter((x) => x.is_active);
  const ended = sessions.filter((x) => !x.is_active);
  const othersActive = active.some((x) => !x.is_current);
  const busyEmail = state.emailChangeLoading;
  const busyPassword = state.passwordChangeLoading;
  const busyForgot = state.forgotLoading;
  const passwordsFilled = !!state.currentPassword && !!state.newPassword && !!state.confirmPassword;

  return (
    <SettingsSectionGrid>
      <SettingsCard id="account-email" title={s.accountEmailTitle} description={s.accountEmailDescription} highlighted={lit('account-email')}>
        <div className="settings-line">
          {s.emailChangeCurrent}: <span className="settings-masked-email">{maskEmail(email)}</span>
        </div>
        <Boxes error={state.emailChangeError} info={state.emailChangeInfo} />
        <div className="settings-input-row">
          <input
            type="email"
            aria-label={s.emailChangeNewPlaceholder}
            placeholder={s.emailChangeNewPlaceholder}
            value={state.newEmail}
            disabled={busyEmail}
            onChange={(e) => actions.patch({ newEmail: e.target.value })}
          />
          <button type="button" className="settings-button-secondary" disabled={busyEmail || !state.newEmail} onClick={() => void actions.sendEmailCode()}>
            {s.emailChangeSendCode}
          </button>
        </div>
        <div className="settings-input-row">
          <input
            inputMode="numeric"
            aria-label={s.emailChangeCodePlaceholder}
            placeholder={s.emailChangeCodePlaceholder}
            value={state.emailChangeCode}
            disabled={busyEmail}
            onChange={(e) => actions.patch({ emailChangeCode: codeDigits(e.target.value) })}
          />
          <button
            type="button"
            className="settings-button-primary"
            disabled={busyEmail || !state.newEmail || state.emailChangeCode.length < 6}
            onClick={() => void actions.confirmEmail()}
          >
            {s.emailChangeConfirm}
          </button>
        </div>
      </SettingsCard>

      <SettingsCard id="account-password" title={s.accountPasswordTitle} description={s.accountPasswordDescription} highlighted={lit('account-password')}>
        {!state.forgotPasswordMode ? (
          <>
            <Boxes error={state.passwordChangeError} info={state.passwordChangeInfo} />
            <PasswordInput label={s.passwordChangeCurrentLabel} value={state.currentPassword} autoComplete="current-password" disabled={busyPassword} onChange={(v) => actions.patch({ currentPassword: v })} />
            <PasswordInput label={s.passwordChangeNewLabel} value={state.newPassword} autoComplete="new-password" disabled={busyPassword} onChange={(v) => actions.patch({ newPassword: v })} />
            <PasswordInput label={s.passwordChangeConfirmLabel} value={state.confirmPassword} autoComplete="new-password" disabled={busyPassword} onChange={(v) => actions.patch({ confirmPassword: v })} />
            <div className="settings-input-row settings-input-row--between">
              <button type="button" className="settings-link-button" onClick={actions.enterForgot}>
                {s.passwordForgotLink}
              </button>
              <button type="button" className="settings-button-primary" disabled={busyPassword || !passwordsFilled} onClick={() => void actions.changePassword()}>
                {busyPassword && <span className="settings-spinner settings-spinner--inline" aria-hidden="true" />}
                {s.passwordChangeSubmit}
              </button>
            </div>
          </>
        ) : (
          <>
            <div className="settings-subtitle">{s.passwordForgotTitle}</div>
            <p className="settings-hint">{s.passwordForgotDescription}</p>
            <Boxes error={state.forgotError} info={state.forgotInfo} />
            {!state.forgotCodeSent ? (
              <div>
                <button type="button" className="settings-button-secondary" disabled={busyForgot} onClick={() => void actions.sendForgotCode()}>
                  {busyForgot && <span className="settings-spinner settings-spinner--inline" aria-hidden="true" />}
                  {s.passwordForgotSendCode}
                </button>
              </div>
            ) : (
              <>
                <label className="settings-field">
                  <span>{s.passwordForgotCodeLabel}</span>
                  <input
                    inputMode="numeric"
                    autoComplete="one-time-code"
                    placeholder={s.passwordForgotCodePlaceholder}
                    value={state.forgotCode}
                    disabled={busyForgot}
                    onChange={(e) => actions.patch({ forgotCode: codeDigits(e.target.value) })}
                  />
                </label>
                <PasswordInput label={s.passwordChangeNewLabel} value={state.forgotNewPassword} autoComplete="new-password" disabled={busyForgot} onChange={(v) => actions.patch({ forgotNewPassword: v })} />
                <PasswordInput label={s.passwordChangeConfirmLabel} value={state.forgotConfirmPassword} autoComplete="new-password" disabled={busyForgot} onChange={(v) => actions.patch({ forgotConfirmPassword: v })} />
                <div>
                  <button
                    type="button"
                    className="settings-button-primary"
                    disabled={busyForgot || state.forgotCode.length < 6 || !state.forgotNewPassword || !state.forgotConfirmPassword}
                    onClick={() => void actions.confirmForgot()}
                  >
                    {s.passwordForgotConfirmSubmit}
                  </button>
                </div>
              </>
            )}
            <button type="button" className="settings-link-button" onClick={actions.leaveForgot}>
              {s.passwordForgotBackLink}
            </button>
          </>
        )}
      </SettingsCard>

      <SettingsCard id="account-sessions" title={s.accountSessionsTitle} description={s.accountSessionsDescription} highlighted={lit('account-sessions')}>
        <div className="settings-input-row settings-input-row--between">
          <span className="settings-subtitle">{s.accountSessionActiveListTitle}</span>
          <span className="settings-input-row">
            {othersActive && (
              <button type="button" className="settings-button-secondary" disabled={state.accountSessionsLoading} onClick={() => void actions.revokeOthers()}>
                {s.accountSessionRevokeOthers}
              </button>
            )}
            <button type="button" className="settings-button-secondary" aria-label={t.settingsCopy.common.refresh} disabled={state.accountSessionsLoading} onClick={() => void actions.loadSessions()}>
              {state.accountSessionsLoading ? '…' : '↻'}
            </button>
          </span>
        </div>
        {state.accountSessionsLoading && state.accountSessions === null && <p className="settings-hint">{s.accountSessionLoading}</p>}
        <Boxes error={state.accountSessionsError} />
        {state.accountSessions !== null && sessions.length === 0 && <p className="settings-hint">{s.accountSessionEmpty}</p>}
        {active.length > 0 && (
          <details className="settings-sessions-block" data-block="active" open={active.length <= 3} key={`active-${active.length <= 3}`}>
            <summary>
              {s.accountSessionActiveListTitle} ({active.length}) <span aria-hidden="true">⌄</span>
            </summary>
            {active.map((x) => (
              <SessionEntry key={String(x.id)} t={t} session={x} timeFormat={timeFormat} ended={false} disabled={state.accountSessionsLoading} onRevoke={() => void actions.revokeSession(x.id, x.is_current)} />
            ))}
          </details>
        )}
        {ended.length > 0 && (
          <details className="settings-sessions-block" data-block="ended">
            <summary>
              {s.accountSessionHistoryTitle} ({ended.length}) <span aria-hidden="true">⌄</span>
            </summary>
            {ended.map((x) => (
              <SessionEntry key={String(x.id)} t={t} session={x} timeFormat={timeFormat} ended disabled />
            ))}
          </details>
        )}
      </SettingsCard>

      <SettingsCard id="account-session" title={s.accountSessionTitle} description={s.accountSessionDescription} highlighted={lit('account-session')}>
        <div className="settings-input-row">
          {onboardingDismissedAll && onResetOnboarding && (
            <button type="button" className="settings-button-secondary" onClick={onResetOnboarding}>
              {t.onboarding.resetHints}
            </button>
          )}
          <button type="button" className="settings-button-danger" onClick={onLogout}>
            {s.logout}
          </button>
        </div>
      </SettingsCard>

      <SettingsCard id="account-danger" title={s.accountDangerZoneTitle} description={s.accountDangerZoneDescription}>
        <DeleteAccountPanel />
      </SettingsCard>
    </SettingsSectionGrid>
  );
}

export const AccountSecuritySection = memoIgnoringCallbacks(AccountSecuritySectionView);
