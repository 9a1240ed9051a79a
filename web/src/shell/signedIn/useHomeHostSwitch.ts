// Direct messages live on the account's home host. A signed-in view on another host, in
// direct-message mode with no public open and not opened by a guild's or public's link, takes the
// client home: once per view, as soon as the account's origin is known (cached, or when the own
// profile has been read); a failure says why in the view's error line. A page that loaded to
// follow another page's choice of host stays on it.
import { useEffect, useRef, useState } from 'react';
import { followedOtherPageOnto, getApiUrl } from '../api/addresses';
import { withoutTrailingSlash } from '../api/hosts';
import { HOME_HOST_UNKNOWN, HOME_SESSION_MISSING, switchToHomeHost } from '../api/hostSwitch';
import { PENDING_SLUG_KEY, type RouteState } from '../api/sessionStart';
import { getCachedAccountOrigin } from '../api/snapshotCache';
import { sessionGet } from '../core/storage';
import { getTranslations } from '../i18n';

const SNAPSHOT_CHANGED = 'tuvimo_host_snapshot_changed';
const LINKED_KINDS = new Set(['guild', 'public']);

export interface HomeSwitchView {
  apiBase: string;
  /** Direct-message mode with no public open: what the home host serves. */
  onDirectMessages(): boolean;
  showError(text: string): void;
}

/** Whether the view was opened for a guild or a public of this host: its route state or a pending slug. */
export function openedByLink(routeState: RouteState | null, apiBase: string): boolean {
  if (routeState && typeof routeState.slugType === 'string' && LINKED_KINDS.has(routeState.slugType)) return true;
  try {
    const pending: unknown = JSON.parse(sessionGet(PENDING_SLUG_KEY) ?? 'null');
    if (!pending || typeof pending !== 'object') return false;
    const { type, host } = pending as { type?: unknown; host?: unknown };
    const here = typeof host !== 'string' || !host || withoutTrailingSlash(host) === withoutTrailingSlash(apiBase);
    return here && typeof type === 'string' && LINKED_KINDS.has(type);
  } catch {
    return false;
  }
}

function failureText(error: unknown): string {
  const errors = getTranslations().errors;
  const message = error instanceof Error ? error.message : '';
  if (message === HOME_HOST_UNKNOWN) return errors.homeHostUnknown;
  if (message === HOME_SESSION_MISSING) return errors.homeSessionMissing;
  return errors.homeChatsFailed;
}

export function useHomeHostSwitch(view: HomeSwitchView, routeState: RouteState | null): void {
  const [linked] = useState(() => openedByLink(routeState, view.apiBase) || followedOtherPageOnto(view.apiBase));
  const viewRef = useRef(view);
  viewRef.current = view;
  useEffect(() => {
    let done = linked;
    const attempt = () => {
      const origin = getCachedAccountOrigin();
      if (done || !origin?.home_host) return;
      done = true;
      const v = viewRef.current;
      if (withoutTrailingSlash(getApiUrl()) !== withoutTrailingSlash(v.apiBase) || !v.onDirectMessages()) return;
      try {
        switchToHomeHost(origin);
      } catch (error) {
        v.showError(failureText(error));
      }
    };
    attempt();
    window.addEventListener(SNAPSHOT_CHANGED, attempt);
    return () => window.removeEventListener(SNAPSHOT_CHANGED, attempt);
  }, []);
}
