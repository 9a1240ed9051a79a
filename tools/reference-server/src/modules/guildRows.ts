// The rows of a server and its channels, as the guild modules read them.
export interface GuildRow {
  id: number;
  name: string;
  slug: string | null;
  owner_id: number;
  description: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  created_at: string;
  searchable?: number;
  notification_level?: string;
  welcome_channel_id?: number | null;
  default_chat_background?: string | null;
}

export interface ChannelRow {
  id: number;
  /** Null for a direct chat. */
  guild_id: number | null;
  name: string;
  type: string;
  position: number;
}
