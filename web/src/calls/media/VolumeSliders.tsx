// The per-participant volume sliders of the user menu, for someone else in the current voice
// channel or call: the microphone always, the screen share while that participant shares.
import { useEffect, useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import type { CallManager } from '../CallManager';

export const sliderValue = (volume: number | undefined) =>
  typeof volume === 'number' && Number.isFinite(volume) ? Math.min(200, Math.max(0, Math.round(volume * 100))) : 100;

export interface VolumeSlidersProps {
  userId: number;
  manager: CallManager;
  sessionId: number | string;
}

export function VolumeSliders({ userId, manager, sessionId }: VolumeSlidersProps) {
  const { t } = useTranslation();
  const read = () => ({
    mic: manager.getRemoteParticipantVolume(userId, 'microphone'),
    share: manager.getRemoteParticipantVolume(userId, 'screenShare'),
    sharing: !!manager.getRemoteScreenTrack(userId, sessionId) || manager.isRemoteScreenShareAvailable(userId, sessionId),
    shareAudio: !!manager.getRemoteScreenAudioTrack(userId, sessionId),
  });
  const [state, setState] = useState(read);

  useEffect(() => {
    if (manager.getRemoteParticipantVolume(userId, 'microphone') === undefined) manager.setRemoteParticipantVolume(userId, 1, 'microphone');
    if (manager.getRemoteScreenAudioTrack(userId, sessionId) && manager.getRemoteParticipantVolume(userId, 'screenShare') === undefined) {
      manager.setRemoteParticipantVolume(userId, 1, 'screenShare');
    }
    setState(read());
    const refresh = (uid: number) => uid === userId && setState(read());
    const offs = ['remoteScreenTrack', 'remoteScreenTrackRemoved', 'remoteScreenAudioTrack', 'remoteScreenAudioTrackRemoved', 'remoteVolumeChanged'].map((name) =>
      manager.on(name, refresh as never),
    );
    return () => offs.forEach((off) => off());
    // The manager and the user fix the menu; `read` closes over them.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [manager, userId, sessionId]);

  const slider = (label: string, kind: 'microphone' | 'screenShare', volume: number | undefined, disabled = false) => {
    const value = sliderValue(volume);
    return (
      <label className="user-menu__volume">
        <span>{label}</span>
        <input
          type="range"
          min={0}
          max={200}
          step={5}
          value={value}
          disabled={disabled}
          onChange={(e) => manager.setRemoteParticipantVolume(userId, Number(e.target.value) / 100, kind)}
        />
        <span>{value}%</span>
      </label>
    );
  };

  const streamLabel = state.shareAudio ? t.call.streamVolume : t.call.streamVolumeNoAudio;
  return (
    <div className="user-menu__volumes">
      {slider(t.call.userVolume, 'microphone', state.mic)}
      {state.sharing && slider(streamLabel, 'screenShare', state.share, !state.shareAudio)}
    </div>
  );
}
