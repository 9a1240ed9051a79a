// Plugs the calls layer into the layers below: the call events of the main socket (through
// messaging's seams), the channel list's voice side, and the leave on unload.
import { createElement, Fragment, useEffect } from 'react';
import { registerVoiceNodeProbe } from '../communities/admin/voiceProbe';
import { registerModerationRow } from '../communities/admin/ModerationBlock';
import { guildApi } from '../communities/api';
import { getGuildState, registerGuildVoice } from '../communities/guildStore';
import { registerGroupCall } from '../communities/groups/groupStore';
import type { VoiceParticipant } from '../communities/channelOrder';
import { openUserMenu, openUserProfile, registerPeopleActions, registerUserMenuContent } from '../communities/people/peopleStore';
import { registerCallView } from '../messaging/callView';
import { registerCallEventRow } from '../messaging/list/callEventRow';
import { registerMessagingSeams, seams } from '../messaging/seams';
import { registerSignedInFeatures } from '../shell/signedIn/features';
import { registerScreenSharePublisher } from '../shell/screenShare/seam';
import {
  handleCallEnded,
  handleIncomingCall,
  handleMediaNodeChange,
  handleParticipantJoined,
  handleParticipantLeft,
  handleVoiceModeration,
  type CallEventDeps,
} from './callEvents';
import { CallEventNotification } from './CallEventNotification';
import { playSound, soundsAllowed } from './callAudio';
import { callFlow, installCloseHandler, startDirectCall, startGroupCall } from './callFlow';
import { CallHeaderButton } from './ui/CallHeaderButton';
import { CallLayer } from './ui/CallLayer';
import { VoiceLayer } from './ui/VoiceLayer';
import { MobilePipOverlay } from './ui/pipOverlay';
import { VoiceModerationRow } from './ui/VoiceModerationRow';
import { handleModerationMessage, resetModeration } from './voiceModeration';
import { clearCurrentVoice, requestVoiceJoin, switchToVoiceChannel } from './voicePlacement';
import { setVoiceModerationHandler } from './callEvents';
import { clearActiveVoiceSession, currentUserId, onDisconnected, onVoiceChannelLeave, onVoiceStateCleared, setModerationReset } from './voiceSocket';
import { measureMediaNode } from './mediaNodes';
import { UserMenuVolumes } from './media/userMenuVolumes';
import { askMicrophoneOnce } from './microphonePermission';
import { startCallControls } from './callControls';
import { allCallManagers, connectedVoice, directCallManager, channelManager, leaveVoiceChannel } from './voiceChannels';

const deps: CallEventDeps = { isDoNotDisturb: () => seams().isDoNotDisturb(), managers: allCallManagers };

registerMessagingSeams({
  handleIncomingCall: (data) => void handleIncomingCall(deps, data),
  handleCallAnswered: (data) => void handleParticipantJoined(data),
  handleParticipantLeft,
  handleCallEnded,
  handleMediaNodeChange: (data) => handleMediaNodeChange(deps, data),
  handleVoiceModeration,
  // Join, leave, mention and notification sounds stay silent in do-not-disturb.
  playUiSound: (name, volume) => {
    if (soundsAllowed()) playSound(name, volume);
  },
});

function CallAndVoiceLayers() {
  return createElement(Fragment, null, createElement(CallLayer), createElement(VoiceLayer), createElement(MobilePipOverlay));
}
registerCallView({ HeaderActions: CallHeaderButton, Layer: CallAndVoiceLayers });
registerGroupCall(startGroupCall);
registerPeopleActions({ startCall: (userId: number) => void startDirectCall(Number(userId)) });

// Only a signed-in page answers the shell's close of `main` by leaving and destroying it; signed
// out, the shell's own answer (hiding to the tray) stands.
function SignedInCloseHandler(): null {
  useEffect(() => installCloseHandler(), []);
  return null;
}

// The signed-in shell starts the one-time microphone request shortly after it mounts.
registerSignedInFeatures({
  checkMicrophonePermission: () => askMicrophoneOnce().then(() => {}),
  startCallControls,
  overlays: [SignedInCloseHandler],
});

registerCallEventRow(({ message, currentUserId }) => createElement(CallEventNotification, { message, currentUserId }));

// The channel editor shows each voice server's ping as a call would measure it.
registerVoiceNodeProbe(async (node) => (typeof node.ping_url === 'string' ? measureMediaNode({ ping_url: node.ping_url }) : null));

// A picked screen share goes to the session in progress: a direct call before a voice channel.
registerScreenSharePublisher({
  setScreenShareWithStream: (stream, options) => {
    const call = directCallManager();
    return (call.getActiveConnection() ? call : channelManager()).setScreenShareWithStream(stream, options);
  },
});

registerUserMenuContent(UserMenuVolumes);

// A participant under a voice row opens the profile, its context menu the user menu with the voice entries.
const participantUser = (p: VoiceParticipant) => ({ id: p.id, username: p.username ?? null, display_name: p.display_name ?? null, avatar_url: p.avatar_url ?? null });
registerGuildVoice({
  connectedVoice,
  joinVoiceChannel: requestVoiceJoin,
  leaveVoice: leaveVoiceChannel,
  participantClick: (channel, p) => openUserProfile({ userId: p.id, guildId: channel.guild_id ?? null }),
  participantMenu: (channel, p, at) => openUserMenu({ user: participantUser(p), x: at.x, y: at.y, guildId: channel.guild_id ?? null, fromVoice: true, voiceChannelId: channel.id }),
});

// Voice moderation: the locks, and what a moderator does to this user.
registerModerationRow(VoiceModerationRow);
setModerationReset(resetModeration);
onVoiceStateCleared(clearCurrentVoice);
const connectedChannelId = () => (channelManager().getActiveConnection() === 'channel' ? channelManager().getConnectedChannelId() : null);
setVoiceModerationHandler((type, data) =>
  void handleModerationMessage(type, data, {
    ownId: currentUserId,
    connectedChannelId,
    disconnect: () => {
      const channelId = connectedChannelId();
      if (channelId !== null) onVoiceChannelLeave(channelId);
      try {
        channelManager().leaveChannel(true);
      } catch {
        // Cleared either way.
      }
      if (channelId !== null) onDisconnected(channelId);
      clearActiveVoiceSession();
      resetModeration();
      clearCurrentVoice();
    },
    findVoiceChannel: async (channelId) => {
      const listed = getGuildState().channels.find((c) => c.id === channelId);
      if (listed) return listed.type === 'voice' ? listed : null;
      try {
        const answer = (await guildApi.getChannel(channelId)) as { channel?: Record<string, unknown> } & Record<string, unknown>;
        const c = (answer?.channel ?? answer) as { id?: unknown; name?: unknown; type?: unknown; guild_id?: unknown; voice_bitrate?: unknown };
        return c && c.type === 'voice' && Number(c.id) === channelId ? { id: channelId, name: String(c.name ?? ''), guild_id: Number(c.guild_id) || null, voice_bitrate: c.voice_bitrate } : null;
      } catch {
        return null;
      }
    },
    switchTo: (channel) => switchToVoiceChannel({ ...channel, guild_id: channel.guild_id ?? null }),
  }),
);

if (typeof window !== 'undefined') {
  // The call flow takes the call events from the start.
  callFlow();
  // The end-to-end tests drive the call core through this before the call interface exists.
  if ((window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) void import('./testHandle').then((m) => m.installCallTestHandle());
}
