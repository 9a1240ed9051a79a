// The volume sliders as user-menu content: only for someone else in the voice channel or call
// the menu was opened from, while that session is the one in progress.
import { channelManager, directCallManager } from '../voiceChannels';
import { currentUserId } from '../voiceSocket';
import { VolumeSliders } from './VolumeSliders';

export function UserMenuVolumes({ userId, voiceChannelId, callId }: { userId: number; voiceChannelId: number | null; callId: string | null }) {
  if (userId === currentUserId()) return null;
  const call = directCallManager();
  const channel = channelManager();
  if (callId && call.getConnectedCallId() === callId) return <VolumeSliders userId={userId} manager={call} sessionId={callId} />;
  if (voiceChannelId !== null && channel.getConnectedChannelId() === voiceChannelId) {
    return <VolumeSliders userId={userId} manager={channel} sessionId={voiceChannelId} />;
  }
  return null;
}
