// The per-participant volume sliders of the user menu, for someone else in the current voice
// channel or call: the microphone always, the screen share while that participant shares.
import { useEffect, useState } from 'react';
import { getCurrentLanguage } from '../../shell/i18n/useTranslation';
import type { CallManager } from '../CallManager';

const USER_VOLUME: Record<string, string> = {
  ru: 'Громкость пользователя',
  en: 'User volume',
  uk: 'Гучність користувача',
  de: 'Benutzerlautstärke',
  fr: 'Volume de l’utilisateur',
  es: 'Volumen del usuario',
  zh: '用户音量',
  ja: 'ユーザーの音量',
};
const STREAM_VOLUME: Record<string, string> = {
  ru: 'Громкость трансляции',
  en: 'Stream volume',
  uk: 'Гучність трансляції',
  de: 'Stream-Lautstärke',
  fr: 'Volume du partage',
  es: 'Volumen de la transmisión',
  zh: '直播音量',
  ja: '配信音量',
};

export const sliderValue = (volume: number | undefined) =>
  typeof volume === 'number' && Number.isFinite(volume) ? Math.min(200, Math.max(0, Math.round(volume * 100))) : 100;

export interface VolumeSlidersProps {
  userId: number;
  manager: CallManager;
  sessionId: number | string;
}

export function VolumeSliders({ userId, manager, sessionId }: VolumeSlidersProps) {
  const language = getCurrentLanguage();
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

  const streamLabel = (STREAM_VOLUME[language] ?? STREAM_VOLUME.en!) + (state.shareAudio ? '' : language === 'ru' ? ' (без звука)' : ' (no audio)');
  return (
    <div className="user-menu__volumes">
      {slider(USER_VOLUME[language] ?? USER_VOLUME.en!, 'microphone', state.mic)}
      {state.sharing && slider(streamLabel, 'screenShare', state.share, !state.shareAudio)}
    </div>
  );
}
