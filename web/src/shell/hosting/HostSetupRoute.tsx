// Where the host setup panel opens until the settings dialog offers its "hosts" section: the
// signed-in route "#/settings/hosts", while developer mode is on.

import { Suspense, lazy, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../core/settings';
import type { AppOverlayProps } from '../routing/registry';
import { DialogHeader, DialogOverlay, DialogSurface, Icon, useDelayedVisibility, useDialogKeys, useDisableTransparency } from './deps';
import { HOST_SETUP_ROUTE, HOST_SETUP_SECTION } from './section';
import { useHostTexts } from './texts';
import './hosting.css';

const HOST_SETUP_LAYER = 1000;

const HostSetupPanel = lazy(() => import('./HostSetupPanel').then((m) => ({ default: m.HostSetupPanel })));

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

export function HostSetupRoute({ signedIn }: AppOverlayProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const developerMode = useDeveloperMode();
  const open = signedIn && developerMode && location.pathname === HOST_SETUP_ROUTE;
  // A host switch (opening a finished host) rewrites the address without telling the router.
  useEffect(() => {
    if (!open) return;
    const onSwitched = () => navigate('/', { replace: true });
    window.addEventListener('tuvimo_host_session_ready', onSwitched);
    return () => window.removeEventListener('tuvimo_host_session_ready', onSwitched);
  }, [open, navigate]);
  if (!open) return null;
  return <HostSetupDialog onClose={() => navigate('/')} />;
}

function HostSetupDialog({ onClose }: { onClose: () => void }) {
  const { pair } = useHostTexts();
  const opaque = useDisableTransparency();
  const { isAnimating } = useDelayedVisibility(true);
  const title = pair(...HOST_SETUP_SECTION.label);
  useDialogKeys(true, HOST_SETUP_LAYER, (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    onClose();
  });
  return (
    <DialogOverlay
      className="host-setup-overlay"
      ariaLabel={title}
      zIndex={HOST_SETUP_LAYER}
      isAnimating={isAnimating}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <DialogSurface className="host-setup-surface" disableTransparency={opaque} isAnimating={isAnimating}>
        <DialogHeader
          title={
            <span className="host-setup-title">
              <Icon name={HOST_SETUP_SECTION.icon} size={16} />
              {title}
            </span>
          }
          subtitle={pair(...HOST_SETUP_SECTION.description)}
          action={
            <button type="button" className="modal-form-close" aria-label={pair('Закрыть', 'Close')} title={pair('Закрыть', 'Close')} onClick={onClose}>
              <Icon name="close" size={16} />
            </button>
          }
        />
        <div className="host-setup-body">
          <Suspense fallback={<div className="host-note">…</div>}>
            <HostSetupPanel onRequestClose={onClose} />
          </Suspense>
        </div>
      </DialogSurface>
    </DialogOverlay>
  );
}
