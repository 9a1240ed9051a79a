// The `hosts` section: the host setup panel inside the settings dialog.
import { Suspense, lazy } from 'react';
import type { SettingsPartProps } from '../tabs';
import '../../shell/hosting/hosting.css';

const HostSetupPanel = lazy(() => import('../../shell/hosting/HostSetupPanel').then((m) => ({ default: m.HostSetupPanel })));

export function HostsSection({ requestClose }: SettingsPartProps) {
  return (
    <div className="settings-section-grid pb-6 settings-hosts">
      <Suspense fallback={<div className="host-note">…</div>}>
        <HostSetupPanel onRequestClose={requestClose} />
      </Suspense>
    </div>
  );
}
