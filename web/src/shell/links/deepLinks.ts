// Scheme links handed over by the desktop shell (at start and on a second launch).
import { loadNativeCore, loadNativeEvent } from '../bridge/native';
import { openShareLink, parseDeepLink } from './shareLinks';

export const DEEP_LINK_EVENT = 'deep-link://new-url';

/** Opens the first entry of the payload that parses; answers whether one was opened. */
export function handleDeepLinkPayload(payload: unknown): boolean {
  if (!Array.isArray(payload)) return false;
  for (const entry of payload) {
    if (typeof entry !== 'string') continue;
    const link = parseDeepLink(entry);
    if (link) {
      openShareLink(link);
      return true;
    }
  }
  return false;
}

export async function installDeepLinkListener(): Promise<void> {
  if (typeof window === 'undefined' || !window.__TUVIMO_INTERNALS__) return;
  const [{ invoke }, { listen }] = await Promise.all([loadNativeCore(), loadNativeEvent()]);
  let opened = false;
  await listen<unknown>(DEEP_LINK_EVENT, (event) => {
    if (handleDeepLinkPayload(event.payload)) opened = true;
  });
  const current = await invoke<unknown>('plugin:deep-link|get_current');
  if (!opened) handleDeepLinkPayload(current);
}
