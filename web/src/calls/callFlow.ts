// The page's one call flow: the controller on the direct-call manager, fed by the call events,
// with its reports as toasts, the ring, the page's entry points (start a direct or group call),
// and the leave on unload, on a server change and when the shell's main window closes.
import { isDesktopShell, isInsideShell } from '../shell/bridge/platform';
import { loadSettings } from '../shell/core/settings';
import { formatTranslation, translate } from '../shell/i18n';
import { clearIncomingCallNotification, showFullScreenIncomingCallNotification } from '../shell/mobile/androidBridge';
import { invoke } from '../shell/native/core';
import { getCurrentWindow } from '../shell/native/window';
import { getToken } from '../shell/api/requestCore';
import { showAppToast } from '../shell/signedIn/useNotificationCenter';
import { getChat } from '../messaging/openChat';
import { CallAudio, playSound } from './callAudio';
import { callApi } from './callApi';
import { setDirectCallFlow } from './callEvents';
import { DirectCallController, type CallEndSummary } from './directCallController';
import { incomingCallNotifier } from './incomingCallNotifier';
import { channelManager, directCallManager } from './voiceChannels';
import { clearActiveVoiceSession, currentUserId, getActiveVoiceSession, voicePage, onDisconnected, onVoiceChannelLeave } from './voiceSocket';

/** The toast a report shows, or none (a call that lasted shows nothing). */
export function callEndToast(summary: CallEndSummary): { type: string; title: string } | null {
  const t = translate();
  if (summary.lost) return { type: 'warning', title: t.voice.connectionLost };
  if (summary.missed) return { type: 'warning', title: formatTranslation(t.app.missedCallFrom, { name: summary.initiatorName ?? '' }) };
  if (summary.noAnswer) return { type: 'neutral', title: t.app.callNoAnswer };
  if (!(summary.durationMs && summary.durationMs > 0)) return { type: 'neutral', title: t.app.callEnded };
  return null;
}

const hasMobileBridge = () => typeof window !== 'undefined' && (!!window.TuvimoCalls || !!window.TuvimoBridge);

/** The page's voice state after the voice-channel manager left for a call. */
export function clearVoiceAfterLeave(): void {
  const channelId = channelManager().getConnectedChannelId() ?? voicePage().shownChannelId ?? getActiveVoiceSession()?.channel.id ?? null;
  clearActiveVoiceSession();
  if (channelId !== null) {
    onVoiceChannelLeave(channelId);
    onDisconnected(channelId);
  }
}

let controller: DirectCallController | null = null;

export function callFlow(): DirectCallController {
  if (controller) return controller;
  const c = new DirectCallController({
    api: callApi,
    manager: directCallManager(),
    channelManager: channelManager(),
    onVoiceLeft: clearVoiceAfterLeave,
    getToken,
    userId: currentUserId,
    callsEnabled: () => (loadSettings().notifications as unknown as { callsEnabled?: unknown }).callsEnabled !== false,
    stopRing: () => CallAudio.stopIncomingCall(),
    playSound,
    clearMobileNotification: () => {
      if (hasMobileBridge()) clearIncomingCallNotification();
    },
    onCallEnded: (summary) => {
      const toast = callEndToast(summary);
      if (toast) showAppToast(toast);
    },
  });
  controller = c;
  setDirectCallFlow({
    handleIncomingCall: (data) => c.handleIncomingCall(data),
    notifyIncomingCall: (name, type, callId, avatar, initiatorId) => {
      void CallAudio.startIncomingCall().catch(() => {});
      const notify = incomingCallNotifier();
      if (notify) {
        void Promise.resolve()
          .then(() => notify(name, type === 'group' ? 'group' : 'direct', callId, avatar, initiatorId))
          .catch((error: unknown) => console.error('Failed to send incoming call notification:', error));
      } else if (hasMobileBridge()) showFullScreenIncomingCallNotification(name, callId || null, type, initiatorId);
    },
    handleCallAnswered: (callId) => c.handleCallAnswered({ call_id: callId }),
    handleParticipantLeft: (data) => c.handleParticipantLeft(data),
    handleCallEnded: (data) => c.handleCallEnded(data),
    activeCallId: () => c.activeCall?.callId ?? null,
    updateCallParticipants: (list) => c.updateCallParticipants(list),
  });
  installLeaves(c);
  return c;
}

export async function startDirectCall(userId: number): Promise<void> {
  if (!currentUserId()) return;
  try {
    leaveVoiceIfIn();
    const partner = getChat().directs.find((d) => d.userId === userId);
    await callFlow().initiateCall(userId, 'direct', undefined, { id: userId, name: partner?.userName ?? '', avatar: partner?.userAvatar ?? null });
  } catch (error) {
    console.warn('[Call] start failed', error);
  }
}

export async function startGroupCall(conversationChannelId: number): Promise<void> {
  const me = currentUserId();
  if (!me) return;
  await callFlow()
    .initiateCall(me, 'group', conversationChannelId)
    .catch((error: unknown) => console.warn('[Call] group start failed', error));
}

/** The banner's accept: out of a joined voice channel first, then into the call. */
export async function acceptFromBanner(): Promise<void> {
  leaveVoiceIfIn();
  await callFlow().acceptIncomingCall();
}

/** Out of a joined voice channel (a failure ignored), its page state cleared. */
function leaveVoiceIfIn(): void {
  if (channelManager().getActiveConnection() !== 'channel' && !getActiveVoiceSession()) return;
  try {
    channelManager().leaveChannel(true);
  } catch {
    // Ignored.
  }
  clearVoiceAfterLeave();
}

let leavesInstalled = false;
function installLeaves(c: DirectCallController): void {
  if (leavesInstalled || typeof window === 'undefined') return;
  leavesInstalled = true;
  const endOnUnload = () => {
    const call = c.activeCall;
    if (call) callApi.endCallOnUnload(call.callId);
  };
  const leaveAll = () => {
    clearActiveVoiceSession();
    try {
      channelManager().leaveChannel(true);
    } catch {
      // Ignored.
    }
    try {
      directCallManager().leaveCall();
    } catch {
      // Ignored.
    }
  };
  for (const name of ['beforeunload', 'pagehide']) {
    window.addEventListener(name, endOnUnload);
    window.addEventListener(name, leaveAll);
  }
  window.addEventListener('tuvimo_host_will_change', endOnUnload);
  // The mobile shell says a call was ended or answered on its own screen.
  window.addEventListener('tuvimo:call-dismissed', (e) => {
    if (!window.TuvimoCalls && !window.TuvimoBridge) return;
    const detail = (e as CustomEvent<{ callId?: unknown; ended?: unknown }>).detail;
    if (!detail || detail.callId === undefined) return;
    if (detail.ended) c.handleCallEnded({ call_id: detail.callId });
    else c.handleCallAnswered({ call_id: detail.callId });
  });
}

export const CLOSE_DEADLINE_MS = 4000;

/**
 * Inside the desktop shell: closing the main window leaves the voice channel and the call first,
 * then destroys the window, at the latest after 4 s even when leaving hangs. Answers its removal.
 */
export function installCloseHandler(): () => void {
  if (!isInsideShell() || !isDesktopShell()) return () => {};
  let removed = false;
  let unlisten: (() => void) | null = null;
  const win = getCurrentWindow();
  void win
    .onCloseRequested(async (event) => {
      event.preventDefault();
      const timer = setTimeout(() => void win.destroy().catch(() => {}), CLOSE_DEADLINE_MS);
      try {
        channelManager().leaveChannel(true);
      } catch {
        // Ignored.
      }
      try {
        const call = callFlow().activeCall;
        if (call) callApi.endCallOnUnload(call.callId);
        directCallManager().leaveCall();
      } catch {
        // Ignored.
      }
      await invoke('stop_loopback_exclude_capture').catch(() => {});
      clearTimeout(timer);
      await win.destroy().catch(() => {});
    })
    .then((stop) => {
      if (removed) stop();
      else unlisten = stop;
    }, () => {});
  return () => {
    removed = true;
    unlisten?.();
  };
}

export function resetCallFlowForTests(): void {
  controller?.dispose();
  controller = null;
}
