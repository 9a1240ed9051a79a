// The message box's two spelling switches, following the preference as the settings change it.
import { useEffect, useState } from 'react';
import { hasDesktopShellFeatures } from '../bridge/platform';
import { DESKTOP_PREFS_CHANGED_EVENT } from '../core/desktopPrefs';
import { isSpellcheckEnabled } from './spellcheck';

export function useSpellcheckSwitches(): { spellCheck: boolean; spellHighlight: boolean } {
  const [enabled, setEnabled] = useState(isSpellcheckEnabled);
  useEffect(() => {
    const reread = () => setEnabled(isSpellcheckEnabled());
    window.addEventListener(DESKTOP_PREFS_CHANGED_EVENT, reread);
    return () => window.removeEventListener(DESKTOP_PREFS_CHANGED_EVENT, reread);
  }, []);
  const native = enabled && hasDesktopShellFeatures();
  return { spellCheck: enabled && !native, spellHighlight: native };
}
