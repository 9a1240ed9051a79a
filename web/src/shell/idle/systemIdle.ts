// How long the user's whole session has been idle, as the shell's platform layer tells it.
import { invokeCommand } from '../bridge/invoke';
import { isInsideShell } from '../bridge/platform';

/** Milliseconds since the session's last keyboard or pointer input, or null when unknown. Never rejects. */
export async function getSystemIdleMs(): Promise<number | null> {
  if (!isInsideShell()) return null;
  try {
    const value = await invokeCommand<unknown>('get_system_idle_ms_command');
    return typeof value === 'number' && Number.isFinite(value) ? value : null;
  } catch {
    return null;
  }
}
