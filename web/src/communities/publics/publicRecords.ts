// A public and one of its posts as the server sends them.
type Json = Record<string, unknown>;

export interface PublicDetail {
  id: number;
  owner_id: number;
  title: string;
  description: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  owner_display_name?: string | null;
  owner_username?: string | null;
  host_hostname?: string;
  host_login?: string;
  subscriber_count?: number;
  comments_enabled?: boolean;
  slug: string | null;
  searchable?: boolean;
  can_manage?: boolean;
  default_chat_background?: unknown;
}

export interface PublicPost {
  id: number;
  public_id: number;
  author_id: number;
  content: string;
  created_at: string;
  edited_at: string | null;
  parent_id: number | null;
  username?: string | null;
  display_name?: string | null;
  avatar_url?: string | null;
  file_ids?: number[];
  files?: Json[];
  message_subtype?: string | null;
  comment_count?: number;
  view_count?: number;
  last_commenter_avatars?: string[] | null;
  reactions?: Json[];
  reply_to?: Json | null;
  reply_to_id?: number | null;
  forwarded?: unknown;
  /** Set while the leaving animation runs. */
  leaving?: boolean;
}
