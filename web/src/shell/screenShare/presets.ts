// The screen-share quality presets, one table for the share picker and the call publisher.

export type ShareResolution = '720p' | '1080p' | 'original';
export type ShareBitrate = 'low' | 'medium' | 'high';
export type ShareMotion = 'sharp' | 'smooth';
export type SharePriority = 'low' | 'medium' | 'high';

export const SHARE_RESOLUTIONS: readonly ShareResolution[] = ['720p', '1080p', 'original'];
export const SHARE_FRAME_RATES: readonly number[] = [24, 30, 60];
export const SHARE_BITRATES: readonly ShareBitrate[] = ['low', 'medium', 'high'];

/** The size limit of a resolution preset; none for `original`. */
export const RESOLUTION_PRESETS: Record<ShareResolution, { width: number; height: number } | null> = {
  '720p': { width: 1280, height: 720 },
  '1080p': { width: 1920, height: 1080 },
  original: null,
};

export const BITRATE_PRESETS: Record<ShareBitrate, { sharp: number; smooth: number; priority: SharePriority }> = {
  low: { sharp: 1_500_000, smooth: 2_500_000, priority: 'low' },
  medium: { sharp: 3_500_000, smooth: 5_000_000, priority: 'medium' },
  high: { sharp: 6_000_000, smooth: 8_000_000, priority: 'high' },
};

export interface ScreenSharePublishOptions {
  maxBitrate: number;
  maxFramerate: number;
  priority?: SharePriority;
  degradationPreference?: 'maintain-framerate' | 'maintain-resolution' | 'balanced';
  contentHint?: 'motion' | 'detail' | 'text' | '';
}

function bitratePreset(bitrate: string) {
  return BITRATE_PRESETS[(bitrate in BITRATE_PRESETS ? bitrate : 'medium') as ShareBitrate];
}

/** 60 fps at `original` is too much to encode: it is shared at 30. */
export function effectiveFrameRate(fps: number, resolution: ShareResolution): number {
  return fps === 60 && resolution === 'original' ? 30 : fps;
}

/** The motion that an fps implies until the user picks one. */
export function motionForFrameRate(fps: number, resolution: ShareResolution): ShareMotion {
  return effectiveFrameRate(fps, resolution) >= 50 ? 'smooth' : 'sharp';
}

export function bitrateFor(bitrate: string, motion: ShareMotion): number {
  return bitratePreset(bitrate)[motion === 'smooth' ? 'smooth' : 'sharp'];
}

export function publishOptionsFor(
  fps: number,
  resolution: ShareResolution,
  bitrate: string,
  motion: ShareMotion,
): ScreenSharePublishOptions {
  const smooth = motion === 'smooth';
  return {
    maxBitrate: bitrateFor(bitrate, motion),
    maxFramerate: effectiveFrameRate(fps, resolution),
    priority: bitratePreset(bitrate).priority,
    degradationPreference: smooth ? 'maintain-framerate' : 'maintain-resolution',
    contentHint: smooth ? 'motion' : 'detail',
  };
}
