// Hands the player bar's drawing to the shell, for the in-app bar and the floating window alike.
import { registerAudioPlayerSurface } from '../../shell/floatingAudio';
import { AudioPlayerSurface } from './AudioPlayerSurface';

registerAudioPlayerSurface(AudioPlayerSurface);
