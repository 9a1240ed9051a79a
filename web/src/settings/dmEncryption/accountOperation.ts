// One operation at a time on the account's protection; a change of host or session stops it.
import { useEffect, useRef, useState } from 'react';
import { currentSession } from '../../shell/api/requestCore';

export function useAccountOperation(onSessionChanged?: () => void) {
  const [busy, setBusy] = useState(false);
  const controller = useRef<AbortController | null>(null);
  const changed = useRef(onSessionChanged);
  changed.current = onSessionChanged;

  useEffect(() => {
    const session = JSON.stringify(currentSession());
    const timer = setInterval(() => {
      if (JSON.stringify(currentSession()) === session) return;
      controller.current?.abort();
      changed.current?.();
    }, 1000);
    return () => {
      clearInterval(timer);
      controller.current?.abort();
    };
  }, []);

  /** Runs the operation unless one runs; its outcome is reported only while it was not stopped. */
  const run = <T>(operation: (signal: AbortSignal) => Promise<T>, done: (value: T) => void, failed: (error: unknown) => void) => {
    if (busy) return;
    const abort = new AbortController();
    controller.current = abort;
    setBusy(true);
    operation(abort.signal)
      .then((value) => !abort.signal.aborted && done(value), (error) => !abort.signal.aborted && failed(error))
      .finally(() => setBusy(false));
  };
  return { busy, run };
}
