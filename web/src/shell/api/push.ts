// Push registration of the mobile shell. On the desktop and in browsers the bridge is absent and
// every function here returns at once.

import { getApiUrl } from './addresses';
import { getDeviceId } from './clientHeaders';
import { getPushToken, getPushTransport, isAndroidShell } from './deps';
import { getRawToken } from './sessionStore';

export interface PushRegistration {
  token: string;
  transport: string;
}

let cachedRegistration: { value: PushRegistration | null; until: number } | null = null;

export function readPushRegistration(): PushRegistration | null {
  const now = Date.now();
  if (cachedRegistration && cachedRegistration.until > now) return cachedRegistration.value;
  const token = getPushToken();
  const value = token.length >= 10 ? { token, transport: getPushTransport() || 'fcm' } : null;
  cachedRegistration = { value, until: now + (value ? 30000 : 2000) };
  return value;
}

let inFlight = false;
let lastRegistered: { token: string; transport: string; at: number } | null = null;

export async function registerPushIfNeeded(token: string | null, forced = false): Promise<void> {
  if (!isAndroidShell() || !token || inFlight) return;
  const registration = readPushRegistration();
  if (!registration) return;
  if (
    !forced &&
    lastRegistered &&
    lastRegistered.token === registration.token &&
    lastRegistered.transport === registration.transport &&
    Date.now() - lastRegistered.at < 60000
  ) {
    return;
  }
  inFlight = true;
  try {
    const response = await fetch(`${getApiUrl()}/api/notifications/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({
        push_token: registration.token,
        transport: registration.transport,
        platform: 'android',
        device_id: getDeviceId(),
      }),
    });
    if (!response.ok) throw new Error(`register failed: ${response.status}`);
    lastRegistered = { ...registration, at: Date.now() };
  } catch {
    // Retried by the next request or the burst.
  } finally {
    inFlight = false;
  }
}

let burstTimer: ReturnType<typeof setInterval> | null = null;

export function startPushRegistrationBurst(token: string | null): void {
  if (!isAndroidShell()) return;
  stopPushRegistrationBurst();
  void registerPushIfNeeded(token, true);
  const started = Date.now();
  burstTimer = setInterval(() => {
    const current = getRawToken();
    if (Date.now() - started >= 180000 || !current) {
      stopPushRegistrationBurst();
      return;
    }
    void registerPushIfNeeded(current, false);
  }, 4000);
}

export function stopPushRegistrationBurst(): void {
  if (burstTimer !== null) clearInterval(burstTimer);
  burstTimer = null;
}

/** The push headers the mobile shell adds to authenticated requests. */
export function androidPushHeaders(): Record<string, string> {
  if (!isAndroidShell()) return {};
  const registration = readPushRegistration();
  if (!registration) return {};
  const headers: Record<string, string> = {};
  if (registration.transport === 'fcm') headers['X-Tuvimo-Fcm-Token'] = registration.token;
  headers['X-Tuvimo-Platform'] = 'android';
  return headers;
}
