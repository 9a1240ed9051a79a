// The floating audio player: protocol, the controller of main and the seams to the chat's player.
export * from './floatingAudioProtocol';
export { FloatingAudioProvider, useFloatingAudio, type FloatingAudioValue } from './FloatingAudioProvider';
export { registerPlayerSource, type PlayerSource, type PlayerSnapshot, type PlayerTrack, type PlayerQueueItem } from './playerSource';
export { registerAudioPlayerSurface, type AudioPlayerSurfaceProps, type PlayerSurfaceState } from './playerSurface';
export { DETACH_FAILED_TEXT, type BarRect } from './controller';
