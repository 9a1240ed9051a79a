// Beside the signed-in chat view: starts the notification tracking and routes every notification
// click to what it names (the chat at its message, the public, or the call flow).
import { useEffect } from 'react';
import { callFlow } from '../../calls/callFlow';
import { openChannel } from '../../messaging/channelJump';
import { openPublic } from '../../communities/publics/publicStore';
import { onNotificationClick, type NotificationClickPayload } from './notificationClicks';
import { initNotificationTracking } from './notifications';

export function routeNotificationClick(payload: NotificationClickPayload): void {
  if (payload.type === 'message') {
    if (!Number.isSafeInteger(payload.channelId) || payload.channelId <= 0) return;
    void openChannel(payload.channelId, payload.messageId ?? null);
    return;
  }
  if (payload.type === 'public') {
    if (Number.isSafeInteger(payload.publicId) && payload.publicId > 0) openPublic(payload.publicId);
    return;
  }
  if (payload.type === 'call') {
    void callFlow()
      .handleCallNotification(payload as Parameters<ReturnType<typeof callFlow>['handleCallNotification']>[0])
      .catch((error: unknown) => console.error('Failed to process call notification payload', error));
  }
}

export function NotificationRouter(): null {
  useEffect(() => {
    initNotificationTracking();
    return onNotificationClick((payload) => routeNotificationClick(payload as NotificationClickPayload));
  }, []);
  return null;
}
