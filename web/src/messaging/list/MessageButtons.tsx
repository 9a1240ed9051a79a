// A bot's button rows below a message, and the replies only the viewer sees. A push button sends
// an interaction (one press of a block at a time; a failed one stays disabled while the message
// is shown); a link button opens only an absolute http or https address.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../shell/api/api';
import { translate, useTranslation } from '../../shell/i18n';
import { validateEmbeds } from '../embeds';
import type { ButtonRow, MessageButton } from '../records';
import { MessageText } from '../render/ChatMarkdownRenderer';
import { EmbedCards, EmojiText } from '../render/EmbedCards';

export const RELEASE_AFTER_MS = 900;

const STYLE_CLASS: Record<number, string> = { 1: 'message-button--primary', 2: 'message-button--secondary', 3: 'message-button--success', 4: 'message-button--danger' };

/** The address a link button may open, or null. */
export function buttonAddress(url: string | null): string | null {
  if (!url) return null;
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null;
  } catch {
    return null;
  }
}

function Face({ button }: { button: MessageButton }) {
  return (
    <>
      {button.emoji && (
        <span className="message-button__emoji">
          <EmojiText text={button.emoji} />
        </span>
      )}
      {button.label}
    </>
  );
}

export function MessageButtons({ messageId, rows, send = api.createInteraction }: { messageId: number; rows: ButtonRow[]; send?: (messageId: number, customId: string) => Promise<unknown> }) {
  const [inFlight, setInFlight] = useState<string | null>(null);
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState('');
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  if (rows.length === 0) return null;

  const press = (button: MessageButton) => {
    const id = button.custom_id;
    if (!id || button.disabled || inFlight !== null || failed.has(id)) return;
    setInFlight(id);
    setError('');
    send(messageId, id).then(
      () => setTimeout(() => live.current && setInFlight(null), RELEASE_AFTER_MS),
      (e: unknown) => {
        if (!live.current) return;
        setInFlight(null);
        setFailed((f) => new Set(f).add(id));
        setError(e instanceof Error && e.message ? e.message : translate().messages.buttonFailed);
      },
    );
  };

  return (
    <div className="message-buttons" onClick={(e) => e.stopPropagation()}>
      {rows.map((row, r) => (
        <div key={r} className="message-buttons__row">
          {row.components.map((b, i) => {
            const cls = `message-button ${STYLE_CLASS[b.style] ?? STYLE_CLASS[2]}`;
            if (!b.custom_id) {
              const href = b.disabled ? null : buttonAddress(b.url);
              return href ? (
                <a key={i} className={cls} href={href} target="_blank" rel="noopener noreferrer">
                  <Face button={b} />
                </a>
              ) : (
                <span key={i} className={`${cls} message-button--inert`} aria-disabled="true">
                  <Face button={b} />
                </span>
              );
            }
            const id = b.custom_id;
            return (
              <button key={i} type="button" className={cls} data-custom-id={id} disabled={b.disabled || inFlight === id || failed.has(id)} onClick={() => press(b)}>
                <Face button={b} />
              </button>
            );
          })}
        </div>
      ))}
      {error && (
        <div className="message-buttons__error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

/** One reply of a bot that only the viewer sees. */
export function EphemeralReply({ reply, onDismiss }: { reply: Record<string, unknown>; onDismiss: (id: unknown) => void }) {
  const { messages } = useTranslation().t;
  const embeds = Array.isArray(reply.embeds) ? validateEmbeds(reply.embeds) : null;
  return (
    <div className="ephemeral-reply" data-ephemeral-id={String(reply.id)}>
      <div className="ephemeral-reply__head">
        <span>{messages.onlyForYou}</span>
        <button type="button" className="ephemeral-reply__close" aria-label={messages.dismiss} title={messages.dismiss} onClick={() => onDismiss(reply.id)}>
          ✕
        </button>
      </div>
      {typeof reply.content === 'string' && reply.content && <div className="ephemeral-reply__text">{reply.content}</div>}
      {embeds && <EmbedCards embeds={embeds} Text={MessageText} />}
    </div>
  );
}
