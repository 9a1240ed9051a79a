// The account cards' state, held by the dialog: e-mail change, password change and the
// forgotten-password reset, and the session list with its revokes.
import { useCallback, useRef, useState } from 'react';
import { api, removeToken } from '../../shell/api/api';
import type { AccountSession } from '../../shell/api/methods/sessions';
import { formatDateTime, getCurrentLanguage, type Dictionary } from '../../shell/i18n';

export interface AccountState {
  newEmail: string;
  emailChangeCode: string;
  emailChangeInfo: string;
  emailChangeError: string;
  emailChangeLoading: boolean;
  currentPassword: string;
  newPassword: string;
  confirmPassword: string;
  passwordChangeInfo: string;
  passwordChangeError: string;
  passwordChangeLoading: boolean;
  forgotPasswordMode: boolean;
  forgotCodeSent: boolean;
  forgotCode: string;
  forgotNewPassword: string;
  forgotConfirmPassword: string;
  forgotInfo: string;
  forgotError: string;
  forgotLoading: boolean;
  accountSessions: AccountSession[] | null;
  accountSessionsLoading: boolean;
  accountSessionsError: string | null;
}

const FORMS: Omit<AccountState, 'accountSessions' | 'accountSessionsLoading' | 'accountSessionsError'> = {
  newEmail: '',
  emailChangeCode: '',
  emailChangeInfo: '',
  emailChangeError: '',
  emailChangeLoading: false,
  currentPassword: '',
  newPassword: '',
  confirmPassword: '',
  passwordChangeInfo: '',
  passwordChangeError: '',
  passwordChangeLoading: false,
  forgotPasswordMode: false,
  forgotCodeSent: false,
  forgotCode: '',
  forgotNewPassword: '',
  forgotConfirmPassword: '',
  forgotInfo: '',
  forgotError: '',
  forgotLoading: false,
};

const FORGOT_RESET = {
  forgotPasswordMode: false,
  forgotCodeSent: false,
  forgotCode: '',
  forgotNewPassword: '',
  forgotConfirmPassword: '',
  forgotInfo: '',
  forgotError: '',
  forgotLoading: false,
};

/** Digits of a typed or pasted code, at most six. */
export function codeDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}

/** "—" when empty; unchanged under five characters; else three, seven "*" and the last two. */
export function maskEmail(email: string): string {
  if (!email) return '—';
  if (email.length < 5) return email;
  return `${email.slice(0, 3)}*******${email.slice(-2)}`;
}

const CARD_FIELDS = {
  emailChange: ['emailChangeError', 'emailChangeInfo', 'emailChangeLoading'],
  forgot: ['forgotError', 'forgotInfo', 'forgotLoading'],
} as const;

const message = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : fallback);

export interface AccountDeps {
  t: Dictionary;
  email: string;
  setEmail: (email: string) => void;
  /** Saves a changed profile form before the password changes; false stops the change. */
  saveProfileFirst: () => Promise<boolean>;
  /** Leaves the dialog after a sign-out here. */
  closeDialog: () => void;
}

export function useAccountSecurity(deps: AccountDeps) {
  const [state, setState] = useState<AccountState>({ ...FORMS, accountSessions: null, accountSessionsLoading: false, accountSessionsError: null });
  const latest = useRef(state);
  latest.current = state;
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const patch = useCallback((next: Partial<AccountState>) => setState((s) => ({ ...s, ...next })), []);

  const signedOutHere = useCallback(() => {
    removeToken();
    window.dispatchEvent(new Event('auth:invalid-token'));
    depsRef.current.closeDialog();
  }, []);

  /** One request of a card: its messages cleared, its loading flag held, its error shown. */
  const runCard = async (card: keyof typeof CARD_FIELDS, call: () => Promise<unknown>, onSuccess: () => Partial<AccountState>) => {
    const [error, info, loading] = CARD_FIELDS[card];
    patch({ [error]: '', [info]: '', [loading]: true });
    try {
      await call();
      patch(onSuccess());
    } catch (e) {
      patch({ [error]: message(e, depsRef.current.t.errors.genericError) });
    } finally {
      patch({ [loading]: false });
    }
  };

  const actions = {
    patch,
    /** The reset button's part: the three forms back to empty. */
    resetForms: () => patch({ ...FORMS }),
    /** Nothing typed into a password field outlives the opening it was typed in. */
    clearPasswords: () => patch({ currentPassword: '', newPassword: '', confirmPassword: '', forgotNewPassword: '', forgotConfirmPassword: '' }),

    sendEmailCode: async () => {
      const { newEmail } = latest.current;
      if (!newEmail) return;
      await runCard('emailChange', () => api.requestEmailChange(newEmail), () => ({ emailChangeInfo: depsRef.current.t.settings.emailChangeCodeSent }));
    },

    confirmEmail: async () => {
      const { newEmail, emailChangeCode } = latest.current;
      if (!newEmail || !emailChangeCode) return;
      await runCard('emailChange', () => api.confirmEmailChange(newEmail, emailChangeCode), () => {
        depsRef.current.setEmail(newEmail);
        return { emailChangeCode: '', emailChangeInfo: depsRef.current.t.settings.emailChangeSuccess };
      });
    },

    changePassword: async () => {
      const { currentPassword, newPassword, confirmPassword } = latest.current;
      const t = depsRef.current.t;
      if (!currentPassword || !newPassword || !confirmPassword) return;
      patch({ passwordChangeError: '', passwordChangeInfo: '' });
      if (newPassword !== confirmPassword) return patch({ passwordChangeError: t.settings.passwordChangeMismatch });
      if (newPassword.length < 6) return patch({ passwordChangeError: t.settings.passwordChangeTooShort });
      patch({ passwordChangeLoading: true });
      try {
        // The sign-out that follows would lose what else this opening changed.
        if (!(await depsRef.current.saveProfileFirst())) return;
        await api.changePassword(currentPassword, newPassword);
        patch({ currentPassword: '', newPassword: '', confirmPassword: '' });
        signedOutHere();
      } catch (e) {
        patch({ passwordChangeError: message(e, t.errors.genericError) });
      } finally {
        patch({ passwordChangeLoading: false });
      }
    },

    enterForgot: () => patch({ ...FORGOT_RESET, forgotPasswordMode: true, passwordChangeError: '', passwordChangeInfo: '' }),
    leaveForgot: () => patch({ ...FORGOT_RESET }),

    sendForgotCode: async () => {
      const email = depsRef.current.email;
      if (!email) return;
      await runCard('forgot', () => api.requestPasswordReset(email), () => ({ forgotCodeSent: true, forgotInfo: depsRef.current.t.settings.passwordForgotCodeSent }));
    },

    confirmForgot: async () => {
      const { forgotCode, forgotNewPassword, forgotConfirmPassword } = latest.current;
      const t = depsRef.current.t;
      if (!forgotCode || !forgotNewPassword || !forgotConfirmPassword) return;
      patch({ forgotError: '' });
      if (forgotNewPassword !== forgotConfirmPassword) return patch({ forgotError: t.settings.passwordChangeMismatch });
      if (forgotNewPassword.length < 6) return patch({ forgotError: t.settings.passwordChangeTooShort });
      patch({ forgotLoading: true });
      try {
        await api.confirmPasswordReset(depsRef.current.email, forgotCode, forgotNewPassword);
        patch({ ...FORGOT_RESET, passwordChangeInfo: t.settings.passwordChangeSuccess });
      } catch (e) {
        patch({ forgotError: message(e, t.errors.genericError), forgotLoading: false });
      }
    },

    loadSessions: async () => {
      patch({ accountSessionsLoading: true, accountSessionsError: null });
      try {
        const answer = await api.getSessions();
        patch({ accountSessions: Array.isArray(answer?.sessions) ? answer.sessions : [] });
      } catch (e) {
        patch({ accountSessionsError: message(e, 'Error') });
      } finally {
        patch({ accountSessionsLoading: false });
      }
    },

    revokeSession: async (id: string | number, current: boolean) => {
      patch({ accountSessionsError: null });
      try {
        await api.revokeSession(id);
        if (current) signedOutHere();
        else await actions.loadSessions();
      } catch (e) {
        patch({ accountSessionsError: message(e, 'Error') });
      }
    },

    revokeOthers: async () => {
      patch({ accountSessionsError: null });
      try {
        await api.revokeOtherSessions();
        await actions.loadSessions();
      } catch (e) {
        patch({ accountSessionsError: message(e, 'Error') });
      }
    },
  };
  return { state, actions };
}

export type AccountActions = ReturnType<typeof useAccountSecurity>['actions'];

/** A session's name: its label, else the first 96 characters of its user agent, else "—". */
export function sessionLabel(session: Pick<AccountSession, 'client_label' | 'user_agent'>): string {
  const label = (session.client_label ?? '').trim();
  if (label) return label;
  if (session.user_agent) return session.user_agent.slice(0, 96);
  return '—';
}

export function sessionLocation(session: Pick<AccountSession, 'city' | 'country'>, unknown: string): string {
  const parts = [session.city, session.country].filter((p): p is string => typeof p === 'string' && p !== '');
  return parts.length ? parts.join(', ') : unknown;
}

export function formatSessionTime(value: string | null | undefined, timeFormat: string, language: string = getCurrentLanguage()): string {
  try {
    if (!value) return '—';
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return '—';
    return formatDateTime(date, language, { hour12: timeFormat === '12' });
  } catch {
    return '—';
  }
}
