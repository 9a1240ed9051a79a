// Developer mode as the settings record holds it, followed across windows and tabs.
import { useEffect, useState } from 'react';
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../core/settings';

function readDeveloperMode(): boolean {
  try {
    return loadSettings().developerMode === true;
  } catch {
    return false;
  }
}

export function useDeveloperMode(): boolean {
  const [on, setOn] = useState(readDeveloperMode);
  useEffect(() => {
    const update = () => setOn(readDeveloperMode());
    window.addEventListener(SETTINGS_CHANGED_EVENT, update);
    window.addEventListener('storage', update);
    return () => {
      window.removeEventListener(SETTINGS_CHANGED_EVENT, update);
      window.removeEventListener('storage', update);
    };
  }, []);
  return on;
}
