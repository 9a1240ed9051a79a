// Where the voice channel view sits in the chat view: docked at the right on wide windows, a sheet
// over the page on narrow ones with a floating card when put away. The panel mounts hidden, shows
// 50 ms later and unmounts 350 ms after hiding; a direct call hides it. The view itself is loaded
// on first use.
import { lazy, Suspense, useEffect, useSyncExternalStore } from 'react';
import { getGuildState, subscribeGuildState } from '../../communities/guildStore';
import { isDoNotDisturb } from '../../communities/presence/ownStatus';
import { openUserMenu, openUserProfile } from '../../communities/people/peopleStore';
import { getChatViewUi, subscribeChatViewUi } from '../../messaging/chatViewServices';
import { getApiUrl } from '../../shell/api/addresses';
import { useDictionaryText } from '../../shell/api/deps';
import { callFlow } from '../callFlow';
import { fillModerationFor, voiceModeration } from '../voiceModeration';
import { getCurrentVoice, subscribeCurrentVoice } from '../voicePlacement';
import { channelManager } from '../voiceChannels';
import {
  currentUserId,
  getActiveVoiceSession,
  isVoiceSessionOnOtherHost,
  onConnected,
  onDisconnected,
  onPreviewFrameCaptured,
  onVoiceChannelJoin,
  onVoiceChannelLeave,
  onVoiceDeafenChange,
  onVoiceMediaStateChange,
  onVoiceMuteChange,
  onVoicePresenceMessage,
  onVoiceSessionChange,
  streamPreviews,
} from '../voiceSocket';
import { usePresence } from './CallLayer';
import { CallParticipantSummary, FloatingCallCard } from './FloatingCallCard';
import { getPlacement, setPlacement, subscribePlacement } from './placement';
import { Sheet } from './Sheet';
import { useState } from 'react';

const VoiceChannel = lazy(() => import('./VoiceChannel'));

function useVoiceSession() {
  const [session, setSession] = useState(getActiveVoiceSession);
  useEffect(() => onVoiceSessionChange(() => setSession(getActiveVoiceSession())), []);
  return session;
}

/** The preview pictures of the channel's shares, from the voice socket and the participant lists. */
function usePreviews(channelId: number | null): Record<string, string> {
  const [previews, setPreviews] = useState<Record<string, string>>({});
  useEffect(() => {
    const read = () => setPreviews(channelId === null ? {} : Object.fromEntries([...(streamPreviews.get(channelId) ?? new Map()).entries()].map(([k, v]) => [String(k), v])));
    read();
    return onVoicePresenceMessage((message) => {
      const image = message.image;
      const userId = Number(message.user_id);
      if (channelId === null || Number(message.channel_id) !== channelId || !Number.isSafeInteger(userId)) return;
      // Only a small data picture goes into an <img>: a peer's address would make every viewer fetch it.
      if (typeof image !== 'string' || image.length >= 100_000 || !/^data:image\/(jpeg|png|webp);base64,/.test(image)) return;
      const map = streamPreviews.get(channelId) ?? new Map<number, string>();
      map.set(userId, image);
      streamPreviews.set(channelId, map);
      read();
    });
  }, [channelId]);
  return previews;
}

export function VoiceLayer() {
  const text = useDictionaryText();
  const current = useSyncExternalStore(subscribeCurrentVoice, getCurrentVoice);
  const flow = callFlow();
  const callState = useSyncExternalStore(flow.subscribe, flow.getState);
  const ui = useSyncExternalStore(subscribeChatViewUi, getChatViewUi);
  const place = useSyncExternalStore(subscribePlacement, getPlacement);
  const guilds = useSyncExternalStore(subscribeGuildState, getGuildState);
  const locks = useSyncExternalStore((l) => voiceModeration.subscribe(l), () => voiceModeration.locksByUser());
  const ownLock = useSyncExternalStore((l) => voiceModeration.subscribe(l), voiceModeration.getOwnLock);
  const session = useVoiceSession();
  const manager = channelManager();
  const userId = currentUserId();

  // The channel shown: the current record (unless the session is another server's), the channel
  // of the current id in the loaded list, the session's channel.
  const otherHost = isVoiceSessionOnOtherHost();
  const listed = current.channelId !== null ? guilds.channels.find((c) => c.id === current.channelId && c.type === 'voice') : undefined;
  const sessionChannel = session?.channel ?? null;
  const shown =
    current.record && !otherHost
      ? { id: current.record.id, name: current.record.name, guildId: current.record.guild_id, bitrate: current.record.voice_bitrate }
      : listed
        ? { id: listed.id, name: listed.name, guildId: listed.guild_id, bitrate: typeof listed.voice_bitrate === 'number' ? listed.voice_bitrate : null }
        : sessionChannel
          ? { id: sessionChannel.id, name: sessionChannel.name, guildId: sessionChannel.guildId, bitrate: sessionChannel.voiceBitrate }
          : null;
  const guildName = shown?.guildId != null ? (guilds.guilds.find((g) => g.id === shown.guildId)?.name ?? session?.channel.guildName ?? '') : '';

  const panel = usePresence(!!current.record && !callState.activeCall);
  useEffect(() => {
    if (!panel.shown) setPlacement({ voiceExpanded: false });
  }, [panel.shown]);

  // The locks of the joined channel's guild, else the selected guild's.
  const moderationGuild = shown?.guildId ?? guilds.selectedGuildId ?? null;
  useEffect(() => {
    void fillModerationFor(moderationGuild, userId);
  }, [moderationGuild, userId]);

  const drawer = ui.drawerLayout;
  const sheetOpen = drawer && panel.mounted && !place.voiceSheetCollapsed;
  useEffect(() => {
    setPlacement({ voiceSheetOpen: drawer && panel.shown });
  }, [drawer, panel.shown]);
  const previews = usePreviews(shown?.id ?? null);

  if (!shown || !userId) return null;
  const key = `${otherHost ? session?.host : getApiUrl()}:${shown.id}:${current.revision}`;
  const view = (mobile: boolean) => (
    <Suspense fallback={null}>
      <VoiceChannel
        key={key}
        channelId={shown.id}
        channelName={shown.name}
        guildName={guildName}
        hostLabel={otherHost ? (session?.hostLabel ?? null) : null}
        userId={userId}
        voiceClient={manager}
        isMobileOverlay={mobile}
        isPanelExpanded={mobile || place.voiceExpanded}
        onTogglePanelExpand={mobile ? undefined : () => setPlacement({ voiceExpanded: !getPlacement().voiceExpanded })}
        voiceBitrate={shown.bitrate ?? 64}
        useLiveKit
        onVoiceChannelJoin={onVoiceChannelJoin}
        onVoiceChannelLeave={onVoiceChannelLeave}
        onVoiceMuteChange={onVoiceMuteChange}
        onVoiceDeafenChange={onVoiceDeafenChange}
        onVoiceMediaStateChange={onVoiceMediaStateChange}
        onPreviewFrameCaptured={onPreviewFrameCaptured}
        previewFramesByUser={previews}
        onConnected={(id, name) => onConnected({ id, name, guildId: shown.guildId ?? null, guildName: guildName || null, voiceBitrate: shown.bitrate ?? null })}
        onDisconnected={onDisconnected}
        moderationByUser={locks}
        ownLock={ownLock}
        isDoNotDisturb={isDoNotDisturb}
        onUserClick={otherHost ? undefined : (id) => openUserProfile({ userId: id, guildId: shown.guildId ?? null })}
        onUserContextMenu={
          otherHost
            ? undefined
            : (e, who) =>
                openUserMenu({ user: who, x: e.clientX, y: e.clientY, guildId: shown.guildId ?? null, fromVoice: true, voiceChannelId: shown.id })
        }
      />
    </Suspense>
  );

  return (
    <>
      {!drawer && panel.mounted && (
        <aside className={`call-dock voice-dock${panel.shown ? ' is-shown' : ''}${place.voiceExpanded ? ' is-expanded' : ''}${place.voiceExpanded && panel.shown ? ' is-full' : ''}`} aria-label={shown.name}>
          <div className="call-dock__content" key={place.voiceExpanded ? 'wide' : 'compact'}>
            {view(false)}
          </div>
        </aside>
      )}
      {drawer && panel.mounted && (
        <Sheet kind="voice" label={shown.name || text('call.voiceChannel')} collapsed={!sheetOpen} onCollapse={() => setPlacement({ voiceSheetCollapsed: true })}>
          {view(true)}
        </Sheet>
      )}
      {drawer && panel.shown && place.voiceSheetCollapsed && (
        <FloatingCallCard
          title={shown.name || text('voice.connected')}
          status={guildName || null}
          positionKey="tuvimo:floating-voice-position"
          summary={<CallParticipantSummary manager={manager} context={shown.id} fallback={[]} />}
          onExpand={() => setPlacement({ voiceSheetCollapsed: false })}
          onDisconnect={() => {
            onVoiceChannelLeave(shown.id);
            try {
              manager.leaveChannel(true);
            } catch {
              // Left either way.
            }
            onDisconnected(shown.id);
          }}
        />
      )}
    </>
  );
}
