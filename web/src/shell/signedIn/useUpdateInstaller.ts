// The desktop update as the title bar shows it: the available update, whether it installs, the
// last failure. Read from the updater module while the title bar lives.
import { useCallback, useEffect, useRef, useState } from 'react';
import { getRegistered } from '../routing/registry';

interface UpdateSubscriptions {
  subscribeToUpdate?: (listener: (update: unknown) => void) => () => void;
  subscribeToInstallation?: (listener: (installing: boolean, error: string | null) => void) => () => void;
  installUpdateInBackground?: (update?: unknown) => Promise<unknown>;
}

export interface UpdateInstallerState {
  update: unknown;
  installing: boolean;
  installError: string | null;
  installInBackground: () => void;
}

export function useUpdateInstaller(): UpdateInstallerState {
  const [update, setUpdate] = useState<unknown>(null);
  const [installing, setInstalling] = useState(false);
  const [installError, setInstallError] = useState<string | null>(null);
  const updater = useRef<UpdateSubscriptions | null>(null);
  const latest = useRef<unknown>(null);

  useEffect(() => {
    const load = getRegistered('updater');
    if (!load) return;
    let live = true;
    const stops: Array<() => void> = [];
    load()
      .then((module) => {
        if (!live) return;
        const m = module as unknown as UpdateSubscriptions;
        updater.current = m;
        if (m.subscribeToUpdate) {
          stops.push(
            m.subscribeToUpdate((next) => {
              latest.current = next ?? null;
              setUpdate(next ?? null);
            }),
          );
        }
        if (m.subscribeToInstallation) {
          stops.push(
            m.subscribeToInstallation((busy, error) => {
              setInstalling(!!busy);
              setInstallError(error ? String(error) : null);
            }),
          );
        }
      })
      .catch(() => {});
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, []);

  const installInBackground = useCallback(() => {
    const m = updater.current;
    if (!m?.installUpdateInBackground || !latest.current) return;
    // The installation listener carries the error.
    m.installUpdateInBackground(latest.current).catch(() => {});
  }, []);

  return { update, installing, installError, installInBackground };
}
