/** A chat's last message as its list row shows it. */
export interface LastMessagePreview {
  content: string;
  created_at: string;
  user_id: number;
  file_ids?: unknown;
  message_subtype?: unknown;
}
