import { useEffect, useState } from 'react';
import { SETTINGS_CHANGED_EVENT, loadSettings, type UiDensity } from '../core/settings';

function readDensity(): UiDensity {
  try {
    return loadSettings().uiDensity ?? 'cozy';
  } catch {
    return 'cozy';
  }
}

/** The interface density setting, following changes. */
export function useUiDensity(): UiDensity {
  const [density, setDensity] = useState(readDensity);
  useEffect(() => {
    const update = () => setDensity(readDensity());
    window.addEventListener(SETTINGS_CHANGED_EVENT, update);
    window.addEventListener('storage', update);
    return () => {
      window.removeEventListener(SETTINGS_CHANGED_EVENT, update);
      window.removeEventListener('storage', update);
    };
  }, []);
  return density;
}
