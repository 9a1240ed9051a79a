// An emoji value: plain text, or the image of a custom emoji of a server.
const CUSTOM_EMOJI = /^https?:\/\/[^/?#\s]+\/api\/expressions\/emoji\/\d+\/image$/i;

/** An absolute web address of a server's custom emoji image, with nothing after "/image". */
export function isCustomEmojiUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const text = value.trim();
  if (!CUSTOM_EMOJI.test(text)) return false;
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}

export interface EmojiValueProps {
  value: string;
  size?: number;
  className?: string;
  showTooltip?: boolean;
}

export function EmojiValue({ value, size = 20, className, showTooltip = true }: EmojiValueProps) {
  if (isCustomEmojiUrl(value)) {
    return (
      <img
        className={['tuvimo-emoji-value', 'tuvimo-emoji-value--custom', className].filter(Boolean).join(' ')}
        src={value.trim()}
        width={size}
        height={size}
        alt=":emoji:"
        title={showTooltip ? ':emoji:' : undefined}
        draggable={false}
        loading="lazy"
        decoding="async"
        referrerPolicy="no-referrer"
      />
    );
  }
  return <span className={['tuvimo-emoji-value', className].filter(Boolean).join(' ')}>{value}</span>;
}
