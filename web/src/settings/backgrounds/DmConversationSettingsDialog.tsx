// A conversation's settings: the user's own background for it (kept on this device) and the
// conversation's shared one (sent to the server). The personal choice is stored first, so a failed
// shared save leaves it in place.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { guildApi } from '../../communities/api';
import { useDictionaryText } from '../../shell/api/deps';
import { getDmBackground, setDmBackground } from '../../shell/core/settings';
import { useDialogKeys } from '../../shell/kit/Dialog';
import { glassClass, useDisableTransparency } from '../../shell/kit/glass';
import { ChatBackgroundSection, choiceHandlers } from './ChatBackgroundSection';
import { chatBackgroundBody, choiceFromPersonal, choiceFromServer, personalBackgroundBody, type BackgroundChoice } from './records';

export interface DmConversationSettingsDialogProps {
  open: boolean;
  channelId: number;
  sharedBackground: unknown;
  onClose: () => void;
  onSharedBackgroundSaved: () => void | Promise<void>;
}

const errorText = (e: unknown) => (e instanceof Error && e.message ? e.message : '');

export function DmConversationSettingsDialog({ open, channelId, sharedBackground, onClose, onSharedBackgroundSaved }: DmConversationSettingsDialogProps) {
  const text = useDictionaryText() as (key: string) => string;
  const [personal, setPersonal] = useState<BackgroundChoice>(() => choiceFromPersonal(getDmBackground(channelId)));
  const [shared, setShared] = useState<BackgroundChoice>(() => choiceFromServer(sharedBackground));
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<{ kind: 'error' | 'success'; text: string } | null>(null);

  useEffect(() => {
    if (!open) return;
    setPersonal(choiceFromPersonal(getDmBackground(channelId)));
    setShared(choiceFromServer(sharedBackground));
    setMessage(null);
    // Read when the dialog opens; later changes of the shared record come from our own save.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, channelId]);

  useDialogKeys(open, 10050, (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  });

  if (!open) return null;

  const save = async () => {
    setMessage(null);
    setSaving(true);
    setDmBackground(channelId, personalBackgroundBody(personal));
    try {
      await guildApi.updateChannel(channelId, { chat_background: chatBackgroundBody(shared) });
      setMessage({ kind: 'success', text: text('channels.editSuccess') });
      await onSharedBackgroundSaved();
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e) || text('errors.failedToSave') });
    } finally {
      setSaving(false);
    }
  };

  const opaque = useDisableTransparency();
  const fail = (textOfError: string) => setMessage({ kind: 'error', text: textOfError });
  return createPortal(
    <div className="dm-settings-dialog" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={`dm-settings-dialog__panel ${glassClass(opaque, 'dialog')}`} role="dialog" aria-modal="true" aria-label={text('app.conversationSettings')} data-dm-settings-dialog="">
        <h2>{text('app.conversationSettings')}</h2>
        <ChatBackgroundSection title={text('app.myBackground')} hint={text('settings.chatBackgroundEnabledHint')} onError={fail} disabled={saving} {...choiceHandlers(personal, setPersonal)} />
        <ChatBackgroundSection title={text('app.sharedBackground')} onError={fail} disabled={saving} {...choiceHandlers(shared, setShared)} />
        {message && (
          <p className={`dm-settings-dialog__message is-${message.kind}`} role={message.kind === 'error' ? 'alert' : 'status'}>
            {message.text}
          </p>
        )}
        <div className="dm-settings-dialog__actions">
          <button type="button" className="settings-button-secondary" disabled={saving} onClick={onClose}>
            {text('common.cancel')}
          </button>
          <button type="button" className="settings-button-primary" disabled={saving} onClick={() => void save()} data-dm-settings-save="">
            {saving ? text('common.loading') : text('common.save')}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

export default DmConversationSettingsDialog;
