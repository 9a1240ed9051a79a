// What runs for the signed-in session: automatic idle, the own status from the profile, the
// desktop integration's status requests, and the author custom statuses of the open chat.
import { api } from '../../shell/api/api';
import { getTokenPayload } from '../../shell/api/sessionStore';
import { getChat, subscribeChat } from '../../messaging/openChat';
import { socialApi } from '../socialApi';
import { AutoIdle, defaultAutoIdleDeps } from './autoIdle';
import { getCurrentUserStatus, isStatus, setCurrentUserStatus, type Status } from './ownStatus';
import { WS_STATUS_EVENT, loadPresence } from './presenceStore';

export const STATUS_UPDATED_EVENT = 'statusUpdated';
export const SET_STATUS_REQUEST_EVENT = 'tuvimoSetStatus';
export const PROFILE_RETRY_MS = 5000;

type Json = Record<string, unknown>;

let autoIdle: AutoIdle | null = null;
let keepActive = false;

/** The calls layer says while the user is in a call or a voice channel. */
export function setPresenceKeepActive(value: boolean): void {
  keepActive = value;
  autoIdle?.setKeepActive(value);
}

export function ownUserId(): number | null {
  const id = Number(getTokenPayload()?.userId);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

/** Saves the own status; on success it becomes current and "statusUpdated" goes out. */
export async function changeOwnStatus(status: Status): Promise<void> {
  await socialApi.updateStatus({ status });
  setCurrentUserStatus(status);
  window.dispatchEvent(new CustomEvent(STATUS_UPDATED_EVENT, { detail: { status } }));
}

function authorIds(): number[] {
  const chat = getChat();
  const ids = new Set<number>();
  for (const m of chat.messages) if (typeof m.user_id === 'number' && Number.isSafeInteger(m.user_id) && m.user_id > 0) ids.add(m.user_id);
  const partner = chat.directs.find((d) => d.channelId === chat.channelId)?.userId;
  if (typeof partner === 'number' && partner > 0) ids.add(partner);
  return [...ids].sort((a, b) => a - b);
}

/** Starts the session's presence; answers the stop function. */
export function startPresence(): () => void {
  let stopped = false;
  let retry: ReturnType<typeof setTimeout> | null = null;
  const loadOwn = () => {
    if (retry) clearTimeout(retry);
    retry = null;
    api.getProfile<Json>().then(
      (profile) => {
        const status = (profile?.status as Json | undefined)?.status;
        if (!stopped && isStatus(status)) setCurrentUserStatus(status);
      },
      () => {
        if (!stopped) retry = setTimeout(loadOwn, PROFILE_RETRY_MS);
      },
    );
  };
  loadOwn();

  const onStatusUpdated = (e: Event) => {
    const status = (e as CustomEvent).detail?.status;
    if (isStatus(status) && status !== getCurrentUserStatus()) setCurrentUserStatus(status);
  };
  const onWsStatus = (e: Event) => {
    const d = (e as CustomEvent).detail as Json | undefined;
    if (d && String(d.user_id) === String(ownUserId()) && isStatus(d.status) && d.status !== getCurrentUserStatus()) setCurrentUserStatus(d.status);
  };
  const onSetRequest = (e: Event) => {
    const status = (e as CustomEvent).detail?.status;
    if (!isStatus(status)) return;
    changeOwnStatus(status).catch((error: unknown) => console.warn('[UserPanel] Не удалось сменить статус:', error));
  };
  const onSettings = () => loadOwn();
  window.addEventListener(STATUS_UPDATED_EVENT, onStatusUpdated);
  window.addEventListener(WS_STATUS_EVENT, onWsStatus);
  window.addEventListener(SET_STATUS_REQUEST_EVENT, onSetRequest);
  window.addEventListener('tuvimo_settings_dialog_toggled', onSettings);

  autoIdle = new AutoIdle(defaultAutoIdleDeps((status) => socialApi.updateStatus({ status })));
  autoIdle.setKeepActive(keepActive);
  autoIdle.start();

  let lastAuthors = '';
  let lastPartners = '';
  const stopChat = subscribeChat(() => {
    const chat = getChat();
    // The direct list shows each partner's status: read them once per change of the list.
    const partners = [...new Set(chat.directs.map((d) => d.userId).filter((id) => id !== chat.userId))].sort((a, b) => a - b);
    if (partners.join(',') !== lastPartners) {
      lastPartners = partners.join(',');
      void loadPresence(partners, 'history');
    }
    if (chat.channelId === null) return;
    const ids = authorIds();
    const key = `${chat.channelId}:${ids.join(',')}`;
    if (key === lastAuthors) return;
    lastAuthors = key;
    const channel = chat.channelId;
    void loadPresence(ids, 'authors', () => getChat().channelId === channel);
  });

  return () => {
    stopped = true;
    if (retry) clearTimeout(retry);
    window.removeEventListener(STATUS_UPDATED_EVENT, onStatusUpdated);
    window.removeEventListener(WS_STATUS_EVENT, onWsStatus);
    window.removeEventListener(SET_STATUS_REQUEST_EVENT, onSetRequest);
    window.removeEventListener('tuvimo_settings_dialog_toggled', onSettings);
    autoIdle?.stop();
    autoIdle = null;
    stopChat();
    setCurrentUserStatus(null);
  };
}

