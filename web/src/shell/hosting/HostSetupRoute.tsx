// Where the host setup panel opens until the settings dialog offers its "hosts" section: the
// signed-in route "#/settings/hosts", while developer mode is on.

import { Suspense, lazy, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../core/settings';
import type { AppOverlayProps } from '../routing/registry';
import { HOST_SETUP_ROUTE, HOST_SETUP_SECTION } from './section';
import { useHostTexts } from './texts';
import './hosting.css';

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
  const { pair } = useHostTexts();
  const open = signedIn && developerMode && location.pathname === HOST_SETUP_ROUTE;
  // A host switch (opening a finished host) rewrites the address without telling the router.
  useEffect(() => {
    if (!open) return;
    const onSwitched = () => navigate('/', { replace: true });
    window.addEventListener('tuvimo_host_session_ready', onSwitched);
    return () => window.removeEventListener('tuvimo_host_session_ready', onSwitched);
  }, [open, navigate]);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !document.querySelector('.host-dialog-overlay')) navigate('/');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, navigate]);
  if (!open) return null;
  const close = () => navigate('/');
  const title = pair(...HOST_SETUP_SECTION.label);
  return (
    <div className="host-setup-overlay" role="dialog" aria-modal="true" aria-label={title} data-tuvimo-modal="true">
      <div className="host-setup-dialog">
        <header className="host-setup-dialog__header">
          <div>
            <h2>{title}</h2>
            <p>{pair(...HOST_SETUP_SECTION.description)}</p>
          </div>
          <button type="button" className="host-button" aria-label={pair('Закрыть', 'Close')} onClick={close}>
            ✕
          </button>
        </header>
        <div className="host-setup-dialog__body">
          <Suspense fallback={<div className="host-note">…</div>}>
            <HostSetupPanel onRequestClose={close} />
          </Suspense>
        </div>
      </div>
    </div>
  );
}
