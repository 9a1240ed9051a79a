// The account's sessions on the server.

import { apiRequest } from '../requestCore';

export interface AccountSession {
  id: string | number;
  is_active: boolean;
  is_current: boolean;
  client_label: string | null;
  client_platform: string | null;
  user_agent: string | null;
  ip_address: string | null;
  city: string | null;
  country: string | null;
  created_at: string;
  last_seen_at: string | null;
}

export const sessionMethods = {
  getSessions: () => apiRequest<{ sessions: AccountSession[] }>('/api/sessions'),

  revokeSession: (id: string | number) =>
    apiRequest(`/api/sessions/${encodeURIComponent(String(id))}`, { method: 'DELETE' }),

  revokeOtherSessions: () => apiRequest('/api/sessions?except_current=1', { method: 'DELETE' }),
};
