// Where the call interface sits in the chat view: the call panel docked at the right on wide
// windows, a sheet over the page on narrow ones with a floating card when put away, and the
// incoming-call banner. The panel mounts hidden, shows 50 ms later, and unmounts 350 ms after hiding.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { hasPriorityBackHandler } from '../../shell/mobile/backNavigation';
import { getChatViewUi, subscribeChatViewUi } from '../../messaging/chatViewServices';
import { callApi } from '../callApi';
import { acceptFromBanner, callFlow } from '../callFlow';
import type { ActiveCall } from '../directCallController';
import { directCallManager } from '../voiceChannels';
import { currentUserId } from '../voiceSocket';
import { CallPanel } from './CallPanel';
import { CallParticipantSummary, FloatingCallCard } from './FloatingCallCard';
import { IncomingCallNotification } from './IncomingCallNotification';
import { Sheet } from './Sheet';
import { collapseOpenSheet, getPlacement, setPlacement, subscribePlacement } from './placement';
import './calls.css';

export const SHOW_DELAY_MS = 50;
export const UNMOUNT_DELAY_MS = 350;

/** Mounted hidden, shown after 50 ms; hidden, then unmounted 350 ms later. */
export function usePresence(wanted: boolean): { mounted: boolean; shown: boolean } {
  const [mounted, setMounted] = useState(wanted);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (wanted) {
      setMounted(true);
      const t = setTimeout(() => setShown(true), SHOW_DELAY_MS);
      return () => clearTimeout(t);
    }
    setShown(false);
    const t = setTimeout(() => setMounted(false), UNMOUNT_DELAY_MS);
    return () => clearTimeout(t);
  }, [wanted]);
  return { mounted, shown };
}

export function CallLayer() {
  const text = useDictionaryText();
  const flow = callFlow();
  const state = useSyncExternalStore(flow.subscribe, flow.getState);
  const ui = useSyncExternalStore(subscribeChatViewUi, getChatViewUi);
  const place = useSyncExternalStore(subscribePlacement, getPlacement);
  const [lastCall, setLastCall] = useState<ActiveCall | null>(null);
  const active = state.activeCall;
  const panel = usePresence(!!active && state.isCallVisible);
  const manager = directCallManager();

  useEffect(() => {
    if (active) setLastCall(active);
  }, [active]);
  useEffect(() => {
    if (!panel.shown) setPlacement({ callExpanded: false });
  }, [panel.shown]);
  // A newly shown call sheet opens.
  useEffect(() => {
    if (active && state.isCallVisible) setPlacement({ callSheetCollapsed: false });
  }, [active?.callId, state.isCallVisible]);

  // While the panel shows, the record's participants are read again.
  useEffect(() => {
    if (!panel.shown || !active) return;
    const callId = active.callId;
    callApi
      .getCall(callId)
      .then((record) => {
        if (flow.activeCall?.callId === callId && Array.isArray(record?.participants)) flow.updateCallParticipants(record.participants);
      })
      .catch(() => {});
  }, [panel.shown, active?.callId]);

  // The back button in the drawer layout puts away the voice sheet, then the call sheet.
  useEffect(() => {
    if (!ui.drawerLayout) return;
    const onBack = (e: Event) => {
      if (e.defaultPrevented || hasPriorityBackHandler()) return;
      if (collapseOpenSheet({ callOpen: panel.shown && !place.callSheetCollapsed })) e.preventDefault();
    };
    window.addEventListener('tuvimo:back', onBack);
    return () => window.removeEventListener('tuvimo:back', onBack);
  }, [ui.drawerLayout, panel.shown, place.callSheetCollapsed]);

  const shownCall = active ?? lastCall;
  const userId = currentUserId();
  const renderPanel = (mobile: boolean) =>
    shownCall && (
      <CallPanel
        callId={shownCall.callId}
        callType={shownCall.type}
        participants={shownCall.participants}
        userId={userId}
        voiceClient={manager}
        isVisible={state.isCallVisible && panel.shown}
        isInitiator={state.isInitiator}
        onClose={() => flow.endCall()}
        isMobileOverlay={mobile}
        isPanelExpanded={mobile || place.callExpanded}
        onTogglePanelExpand={() => setPlacement({ callExpanded: !getPlacement().callExpanded })}
      />
    );

  const drawer = ui.drawerLayout;
  const sheetOpen = drawer && panel.mounted && !place.callSheetCollapsed;
  const cardShown = drawer && !!active && (!panel.shown || place.callSheetCollapsed);
  const fullWidth = place.callExpanded && panel.shown && !!active;

  return (
    <>
      {!drawer && panel.mounted && shownCall && (
        <aside className={`call-dock${panel.shown ? ' is-shown' : ''}${place.callExpanded ? ' is-expanded' : ''}${fullWidth ? ' is-full' : ''}`} aria-label={text('call.directCall')}>
          <div className="call-dock__content" key={place.callExpanded ? 'wide' : 'compact'}>
            {renderPanel(false)}
          </div>
        </aside>
      )}
      {drawer && panel.mounted && shownCall && (
        <Sheet kind="call" label={text(active?.type === 'group' ? 'call.groupCall' : 'call.directCall')} collapsed={!sheetOpen} onCollapse={() => setPlacement({ callSheetCollapsed: true })}>
          {renderPanel(true)}
        </Sheet>
      )}
      {cardShown && active && (
        <FloatingCallCard
          title={active.type === 'group' ? text('call.groupCall') : text('call.directCall')}
          status={`${text('voice.participants')}: ${active.participants.length}`}
          positionKey="tuvimo:floating-call-position"
          summary={<CallParticipantSummary manager={manager} context={active.callId} fallback={active.participants} />}
          onExpand={() => {
            setPlacement({ callSheetCollapsed: false });
            flow.openCallPanel();
          }}
          onDisconnect={() => void flow.endCall()}
        />
      )}
      {state.incomingCall && !active && (
        <IncomingCallNotification
          initiatorName={state.incomingCall.initiatorName}
          initiatorAvatar={state.incomingCall.initiatorAvatar}
          callType={state.incomingCall.type}
          onAccept={() => void acceptFromBanner()}
          onReject={() => flow.rejectIncomingCall()}
        />
      )}
    </>
  );
}
