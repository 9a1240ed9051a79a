// The microphone state a voice channel is joined with: the user's own last choice only. A mute the
// user did not choose (a moderator's lock, the media node enforcing one, a microphone test) is
// never kept, so the next join or a moderator's move does not carry it into another channel.
import { localGet, localSet } from '../shell/core/storage';

export const MUTED_KEY = 'tuvimo_voice_muted';

export const storedVoiceMute = (): boolean => localGet(MUTED_KEY) === 'true';

export function storeVoiceMute(muted: boolean): void {
  localSet(MUTED_KEY, String(muted));
}
