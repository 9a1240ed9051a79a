// The sign-in screen: one card for choosing the host, signing in, registering, confirming the
// e-mail address with a code and resetting a forgotten password.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent, type MouseEvent as ReactMouseEvent } from 'react';
import { getApiUrl } from '../api/addresses';
import { getSelectedHost, hostEndpoint, isUnencryptedRemoteHost, replaceHostSessions, type HostRecord } from '../api/hosts';
import { authMethods, type SignInAnswer } from '../api/methods/auth';
import { profileMethods } from '../api/methods/profiles';
import { errorText, setToken } from '../api/requestCore';
import { getPlatformName } from '../bridge/platform';
import { updateSettings } from '../core/settings';
import { openExternalUrl } from '../external/openExternalUrl';
import { notifyLanguageChange, useTranslation } from '../i18n';
import { markWelcomePending } from '../welcome/welcomeState';
import { AuthWindowControls, windowAction } from './AuthWindowControls';
import { HOME_HOSTNAME, WEB_SITE_ORIGIN } from './hostDirectory';
import { HostPicker, useAuthText, type AuthKey } from './HostPicker';
import { LoginPhrases } from './LoginPhrases';
import { VerificationCodeInput } from './VerificationCodeInput';
import './signIn.css';

export const ACCOUNT_DELETED_KEY = 'tuvimo.accountDeleted';
export const DELIVERY_WATCH_MS = 10_000;
export const SUCCESS_DELAY_MS = 900;
const CARD_ANIMATION_MS = 350;
const CARD_ANIMATION_CLEAR_MS = 380;

type ResetStep = 'request' | 'confirm';

export function filterUsername(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9_]/g, '');
}

function takeAccountDeleted(): boolean {
  try {
    const flag = sessionStorage.getItem(ACCOUNT_DELETED_KEY) === '1';
    sessionStorage.removeItem(ACCOUNT_DELETED_KEY);
    return flag;
  } catch {
    return false;
  }
}

const INTERACTIVE = 'button, a, input, textarea, select, label';

export default function LoginScreen({ onLogin }: { onLogin: () => void }) {
  const { text, language } = useAuthText();
  const { t: dictionary } = useTranslation();
  const t = (key: AuthKey) => text(key);
  const notEncryptedNotice = t('notEncryptedNotice');
  const genericError = (): string => {
    const value = dictionary.errors?.genericError;
    return typeof value === 'string' && value ? value : 'An error occurred';
  };

  const [selectedHost, setSelectedHostState] = useState<HostRecord | null>(getSelectedHost);
  const [apiBase, setApiBase] = useState(getApiUrl);
  const [pickerOpen, setPickerOpen] = useState(false);

  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [username, setUsername] = useState('');
  const [consent, setConsent] = useState(false);
  const [registerMode, setRegisterMode] = useState(false);
  const [registrationAllowed, setRegistrationAllowed] = useState(true);
  const [verifying, setVerifying] = useState(false);
  const [verifyFromRegistration, setVerifyFromRegistration] = useState(false);
  const [resetting, setResetting] = useState(false);
  const [resetStep, setResetStep] = useState<ResetStep>('request');
  const [resetEmail, setResetEmail] = useState('');
  const [resetCode, setResetCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [verificationEmail, setVerificationEmail] = useState('');
  const [deliveryToken, setDeliveryToken] = useState('');
  const [registrationToken, setRegistrationToken] = useState('');
  const [verificationCode, setVerificationCode] = useState('');
  const [notice, setNotice] = useState(() =>
    takeAccountDeleted()
      ? t('accountDeletedNotice')
      : '',
  );
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [success, setSuccess] = useState(false);

  const cardRef = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  const loginCalled = useRef(false);
  const successTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onLoginRef = useRef(onLogin);
  onLoginRef.current = onLogin;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (successTimer.current !== null) clearTimeout(successTimer.current);
    };
  }, []);

  // The host can change here (picker) or elsewhere (another tab).
  useEffect(() => {
    const update = () => {
      setSelectedHostState(getSelectedHost());
      setApiBase(getApiUrl());
    };
    window.addEventListener('tuvimo_host_changed', update);
    window.addEventListener('storage', update);
    return () => {
      window.removeEventListener('tuvimo_host_changed', update);
      window.removeEventListener('storage', update);
    };
  }, []);

  // Registration policy of the selected host.
  useEffect(() => {
    let cancelled = false;
    setRegistrationAllowed(true);
    authMethods
      .getRegistrationPolicy()
      .then((policy) => {
        if (cancelled || !policy || policy.enabled !== false) return;
        setRegistrationAllowed(false);
        setRegisterMode(false);
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, [apiBase]);

  // Delivery watch of the verification mail.
  useEffect(() => {
    if (!verifying || !deliveryToken) return;
    let stopped = false;
    const ask = () => {
      authMethods
        .getMailDeliveryStatus(deliveryToken)
        .then((answer) => {
          if (stopped || !answer || answer.status !== 'failed') return;
          setNotice('');
          setError(answer.reason || t('emailDeliveryFailed'));
        })
        .catch(() => undefined);
    };
    ask();
    const timer = setInterval(ask, DELIVERY_WATCH_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [verifying, deliveryToken, apiBase]);

  // The card's height follows the face when the picker opens or closes.
  const lastHeight = useRef<number | null>(null);
  const [animatedHeight, setAnimatedHeight] = useState<{ from: number; to: number } | null>(null);
  useLayoutEffect(() => {
    const card = cardRef.current;
    if (!card) return;
    const from = lastHeight.current;
    const to = card.scrollHeight;
    lastHeight.current = to;
    if (from === null || from === to) return;
    setAnimatedHeight({ from, to });
    const timer = setTimeout(() => setAnimatedHeight(null), CARD_ANIMATION_CLEAR_MS);
    return () => clearTimeout(timer);
  }, [pickerOpen]);

  const finishSignIn = useCallback(
    async (token: string, welcome: boolean) => {
      if (welcome) markWelcomePending();
      setToken(token);
      replaceHostSessions(getApiUrl(), token);
      try {
        await profileMethods.updateProfile({ locale: language });
      } catch {
        // the sign-in completes regardless
      }
      if (!alive.current) return;
      setSuccess(true);
      successTimer.current = setTimeout(() => {
        if (loginCalled.current) return;
        loginCalled.current = true;
        onLoginRef.current();
      }, SUCCESS_DELAY_MS);
    },
    [language],
  );

  const clearMessages = () => {
    setError('');
    setNotice('');
  };

  const enterVerification = (answer: { email?: string; delivery_token?: string; registration_token?: string }, fromRegistration: boolean) => {
    setVerifyFromRegistration(fromRegistration);
    setVerifying(true);
    setVerificationEmail(answer.email || email);
    setVerificationCode('');
    setDeliveryToken(answer.delivery_token || '');
    setRegistrationToken(answer.registration_token || '');
    setNotice(t('verificationPending'));
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || success) return;
    clearMessages();
    if (!resetting && !verifying && registerMode && !consent) {
      setError(t('consentRequired'));
      return;
    }
    setBusy(true);
    try {
      if (resetting && resetStep === 'request') {
        const target = resetEmail || email;
        await authMethods.requestPasswordReset(target);
        if (!alive.current) return;
        setResetEmail(target);
        setNotice(t('resetCodeSent'));
        setResetStep('confirm');
      } else if (resetting) {
        await authMethods.confirmPasswordReset(resetEmail || email, resetCode, newPassword);
        if (!alive.current) return;
        setNotice(t('resetSuccess'));
        setResetting(false);
        setResetStep('request');
        setResetCode('');
        setNewPassword('');
      } else if (verifying) {
        const answer = await authMethods.verifyEmail(verificationEmail || email, verificationCode, registrationToken || undefined);
        if (!alive.current) return;
        if (answer && typeof answer.token === 'string' && answer.token) await finishSignIn(answer.token, verifyFromRegistration);
      } else {
        const answer: SignInAnswer = registerMode
          ? await authMethods.register(email, password, username)
          : await authMethods.login(email, password);
        if (!alive.current) return;
        if (answer && 'needsVerification' in answer && answer.needsVerification) {
          enterVerification(answer as { email?: string; delivery_token?: string; registration_token?: string }, registerMode);
        } else if (answer && 'token' in answer && typeof answer.token === 'string' && answer.token) {
          await finishSignIn(answer.token, registerMode);
        }
      }
    } catch (caught) {
      if (alive.current) setError(errorText(caught) || genericError());
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const toSignIn = () => {
    setRegisterMode(false);
    setVerifying(false);
    setResetting(false);
    setResetStep('request');
    setDeliveryToken('');
    setRegistrationToken('');
    setResetCode('');
    setNewPassword('');
    setUsername('');
    clearMessages();
  };

  const toRegister = () => {
    if (!registrationAllowed) return;
    setRegisterMode(true);
    setVerifying(false);
    setResetting(false);
    setDeliveryToken('');
    setRegistrationToken('');
    setUsername('');
    clearMessages();
  };

  const toReset = () => {
    setResetting(true);
    setResetStep('request');
    setResetEmail(email);
    setResetCode('');
    setNewPassword('');
    setVerifying(false);
    clearMessages();
  };

  const changeEmail = () => {
    setVerifying(false);
    setRegisterMode(true);
    setDeliveryToken('');
    setRegistrationToken('');
    setVerificationCode('');
    clearMessages();
  };

  const backToRequest = () => {
    setResetStep('request');
    setResetCode('');
    setNewPassword('');
    setNotice('');
  };

  const resend = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      const answer = await authMethods.resendVerification(verificationEmail || email, registrationToken || undefined);
      if (!alive.current) return;
      setDeliveryToken(answer?.delivery_token || '');
      setNotice(t('verificationPending'));
    } catch (caught) {
      if (alive.current) setError(errorText(caught) || genericError());
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const switchLanguage = () => {
    updateSettings({ language: language === 'en' ? 'ru' : 'en' });
    notifyLanguageChange();
  };

  const legalUrl = (page: 'terms' | 'privacy') => `${WEB_SITE_ORIGIN}${language === 'ru' ? '' : '/en'}/${page}`;

  const desktop = getPlatformName() === 'Desktop';
  const onScreenMouseDown = (event: ReactMouseEvent) => {
    if (!desktop || event.button !== 0) return;
    const target = event.target as HTMLElement;
    if (cardRef.current?.contains(target) || target.closest(INTERACTIVE)) return;
    void windowAction('startDragging');
  };

  const languageSwitch = (
    <button type="button" className="auth-language" onClick={switchLanguage}>
      {t('switchLanguage')}
    </button>
  );

  const shownHost = selectedHost ?? { hostname: HOME_HOSTNAME, display_name: 'Tuvimo', api_base_url: apiBase };
  const hostName = String(shownHost.display_name || shownHost.hostname || '');
  const endpoint = hostEndpoint(shownHost);
  const unencrypted = isUnencryptedRemoteHost(shownHost);
  const plainForm = !pickerOpen && !verifying && !resetting && !success;
  const registrationClosedTitle = t('registrationClosedTitle');

  const submitLabel = busy
    ? t('loading')
    : verifying
      ? t('verifyButton')
      : resetting
        ? resetStep === 'request'
          ? t('resetSendCode')
          : t('resetConfirm')
        : registerMode
          ? t('requestVerificationCode')
          : t('login');

  const cardStyle = animatedHeight
    ? ({ '--auth-card-from': `${animatedHeight.from}px`, '--auth-card-to': `${animatedHeight.to}px` } as React.CSSProperties)
    : undefined;

  return (
    <div className={`login-screen${desktop ? ' login-screen--desktop' : ''}`} onMouseDown={onScreenMouseDown}>
      <LoginPhrases cardRef={cardRef} active={plainForm} language={language} />
      {desktop && <AuthWindowControls />}
      <div className="login-screen__scroll">
        <div
          ref={cardRef}
          className={`login-card${animatedHeight ? ' login-card--resizing' : ''}${success ? ' login-card--success' : ''}`}
          style={cardStyle}
          data-face={pickerOpen ? 'picker' : verifying ? 'verify' : resetting ? `reset-${resetStep}` : registerMode ? 'register' : 'sign-in'}
          data-duration={CARD_ANIMATION_MS}
        >
          {pickerOpen ? (
            <HostPicker
              onChoose={(host) => {
                setSelectedHostState(host);
                setApiBase(getApiUrl());
                setPickerOpen(false);
                setError('');
              }}
              onCancel={() => setPickerOpen(false)}
              footer={<div className="login-card__foot">{languageSwitch}</div>}
            />
          ) : (
            <>
              <div className="login-card__brand">Tuvimo</div>
              <div className={`host-pill${unencrypted ? ' host-pill--unencrypted' : ''}`}>
                <span className="host-pill__name">{hostName}</span>
                {endpoint && endpoint !== hostName && (
                  <span className="host-pill__endpoint" title={text('requestsGoTo', { endpoint })}>
                    {endpoint}
                  </span>
                )}
                {unencrypted && (
                  <span className="host-pill__unencrypted" title={notEncryptedNotice}>
                    {t('notEncrypted')}
                  </span>
                )}
                <button type="button" className="host-pill__change" onClick={() => setPickerOpen(true)} disabled={busy}>
                  {t('changeHost')}
                </button>
              </div>

              {!verifying && !resetting ? (
                <div className={`auth-tabs${registerMode ? ' auth-tabs--register' : ''}`} role="tablist">
                  <span className="auth-tabs__highlight" aria-hidden="true" />
                  <button type="button" role="tab" aria-selected={!registerMode} onClick={toSignIn} disabled={busy}>
                    {t('login')}
                  </button>
                  <button
                    type="button"
                    role="tab"
                    aria-selected={registerMode}
                    onClick={toRegister}
                    disabled={busy || !registrationAllowed}
                    title={registrationAllowed ? undefined : registrationClosedTitle}
                  >
                    {t('registerTab')}
                  </button>
                </div>
              ) : (
                <div className="auth-heading">
                  <h2>{verifying ? t('verifyTitle') : t('resetTitle')}</h2>
                  <p>{verifying ? t('verifySubtitle') : t('resetSubtitle')}</p>
                </div>
              )}

              {!registrationAllowed && !verifying && !resetting && (
                <p className="auth-closed-note">
                  {t('registrationClosedNote')}
                </p>
              )}
              {error && (
                <div className="auth-error" role="alert">
                  {error}
                </div>
              )}
              {notice && <div className="auth-notice">{notice}</div>}
              {unencrypted && (
                <div className="auth-notice auth-notice--unencrypted" role="note">
                  {notEncryptedNotice}
                </div>
              )}

              <form className="auth-form" onSubmit={(event) => void submit(event)} noValidate>
                <fieldset disabled={busy || success}>
                  {verifying ? (
                    <>
                      <label htmlFor="verificationEmail">{t('email')}</label>
                      <input id="verificationEmail" type="email" value={verificationEmail || email} readOnly />
                      <label htmlFor="verificationCode">{t('codeLabel')}</label>
                      <VerificationCodeInput id="verificationCode" value={verificationCode} onChange={setVerificationCode} autoFocus />
                    </>
                  ) : resetting ? (
                    <>
                      <label htmlFor="resetEmail">{t('email')}</label>
                      <input
                        id="resetEmail"
                        type="email"
                        autoComplete="email"
                        placeholder={t('emailPlaceholder')}
                        value={resetEmail}
                        readOnly={resetStep === 'confirm'}
                        onChange={(event) => setResetEmail(event.target.value)}
                      />
                      {resetStep === 'confirm' && (
                        <>
                          <label htmlFor="resetCode">{t('codeLabel')}</label>
                          <VerificationCodeInput id="resetCode" value={resetCode} onChange={setResetCode} autoFocus />
                          <label htmlFor="resetPassword">{t('newPassword')}</label>
                          <input
                            id="resetPassword"
                            type="password"
                            autoComplete="new-password"
                            placeholder={t('newPasswordPlaceholder')}
                            value={newPassword}
                            onChange={(event) => setNewPassword(event.target.value)}
                          />
                        </>
                      )}
                    </>
                  ) : (
                    <>
                      <label htmlFor="email">{t('email')}</label>
                      <input
                        id="email"
                        type="email"
                        autoComplete="email"
                        placeholder={t('emailPlaceholder')}
                        value={email}
                        onChange={(event) => setEmail(event.target.value)}
                      />
                      {registerMode && (
                        <>
                          <label htmlFor="username">{t('username')}</label>
                          <input
                            id="username"
                            type="text"
                            autoComplete="username"
                            autoCapitalize="off"
                            spellCheck={false}
                            placeholder={t('usernamePlaceholder')}
                            value={username}
                            onChange={(event) => setUsername(filterUsername(event.target.value))}
                          />
                          <p className="auth-hint">{t('usernameHint')}</p>
                        </>
                      )}
                      <label htmlFor="password">{t('password')}</label>
                      <input
                        id="password"
                        type="password"
                        autoComplete={registerMode ? 'new-password' : 'current-password'}
                        placeholder={t('passwordPlaceholder')}
                        value={password}
                        onChange={(event) => setPassword(event.target.value)}
                      />
                      {registerMode ? (
                        <label className="auth-consent" htmlFor="accept-terms">
                          <input
                            id="accept-terms"
                            type="checkbox"
                            checked={consent}
                            onChange={(event) => {
                              setConsent(event.target.checked);
                              setError('');
                            }}
                          />
                          <span>
                            {t('consentPrefix')}
                            <a
                              href={legalUrl('terms')}
                              onClick={(event) => {
                                event.preventDefault();
                                void openExternalUrl(legalUrl('terms'));
                              }}
                            >
                              {t('consentTerms')}
                            </a>
                            {t('consentConjunction')}
                            <a
                              href={legalUrl('privacy')}
                              onClick={(event) => {
                                event.preventDefault();
                                void openExternalUrl(legalUrl('privacy'));
                              }}
                            >
                              {t('consentPrivacy')}
                            </a>
                            {t('consentSuffix')}
                          </span>
                        </label>
                      ) : (
                        <button type="button" className="auth-link" onClick={toReset}>
                          {t('forgotPassword')}
                        </button>
                      )}
                    </>
                  )}
                  <button type="submit" className="auth-primary auth-submit" disabled={busy || (registerMode && !verifying && !resetting && !consent)}>
                    {busy && <span className="auth-spinner" aria-hidden="true" />}
                    {submitLabel}
                  </button>
                  {verifying && (
                    <div className="auth-secondary">
                      <button type="button" className="auth-link" onClick={() => void resend()}>
                        {t('resendCode')}
                      </button>
                      {verifyFromRegistration && (
                        <button type="button" className="auth-link" onClick={changeEmail}>
                          {t('changeEmail')}
                        </button>
                      )}
                      <button type="button" className="auth-link" onClick={toSignIn}>
                        {t('backToLogin')}
                      </button>
                    </div>
                  )}
                  {resetting && (
                    <div className="auth-secondary">
                      {resetStep === 'confirm' && (
                        <button type="button" className="auth-link" onClick={backToRequest}>
                          {t('resetBackToRequest')}
                        </button>
                      )}
                      <button type="button" className="auth-link" onClick={toSignIn}>
                        {t('backToLogin')}
                      </button>
                    </div>
                  )}
                </fieldset>
              </form>
              <div className="login-card__foot">{languageSwitch}</div>
            </>
          )}
          {success && (
            <div className="login-success" role="status">
              <svg viewBox="0 0 52 52" className="login-success__mark" aria-hidden="true">
                <circle cx="26" cy="26" r="24" fill="none" />
                <path fill="none" d="M15 27l7 7 15-15" />
              </svg>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

