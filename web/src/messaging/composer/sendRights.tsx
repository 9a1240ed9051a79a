// What the open chat's rights allow the composer, as the guild layer reads them: files, a
// time-out's end; and the line shown in the composer's place when sending is refused, or when
// the rights could not be read (then with a button to read them again).
import { useCallback, useSyncExternalStore } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { seams } from '../seams';

function useRightsValue<T extends string | number | boolean | null>(read: () => T): T {
  const subscribe = useCallback((listener: () => void) => seams().subscribeSendRights(listener), []);
  return useSyncExternalStore(subscribe, read);
}

export interface ComposerRights {
  files: boolean;
  /** When the user's time-out ends (ms), or null. */
  timeoutUntil: number | null;
}

export function useComposerRights(): ComposerRights {
  const files = useRightsValue(() => seams().canSendInOpenChannel('files'));
  const timeoutUntil = useRightsValue(() => seams().openChannelTimeoutUntil());
  return { files, timeoutUntil };
}

/** In the composer's place while the user may not send in the open chat. */
export function SendRefusedStatus() {
  const text = useDictionaryText();
  const failed = useRightsValue(() => seams().sendRightsFailed());
  return (
    <p className="chat-composer__status" role="status">
      {failed ? text('messages.sendRightsFailed') : text('messages.sendNotAllowed')}
      {failed && (
        <>
          {' '}
          <button type="button" className="chat-composer__retry" onClick={() => seams().retrySendRights()}>
            {text('errors.retry')}
          </button>
        </>
      )}
    </p>
  );
}
