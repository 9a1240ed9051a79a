// Failure-proof wrappers of the Android shell's native object. On the desktop and in browsers the
// object is absent and every wrapper answers its neutral value.
import '../bridge/shellGlobals';

type BridgeMethod = (...args: unknown[]) => unknown;

function bridgeMethod(name: string): BridgeMethod | null {
  try {
    const bridge = typeof window === 'undefined' ? undefined : window.TuvimoBridge;
    const method = bridge?.[name];
    return typeof method === 'function' ? (method.bind(bridge) as BridgeMethod) : null;
  } catch {
    return null;
  }
}

/** Calls a bridge method; a missing object or method, or a throw, answers undefined. */
function call(name: string, ...args: unknown[]): unknown {
  const method = bridgeMethod(name);
  if (!method) return undefined;
  try {
    return method(...args);
  } catch {
    return undefined;
  }
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function hasAndroidBridge(): boolean {
  return typeof window !== 'undefined' && window.TuvimoBridge != null;
}

let lightweight: boolean | null = null;

export function prefersLightweightAndroidEffects(): boolean {
  if (lightweight !== null) return lightweight;
  if (!hasAndroidBridge()) return false;
  const answer = call('prefersLightweightEffects');
  if (typeof answer === 'boolean') {
    lightweight = answer;
  } else {
    const memory = (navigator as Navigator & { deviceMemory?: number }).deviceMemory;
    lightweight = typeof memory === 'number' && memory <= 2;
  }
  return lightweight;
}

/** Forgets the remembered answer (tests). */
export function resetLightweightPreference(): void {
  lightweight = null;
}

export function hasPushBridge(): boolean {
  return bridgeMethod('getPushToken') !== null || bridgeMethod('getFcmToken') !== null;
}

export function getFcmToken(): string {
  return text(call('getFcmToken'));
}

export function getPushToken(): string {
  return text(call('getPushToken')).trim() || getFcmToken();
}

export function getPushTransport(): string {
  const transport = text(call('getPushTransport')).trim();
  if (transport) return transport;
  return getFcmToken() ? 'fcm' : '';
}

export function startCallForegroundService(value: unknown): void {
  call('startCallService', value);
}

export function stopCallForegroundService(): void {
  call('stopCallService');
}

export function showFullScreenIncomingCallNotification(a: unknown, b?: unknown, c?: unknown, d?: unknown): void {
  call('showFullScreenCallNotification', a, b ?? null, c, d ?? null);
}

export function clearIncomingCallNotification(): void {
  call('clearIncomingCallNotification');
}

function callIfPresent(name: string, ...args: unknown[]): boolean {
  if (!bridgeMethod(name)) return false;
  call(name, ...args);
  return true;
}

export function syncAuthTokenToAndroidBridge(token: string | null | undefined): boolean {
  return token ? callIfPresent('setAuthToken', token) : callIfPresent('clearAuthToken');
}

export function syncApiBaseUrlToAndroidBridge(url: string | null | undefined): boolean {
  if (!url) return false;
  return callIfPresent('setApiBaseUrl', url);
}

export function syncActiveChannelToAndroidBridge(id: string | number | null | undefined): boolean {
  return id === null || id === undefined ? callIfPresent('clearActiveChannelId') : callIfPresent('setActiveChannelId', String(id));
}

export function syncActivePublicToAndroidBridge(id: string | number | null | undefined): boolean {
  return id === null || id === undefined ? callIfPresent('clearActivePublicId') : callIfPresent('setActivePublicId', String(id));
}

export function syncAppVisibilityToAndroidBridge(visible: boolean): boolean {
  return callIfPresent('setAppVisible', visible);
}

export function consumePendingNotificationClickPayload(): string {
  return text(call('consumePendingNotificationClickPayload'));
}

export function getAndroidVersionCode(): number {
  const n = Number(call('getVersionCode'));
  return Number.isFinite(n) ? n : 0;
}

export function getAndroidInstallerPackage(): string {
  return text(call('getInstallerPackage'));
}

export interface AndroidStoreUpdate {
  source: 'rustore' | 'appgallery';
  state: 'available' | 'downloaded';
  version: string;
}

export function getAndroidStoreUpdate(): AndroidStoreUpdate | null {
  try {
    const raw = call('getAndroidStoreUpdate');
    const record = typeof raw === 'string' ? (JSON.parse(raw) as Record<string, unknown>) : null;
    if (!record || typeof record !== 'object') return null;
    const { source, state, version } = record;
    if ((source !== 'rustore' && source !== 'appgallery') || (state !== 'available' && state !== 'downloaded')) return null;
    if (typeof version !== 'string') return null;
    return { source, state, version };
  } catch {
    return null;
  }
}

export function checkAndroidStoreUpdate(): boolean {
  if (call('hasAndroidStoreUpdate') !== true) return false;
  return callIfPresent('checkAndroidStoreUpdate');
}

export function actOnAndroidStoreUpdate(): void {
  call('actOnAndroidStoreUpdate');
}

export function recordAndroidStoreActiveDay(): void {
  call('recordAndroidStoreActiveDay');
}

export function maybeRequestAndroidStoreReview(): void {
  call('maybeRequestAndroidStoreReview');
}

export function openAndroidExternalUrl(url: string): boolean {
  return Boolean(call('openUrl', url));
}

/** The bridge's answer on the system colour scheme, or null when it gives none. */
export function androidSystemDarkTheme(): boolean | null {
  const answer = call('isSystemDarkTheme');
  return typeof answer === 'boolean' ? answer : null;
}

export function setAndroidSystemBarsTheme(light: boolean): void {
  call('setSystemBarsTheme', light);
}

export function requestAndroidWindowInsets(): void {
  call('requestWindowInsets');
}

export function getAndroidWindowInsets(): unknown {
  const raw = call('getWindowInsets');
  if (typeof raw !== 'string') return raw ?? null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

export function markAndroidInterfaceReady(): boolean {
  return callIfPresent('markInterfaceReady');
}

export function hasMarkInterfaceReady(): boolean {
  return bridgeMethod('markInterfaceReady') !== null;
}

/** Whether the shell reports window insets (a mobile browser does not). */
export function hasWindowInsetsBridge(): boolean {
  return bridgeMethod('getWindowInsets') !== null;
}

export function hideAndroidKeyboard(): void {
  call('hideKeyboard');
}

/** The Android host's call bridge (`TuvimoCalls`): its presence routes notifications and sounds to the host. */
export function hasAndroidCallBridge(): boolean {
  return typeof window !== 'undefined' && window.TuvimoCalls != null;
}

/** What the Android host's message notification shows besides its click payload. */
export interface AndroidMessageNotification {
  title: string;
  notificationLabel: string;
  body: string;
  avatarUrl: string;
  sourceApiBase: string;
  notificationType: string;
}

/**
 * Hands a message notification to the Android host: the click payload's JSON text and the
 * fields' JSON text (the host's script interface takes texts only). Answers whether the host took
 * it; a missing method or a throw answers false.
 */
export function showAndroidMessageNotification(payload: unknown, fields: AndroidMessageNotification): boolean {
  try {
    const bridge = typeof window === 'undefined' ? undefined : window.TuvimoCalls;
    const method = bridge?.showMessageNotification;
    if (typeof method !== 'function') return false;
    method.call(bridge, JSON.stringify(payload), JSON.stringify(fields));
    return true;
  } catch {
    return false;
  }
}
