// The signed-in shell's activity hook: one publisher while the client runs inside a shell.
import { useEffect } from 'react';
import { getApiUrl } from '../../shell/api/addresses';
import { getTokenPayload } from '../../shell/api/sessionStore';
import { isInsideShell } from '../../shell/bridge/platform';
import { loadSettings } from '../../shell/core/settings';
import { socialApi } from '../socialApi';
import { ActivityPublisher, defaultPublisherDeps } from './publisher';


export function useActivityReporting(): void {
  useEffect(() => {
    if (!isInsideShell()) return undefined;
    const publisher = new ActivityPublisher(
      defaultPublisherDeps({
        account: () => {
          const userId = getTokenPayload()?.userId;
          return userId === undefined || userId === null ? null : { apiBase: getApiUrl(), userId: String(userId) };
        },
        settings: () => loadSettings().activity,
        publish: (activities, signal) => socialApi.updateStatus({ activities }, signal),
      }),
    );
    publisher.start();
    return () => publisher.stop();
  }, []);
}
