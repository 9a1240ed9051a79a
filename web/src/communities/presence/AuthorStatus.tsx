// A message author's custom status beside their name in the chat: the emoji with its text in a
// tooltip, or the text alone. It follows the author statuses presence keeps for the open chat.
import { usePresence } from './hooks';
import { StatusTooltip } from './StatusTooltip';

export function AuthorStatus({ userId }: { userId: number }) {
  const custom = usePresence().authorCustom[String(userId)];
  const text = custom?.custom_text?.trim() ?? '';
  if (custom?.custom_emoji) return <StatusTooltip emoji={custom.custom_emoji} text={text} />;
  if (!text) return null;
  return (
    <span className="message-author-status" title={text}>
      {text}
    </span>
  );
}
