// Plugs the calls layer into the layers below: the call events of the main socket (through
// messaging's seams), the channel list's voice side, and the leave on unload.
import { createElement } from 'react';
import { registerVoiceNodeProbe } from '../communities/admin/voiceProbe';
import { registerGuildVoice } from '../communities/guildStore';
import { registerUserMenuContent } from '../communities/people/peopleStore';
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
import { measureMediaNode } from './mediaNodes';
import { UserMenuVolumes } from './media/userMenuVolumes';
import { askMicrophoneOnce } from './microphonePermission';
import { allCallManagers, connectedVoice, directCallManager, channelManager, joinVoiceChannel, leaveVoiceChannel } from './voiceChannels';

const deps: CallEventDeps = { isDoNotDisturb: () => seams().isDoNotDisturb(), managers: allCallManagers };

registerMessagingSeams({
  handleIncomingCall: (data) => handleIncomingCall(deps, data),
  handleCallAnswered: (data) => void handleParticipantJoined(data),
  handleParticipantLeft,
  handleCallEnded,
  handleMediaNodeChange: (data) => handleMediaNodeChange(deps, data),
  handleVoiceModeration,
});

// The signed-in shell starts the one-time microphone request shortly after it mounts.
registerSignedInFeatures({ checkMicrophonePermission: () => askMicrophoneOnce().then(() => {}) });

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

registerGuildVoice({
  connectedVoice,
  joinVoiceChannel: (channel) => void joinVoiceChannel(channel).catch((e: unknown) => console.error('[Calls] voice join failed', e)),
  leaveVoice: leaveVoiceChannel,
});

if (typeof window !== 'undefined') {
  window.addEventListener('pagehide', () => {
    for (const m of allCallManagers()) if (m.getActiveConnection()) m.disconnect();
  });
  // The end-to-end tests drive the call core through this before the call interface exists.
  if ((window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) void import('./testHandle').then((m) => m.installCallTestHandle());
}
