// Starts the preferences sync with the signed-in frame and removes its triggers with it.
import { useEffect } from 'react';
import { startPreferencesSync } from './preferencesSync';

export function PreferencesSyncStarter() {
  useEffect(() => startPreferencesSync(), []);
  return null;
}
