// The call manager's camera and screen operations as the views call them. The media side adds
// them to the manager; until it has, each is missing and the views hide or skip what needs it.
import { useEffect } from 'react';
import { AUDIO_SETTINGS_CHANGED_EVENT, loadAudioSettings } from '../../shell/core/mediaSettings';
import type { CallManager } from '../CallManager';

export interface ManagerMedia {
  setCameraEnabled?(on: boolean): Promise<boolean | undefined>;
  isCameraEnabled?(): boolean;
  getCameraFacingMode?(): 'user' | 'environment';
  switchCamera?(): Promise<boolean>;
  setScreenShareEnabled?(on: boolean): Promise<boolean | undefined>;
  isScreenShareEnabled?(): boolean;
  getLocalVideoTrack?(): MediaStreamTrack | undefined | null;
  getLocalScreenTrack?(): MediaStreamTrack | undefined | null;
  getRemoteVideoTrack?(userId: number, sessionId?: number | string): MediaStreamTrack | undefined;
  getRemoteScreenTrack?(userId: number, sessionId?: number | string): MediaStreamTrack | undefined;
  isRemoteCameraAvailable?(userId: number, sessionId?: number | string): boolean;
  isRemoteScreenShareAvailable?(userId: number, sessionId?: number | string): boolean;
  setRemoteScreenShareSubscriptions?(userIds: number[], sessionId: number | string, viewerKey: string): void;
}

export const mediaOf = (m: CallManager | null): ManagerMedia => (m ?? {}) as unknown as ManagerMedia;

export const hasVideoSupport = (m: CallManager | null) => typeof mediaOf(m).setCameraEnabled === 'function';

export const isLive = (t: MediaStreamTrack | null | undefined): t is MediaStreamTrack => !!t && t.readyState === 'live';

/** While `active`, every change of the audio settings (a device picked in the tray or the dialog) reaches the running call. */
export function useFollowAudioSettings(active: boolean, m: CallManager | null): void {
  useEffect(() => {
    if (!active || !m) return;
    const onChange = () => void m.updateAudioSettings(loadAudioSettings()).catch((e: unknown) => console.error('Failed to apply audio settings:', e));
    window.addEventListener(AUDIO_SETTINGS_CHANGED_EVENT, onChange);
    return () => window.removeEventListener(AUDIO_SETTINGS_CHANGED_EVENT, onChange);
  }, [active, m]);
}
