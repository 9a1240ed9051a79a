// The open conversation's header button and the panel it opens with the shared-content browser;
// opening a message from it jumps the conversation to that message.
import { useEffect, useState } from 'react';
import { openChannel } from '../channelJump';
import { SharedContentBrowser } from './SharedContentBrowser';
import { isRu } from './sharedContent';

export function ChatSharedContent({ channelId }: { channelId: number }) {
  const [open, setOpen] = useState(false);
  const ru = isRu();
  const title = ru ? 'Общие материалы' : 'Shared content';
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
            <button type="button" aria-label={ru ? 'Закрыть' : 'Close'} onClick={() => setOpen(false)}>
              ✕
            </button>
          </header>
          <SharedContentBrowser kind="channel" id={channelId} onOpen={(messageId) => void openChannel(channelId, messageId)} />
        </aside>
      )}
    </>
  );
}
