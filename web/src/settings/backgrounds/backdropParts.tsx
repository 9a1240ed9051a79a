// The parts the chat view and the community dialogs take from here: the layer, the header entry
// that opens a conversation's settings (the dialog is loaded on first use), and the chooser in
// the server's form.
import { lazy, Suspense, useEffect, useState } from 'react';
import { api } from '../../shell/api/api';
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';
import type { BackgroundChooserProps, ChatBackdropParts } from '../../messaging/chatBackdrop';
import { blurBackgroundImage } from './blur';
import { announceChannelSettings, ChatBackdrop } from './ChatBackdrop';
import { ChatBackgroundSection, choiceHandlers } from './ChatBackgroundSection';
import { chatBackgroundBody, choiceFromServer, type BackgroundChoice } from './records';

const DmConversationSettingsDialog = lazy(() => import('./DmConversationSettingsDialog'));

type Json = Record<string, unknown>;

/** Reads the conversation again and hands its settings to the layer. */
async function rereadChannel(channelId: number): Promise<Json | null> {
  const answer = await api.getChannel<Json>(channelId, { requireFresh: true });
  const settings = answer && typeof answer.settings === 'object' ? (answer.settings as Json | null) : null;
  announceChannelSettings(channelId, settings);
  return settings;
}

function ConversationSettingsButton({ channelId }: { channelId: number }) {
  const text = useDictionaryText() as (key: string) => string;
  const [open, setOpen] = useState(false);
  const [shared, setShared] = useState<unknown>(null);
  const show = async () => {
    try {
      setShared((await rereadChannel(channelId))?.chat_background ?? null);
    } catch {
      setShared(null);
    }
    setOpen(true);
  };
  return (
    <>
      <button type="button" className="chat-open__settings-button" aria-label={text('app.conversationSettings')} title={text('app.conversationSettings')} onClick={() => void show()} data-conversation-settings="">
        <Icon name="settings" size={18} />
      </button>
      {open && (
        <Suspense fallback={null}>
          <DmConversationSettingsDialog
            open
            channelId={channelId}
            sharedBackground={shared}
            onClose={() => setOpen(false)}
            onSharedBackgroundSaved={async () => {
              await rereadChannel(channelId).catch(() => null);
            }}
          />
        </Suspense>
      )}
    </>
  );
}

/** The chooser for records in the server's form: a guild's, a channel's or a public's default. */
function ServerFormChooser({ title, hint, value, onChange, onError, disabled }: BackgroundChooserProps) {
  const [choice, setChoice] = useState<BackgroundChoice>(() => choiceFromServer(value));
  // A record read after the dialog opened replaces the choice, unless it is what we sent.
  const incoming = JSON.stringify(value ?? null);
  useEffect(() => {
    setChoice((current) => (JSON.stringify(chatBackgroundBody(current)) === JSON.stringify(chatBackgroundBody(choiceFromServer(value))) ? current : choiceFromServer(value)));
    // The record's JSON identifies it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [incoming]);
  const set = (next: BackgroundChoice) => {
    setChoice(next);
    onChange(chatBackgroundBody(next) as Parameters<BackgroundChooserProps['onChange']>[0]);
  };
  return (
    <ChatBackgroundSection title={title} hint={hint} disabled={disabled} onError={(message) => onError?.(message)} {...choiceHandlers(choice, set)} />
  );
}

export const CHAT_BACKDROP_PARTS: ChatBackdropParts = {
  Layer: ChatBackdrop,
  ConversationSettingsButton,
  Chooser: ServerFormChooser,
};

// The end-to-end tests reach the blur worker of a real browser through this hook.
declare global {
  interface Window {
    __tuvimoBackgrounds?: { blur: typeof blurBackgroundImage };
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoBackgrounds = { blur: blurBackgroundImage };
}
