// The bar above the composer while the viewer answers a message: who is answered and one line of
// what they wrote. A click on the bar shows the message in the list; the close button drops the reply.
import type { ReactNode } from 'react';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { markupToPlainText } from '../markup';
import { previewText, type MessageRecord, type Translate } from '../records';
import { MessageText } from '../render/ChatMarkdownRenderer';
import type { MarkupContext } from '../render/markupContext';

const LINE_LENGTH = 100;

export function ReplyPreview({ message, t, markdownContext, onJump, onCancel }: {
  message: MessageRecord;
  t: Translate;
  markdownContext?: MarkupContext;
  onJump?: () => void;
  onCancel: () => void;
}) {
  const name = (typeof message.display_name === 'string' && message.display_name) || (typeof message.username === 'string' && message.username) || t('app.unknownAuthor');
  const content = typeof message.content === 'string' ? message.content : '';
  const plain = () => previewText(message, t, (c) => markupToPlainText(c));
  let line: ReactNode;
  if (message.is_deleted) line = <em>{plain()}</em>;
  else if (content && markdownContext) {
    const flat = content.replace(/\r?\n/g, ' ');
    line = <MessageText content={flat.length > LINE_LENGTH ? `${flat.slice(0, LINE_LENGTH)}...` : flat} context={markdownContext} />;
  } else line = plain();
  return (
    <div className="reply-preview" onClick={onJump}>
      <StatusAvatar name={name} avatarUrl={message.avatar_url} size={24} userId={message.user_id} />
      <span className="reply-preview-arrow" aria-hidden="true">
        ↩
      </span>
      <span className="reply-preview-name">{name}</span> <span className="reply-preview-label">{t('app.replyingTo')}</span>
      <div className="reply-preview-text">{line}</div>
      <button
        type="button"
        className="reply-preview-close"
        aria-label={t('common.close')}
        onClick={(e) => {
          e.stopPropagation();
          onCancel();
        }}
      >
        ×
      </button>
    </div>
  );
}
