// Accounts: registration, sign-in, e-mail verification, passwords, e-mail change, sign-out.

import { getApiUrl } from '../addresses';
import { signInHeaders } from '../clientHeaders';
import { clearHostSessions } from '../hosts';
import { apiRequest, universalFetch } from '../requestCore';
import { getRawToken } from '../sessionStore';
import { clearApiSnapshots } from '../snapshotCache';

const JSON_TYPE = { 'Content-Type': 'application/json' };

function plainPost<T>(path: string, body: unknown, headers: Record<string, string> = JSON_TYPE): Promise<T> {
  return universalFetch<T>(`${getApiUrl()}${path}`, { method: 'POST', headers, body: JSON.stringify(body) });
}

export type SignInAnswer =
  | { token: string; media_token?: string; [field: string]: unknown }
  | { needsVerification: true; email: string; delivery_token?: string; registration_token?: string };

export const authMethods = {
  getRegistrationPolicy: () => universalFetch<{ enabled: boolean }>(`${getApiUrl()}/api/registration`),

  register: (email: string, password: string, username: string) =>
    plainPost<SignInAnswer>('/api/register', { email, password, username }),

  login: (email: string, password: string) =>
    plainPost<SignInAnswer>('/api/login', { email, password }, signInHeaders()),

  verifyEmail: (email: string, code: string, registrationToken?: string) =>
    plainPost<{ token: string; media_token?: string }>(
      '/api/verify-email',
      { email, code, registration_token: registrationToken },
      signInHeaders(),
    ),

  resendVerification: (email: string, registrationToken?: string) =>
    plainPost<{ delivery_token?: string }>('/api/resend-verification', { email, registration_token: registrationToken }),

  getMailDeliveryStatus: (deliveryToken: string) =>
    universalFetch<{ status: string; reason?: string }>(
      `${getApiUrl()}/api/mail/delivery/${encodeURIComponent(deliveryToken)}`,
      { cache: 'no-store' },
    ),

  requestPasswordReset: (email: string) => plainPost<unknown>('/api/password-reset/request', { email }),

  /**
   * Sets a new password with a mailed code. The server then ends every session of the account;
   * signed in (a reset from the settings), the session's token goes along so that this device's
   * session is the one kept.
   */
  confirmPasswordReset: (email: string, code: string, newPassword: string) => {
    const token = getRawToken();
    return plainPost<unknown>('/api/password-reset/confirm', { email, code, new_password: newPassword }, token ? { ...JSON_TYPE, Authorization: `Bearer ${token}` } : JSON_TYPE);
  },

  changePassword: (currentPassword: string, newPassword: string) =>
    apiRequest('/api/password-change', {
      method: 'POST',
      body: JSON.stringify({ current_password: currentPassword, new_password: newPassword }),
    }),

  requestEmailChange: (newEmail: string) =>
    apiRequest('/api/email-change/request', { method: 'POST', body: JSON.stringify({ new_email: newEmail }) }),

  confirmEmailChange: (newEmail: string, code: string) =>
    apiRequest('/api/email-change/confirm', { method: 'POST', body: JSON.stringify({ new_email: newEmail, code }) }),

  /** Signs out on the server (a failure is ignored) and forgets every host session and snapshot. */
  logout: async (): Promise<void> => {
    try {
      await apiRequest('/api/logout', { method: 'POST' });
    } catch {
      // The local sign-out happens regardless.
    }
    clearHostSessions();
    clearApiSnapshots();
  },
};
