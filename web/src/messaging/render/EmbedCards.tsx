// Embed cards: a column of validated embeds, each with its colour border, thumbnail, author line,
// title, description and fields as markup, image and footer.
import { useMemo, type ComponentType, type ReactNode } from 'react';
import { getApiUrl } from '../../shell/api/addresses';
import { getCurrentLanguage } from '../../shell/i18n';
import { embedColor, type Embed } from '../embeds';
import type { MarkupContext } from './markupContext';
import './embeds.css';

/** The component that draws a markup text: passed in, as the markup renderer draws these cards in turn. */
type MessageTextComponent = ComponentType<{ content: string; context?: MarkupContext }>;

const EMOJI_TOKEN = /<a?:([A-Za-z0-9_-]+):(\d+)>|https?:\/\/[^\s/?#]+\/api\/expressions\/emoji\/(\d+)\/image(?:\?[^\s]*)?/g;

/** A short text with custom emoji references drawn as the current server's images. */
export function EmojiText({ text }: { text: string }) {
  const parts = useMemo(() => {
    const out: ReactNode[] = [];
    let last = 0;
    for (const m of text.matchAll(EMOJI_TOKEN)) {
      const at = m.index ?? 0;
      if (at > last) out.push(text.slice(last, at));
      const id = m[2] ?? m[3];
      const label = m[1] ? `:${m[1]}:` : ':emoji:';
      out.push(<img key={at} className="embed-emoji" src={`${getApiUrl().replace(/\/+$/, '')}/api/expressions/emoji/${id}/image`} alt={label} title={label} draggable={false} />);
      last = at + m[0].length;
    }
    if (last < text.length) out.push(text.slice(last));
    return out;
  }, [text]);
  return <>{parts}</>;
}

function Link({ href, className, children }: { href?: string; className: string; children: ReactNode }) {
  if (!href) return <span className={className}>{children}</span>;
  return (
    <a className={className} href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

function formatTimestamp(iso: string): string {
  const at = new Date(iso);
  try {
    return at.toLocaleString(getCurrentLanguage());
  } catch {
    return at.toLocaleString();
  }
}

function EmbedCard({ embed, context, Text }: { embed: Embed; context?: MarkupContext; Text: MessageTextComponent }) {
  const inner: MarkupContext = { ...context, mentionsAsText: true };
  return (
    <div className="embed-card" style={{ borderLeftColor: embedColor(embed) }} data-embed-color={embedColor(embed)}>
      {embed.thumbnail?.url && <img className="embed-thumbnail" src={embed.thumbnail.url} alt="" loading="lazy" referrerPolicy="no-referrer" />}
      {embed.author?.name && (
        <div className="embed-author">
          {embed.author.icon_url && <img className="embed-author-icon" src={embed.author.icon_url} alt="" referrerPolicy="no-referrer" />}
          <Link className="embed-author-name" href={embed.author.url}>
            <EmojiText text={embed.author.name} />
          </Link>
        </div>
      )}
      {embed.title && (
        <Link className="embed-title" href={embed.url}>
          <EmojiText text={embed.title} />
        </Link>
      )}
      {embed.description && (
        <div className="embed-description">
          <Text content={embed.description} context={inner} />
        </div>
      )}
      {embed.fields && embed.fields.length > 0 && (
        <div className="embed-fields">
          {embed.fields.map((f, i) => (
            <div key={i} className={f.inline ? 'embed-field embed-field--inline' : 'embed-field'}>
              <div className="embed-field-name">
                <EmojiText text={f.name} />
              </div>
              <div className="embed-field-value">
                <Text content={f.value} context={inner} />
              </div>
            </div>
          ))}
        </div>
      )}
      {embed.image?.url && <img className="embed-image" src={embed.image.url} alt="" loading="lazy" referrerPolicy="no-referrer" />}
      {(embed.footer?.text || embed.timestamp) && (
        <div className="embed-footer">
          {embed.footer?.icon_url && <img className="embed-footer-icon" src={embed.footer.icon_url} alt="" referrerPolicy="no-referrer" />}
          {embed.footer?.text && (
            <span className="embed-footer-text">
              <EmojiText text={embed.footer.text} />
            </span>
          )}
          {embed.footer?.text && embed.timestamp && <span className="embed-footer-dot"> • </span>}
          {embed.timestamp && <time dateTime={embed.timestamp}>{formatTimestamp(embed.timestamp)}</time>}
        </div>
      )}
    </div>
  );
}

/** Draws the embeds; `Text` draws their descriptions and field values as markup. */
export function EmbedCards({ embeds, context, Text }: { embeds: Embed[]; context?: MarkupContext; Text: MessageTextComponent }) {
  return (
    <div className="embed-column">
      {embeds.map((e, i) => (
        <EmbedCard key={i} embed={e} context={context} Text={Text} />
      ))}
    </div>
  );
}
