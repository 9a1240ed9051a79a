// The signed-in shell's activity hook: one publisher while the client runs inside a shell.
import { useEffect } from 'react';
import { getApiUrl } from '../../shell/api/addresses';
import { apiRequest } from '../../shell/api/requestCore';
import { getTokenPayload } from '../../shell/api/sessionStore';
import { isInsideShell } from '../../shell/bridge/platform';
import { loadSettings } from '../../shell/core/settings';
import type { PublishedActivity } from './activityClient';
import { ActivityPublisher, defaultPublisherDeps } from './publisher';

/** PUT /api/status with the published activities. */
export function updateStatus(body: { activities: PublishedActivity[] }, signal?: AbortSignal): Promise<unknown> {
  return apiRequest('/api/status', { method: 'PUT', body: JSON.stringify(body), signal });
}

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
        publish: (activities, signal) => updateStatus({ activities }, signal),
      }),
    );
    publisher.start();
    return () => publisher.stop();
  }, []);
}
