// Where the settings dialog lives: loaded on its first opening and kept mounted afterwards. It
// opens on `tuvimoOpenSettings` (the own-status panel, the call controls' "open-settings") and on
// the host setup's address "#/settings/hosts" while developer mode is on.
import { Suspense, lazy, useCallback, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { askAndSignOut } from '../shell/signedIn/signOut';
import { showAppToast } from '../shell/signedIn/useNotificationCenter';
import { HOST_SETUP_ROUTE } from '../shell/hosting/section';
import { useDeveloperMode } from '../shell/hosting/developerMode';
import type { AppOverlayProps } from '../shell/routing/registry';

export const OPEN_SETTINGS_EVENT = 'tuvimoOpenSettings';

const SettingsDialog = lazy(() => import('./frame/SettingsDialog'));

export function SettingsHost({ signedIn }: AppOverlayProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const developerMode = useDeveloperMode();
  const [loaded, setLoaded] = useState(false);
  const [open, setOpen] = useState(false);
  const [initialSection, setInitialSection] = useState<string | undefined>(undefined);
  const onHostRoute = location.pathname === HOST_SETUP_ROUTE;

  useEffect(() => {
    const onOpen = () => {
      setLoaded(true);
      setInitialSection(undefined);
      setOpen(true);
    };
    window.addEventListener(OPEN_SETTINGS_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onOpen);
  }, []);

  useEffect(() => {
    if (!signedIn || !onHostRoute || !developerMode) return;
    setLoaded(true);
    setInitialSection('hosts');
    setOpen(true);
  }, [signedIn, onHostRoute, developerMode]);

  useEffect(() => {
    if (!signedIn) setOpen(false);
  }, [signedIn]);

  const close = useCallback(() => {
    setOpen(false);
    if (window.location.hash.startsWith(`#${HOST_SETUP_ROUTE}`)) navigate('/', { replace: true });
  }, [navigate]);

  if (!signedIn || !loaded) return null;
  return (
    <Suspense fallback={null}>
      <SettingsDialog
        isOpen={open}
        onClose={close}
        initialSection={initialSection}
        onLogout={() => {
          // The same question as everywhere; a failed sign-out says so over the screen.
          void askAndSignOut().then((failure) => failure && showAppToast({ type: 'error', title: failure }));
        }}
      />
    </Suspense>
  );
}
