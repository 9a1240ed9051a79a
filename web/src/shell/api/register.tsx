// Plugs the connection indicator and the offline page into the client's root. Both are loaded
// eagerly: while offline a lazily loaded chunk may not be reachable.

import { registerConnectionIndicator, registerOfflinePage, type ConnectionIndicatorProps } from '../routing/registry';
import { ConnectionStatusToast } from './ui/ConnectionStatusToast';
import { OfflinePage } from './ui/OfflinePage';

function ConnectionIndicator({ offline, syncing, error, onRetry }: ConnectionIndicatorProps) {
  return <ConnectionStatusToast isOffline={offline} isSyncing={syncing} error={error} onRetry={onRetry} />;
}

registerConnectionIndicator(ConnectionIndicator);
registerOfflinePage(OfflinePage);
