// The last-message preview of each chat, as the chat list shows it. A new message, the viewer's
// own send included, takes the preview; an edit or a reaction (an update of a message) takes it
// only when that message is not older than the one shown.
import { updateChat, getChat } from './openChat';
import type { LastMessagePreview } from './lastMessagePreview';

type Json = Record<string, unknown>;

export const previewOf = (m: Json): LastMessagePreview => ({
  content: typeof m.content === 'string' ? m.content : '',
  created_at: typeof m.created_at === 'string' ? m.created_at : new Date().toISOString(),
  user_id: typeof m.user_id === 'number' ? m.user_id : 0,
  file_ids: m.file_ids,
  message_subtype: m.message_subtype,
});

/** The chat's newest message (or none, when it has none left). */
export function setPreview(channelId: number, m: Json | null): void {
  const preview = m ? previewOf(m) : null;
  updateChat((s) => ({ previews: { ...s.previews, [String(channelId)]: preview } }));
}

const timeOf = (value: unknown) => (typeof value === 'string' ? Date.parse(value) : NaN);

/** A changed message: the preview follows it unless the chat shows a newer one. */
export function previewChange(channelId: number, m: Json): void {
  const shown = getChat().previews[String(channelId)];
  // A change without a readable time cannot be placed: it never replaces what is shown.
  if (shown && !(timeOf(m.created_at) >= timeOf(shown.created_at))) return;
  setPreview(channelId, m);
}
