// The user's clock setting as "12" or "24", re-read whenever the settings change.
import { useEffect, useState } from 'react';
import { SETTINGS_CHANGED_EVENT, getSetting } from './settings';

export function useTimeFormat(): '12' | '24' {
  const [format, setFormat] = useState(() => getSetting('timeFormat'));
  useEffect(() => {
    const reread = () => setFormat(getSetting('timeFormat'));
    window.addEventListener(SETTINGS_CHANGED_EVENT, reread);
    return () => window.removeEventListener(SETTINGS_CHANGED_EVENT, reread);
  }, []);
  return format === '12' ? '12' : '24';
}
