// The open conversation's header button and the panel it opens with the shared-content browser;
// opening a message from it jumps the conversation to that message (a public's caller says how).
import { useEffect, useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import { openChannel } from '../channelJump';
import { SharedContentBrowser } from './SharedContentBrowser';
import type { SharedKind } from './sharedContent';

export interface ChatSharedContentProps {
  kind?: SharedKind;
  /** The channel or public. */
  id: number;
  /** Opens a message of the conversation (a channel jumps to it by default). */
  onOpen?: (messageId: number) => void;
}

export function ChatSharedContent({ kind = 'channel', id, onOpen }: ChatSharedContentProps) {
  const [open, setOpen] = useState(false);
  const { t } = useTranslation();
  const title = t.messages.shared.title;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && !e.defaultPrevented && setOpen(false);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  return (
    <>
      <button type="button" className="chat-open__shared-button" aria-label={title} title={title} aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        🗂
      </button>
      {open && (
        <aside className="chat-shared-panel" aria-label={title}>
          <header className="chat-shared-panel__head">
            <span>{title}</span>
            <button type="button" aria-label={t.common.close} onClick={() => setOpen(false)}>
              ✕
            </button>
          </header>
          <SharedContentBrowser kind={kind} id={id} onOpen={onOpen ?? ((messageId) => void openChannel(id, messageId))} />
        </aside>
      )}
    </>
  );
}
