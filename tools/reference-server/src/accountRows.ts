// The account rows a request carries: who is signed in, on which session, with which token.
export interface UserRow {
  id: number;
  email: string;
  username: string;
  display_name: string | null;
  password_hash: string;
  email_verified: number;
  registration_token_hash: string | null;
  locale: string | null;
  bio: string | null;
  status: string;
  created_at: string;
  deleted_at: string | null;
}

export interface SessionRow {
  id: string;
  user_id: number;
  created_at: string;
  last_seen_at: string;
  expires_at: number;
  revoked_at: string | null;
  client_platform: string | null;
  client_label: string | null;
  user_agent: string | null;
  ip_address: string | null;
  device_id: string | null;
}

export interface AuthInfo {
  user: UserRow;
  session: SessionRow;
  token: string;
}
