// Push registration of the mobile shell.

import { getDeviceId } from '../clientHeaders';
import { getPushTransport } from '../deps';
import { apiRequest } from '../requestCore';

export const pushMethods = {
  registerPushToken: async (pushToken: string, transport?: string): Promise<void> => {
    await apiRequest('/api/notifications/register', {
      method: 'POST',
      body: JSON.stringify({
        push_token: pushToken,
        transport: transport || getPushTransport() || 'fcm',
        platform: 'android',
        device_id: getDeviceId(),
      }),
    });
  },
};
