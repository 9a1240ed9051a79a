// One ordinary message: the author line, the reply quote, the bubble with its text and files, the
// edited mark and the time, and the editor when the viewer edits it in place. Attachments,
// buttons and embeds are plain here until their own parts draw them; reactions have their bar.
import { memo, useEffect, useMemo, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { webhookIdentity } from '../embeds';
import { markupToPlainText } from '../markup';
import {
  DELETED_MESSAGE_TEXT,
  EMPTY_MESSAGE_TEXT,
  attachmentLabel,
  authorColor,
  isStickerMessage,
  previewText,
  type MessageRecord,
  type Translate,
} from '../records';
import { GifPlayer, MessageText, type MarkupContext } from '../render/ChatMarkdownRenderer';
import { isGifPage } from '../render/links';
import { MessageMediaBlock } from '../media/MessageMedia';
import { MessageLinkCardsView } from '../linkCards';
import { MessageReactions, type SetReaction } from '../reactions/MessageReactions';
import { EphemeralReply, MessageButtons } from './MessageButtons';
import { PollCard } from '../extras/PollCard';
import { bubbleClasses, bubbleRadii, messageParts, radiiClass } from './bubble';
import { PackLinkCards } from '../expressions/PackDialogs';
import './messageList.css';

export interface MessageItemLabels {
  editedShort: string;
  forwardedHeader: string;
  botBadge: string;
  cancel: string;
  saveChanges: string;
  filesSection: string;
  /** In place of a message that cannot be drawn. */
  notShown: string;
}

export interface MessageItemProps {
  message: MessageRecord;
  isPinned?: boolean;
  isConsecutive: boolean;
  isNextConsecutive: boolean;
  isAvatarHandledByParent?: boolean;
  showGroupAuthors?: boolean;
  isDirectMessagesMode: boolean;
  hideAvatars?: boolean;
  senderName?: string;
  currentUserId: number | null;
  isMentioned?: boolean;
  isRemoving?: boolean;
  isEditing?: boolean;
  editValue?: string;
  canEdit?: boolean;
  markdownContext?: MarkupContext;
  formatDate: (iso: string | null) => string;
  replyTarget?: MessageRecord | null;
  labels: MessageItemLabels;
  t?: Translate;
  userStatus?: string | null;
  onUserClick?: (userId: number, event?: MouseEvent) => void;
  onUserContextMenu?: (userId: number, event: MouseEvent) => void;
  onContextMenuMessage?: (message: MessageRecord, event: MouseEvent) => void;
  onEditValueChange?: (value: string) => void;
  onEditSubmit?: () => void;
  onEditCancel?: () => void;
  onOpenEditDialog?: () => void;
  onShowEditHistory?: (message: MessageRecord) => void;
  onJumpToMessage?: (messageId: number) => void;
  /** Opens where a forwarded message came from. */
  onOpenForwarded?: (message: MessageRecord) => void;
  /** Adds or removes the viewer's reaction (the reaction bar's chips and picker). */
  onSetReaction?: SetReaction;
  addReactionLabel?: string;
  /** The chat view's own controls below the bubble (reply, edit, delete, a failed send). */
  actions?: ReactNode;
  /** Replies of a bot to the viewer that belong under this message. */
  ephemeral?: Array<Record<string, unknown>>;
  onDismissEphemeral?: (id: unknown) => void;
}

const QUOTE_LENGTH = 120;
const UNKNOWN_AUTHOR = 'Неизвестный';

const nameOf = (m: { display_name?: unknown; username?: unknown }) =>
  (typeof m.display_name === 'string' && m.display_name.trim()) || (typeof m.username === 'string' && m.username.trim()) || UNKNOWN_AUTHOR;

/** The quote's line: deleted, a sticker, an emoji, the plain text cut to 120, files, or empty. Mentions read as the list's names. */
export function quoteText(target: MessageRecord, t: Translate = (k) => k, context?: MarkupContext): { preview: string; full: string } {
  if (target.is_deleted) return { preview: DELETED_MESSAGE_TEXT, full: DELETED_MESSAGE_TEXT };
  const content = typeof target.content === 'string' ? target.content : '';
  if (isStickerMessage(target)) return { preview: 'Стикер', full: 'Стикер' };
  if (/^https?:\/\/[^\s/?#]+\/api\/expressions\/emoji\/\d+\/image$/.test(content.trim())) return { preview: 'Эмодзи', full: 'Эмодзи' };
  const names = context && { userName: context.resolveUserName, roleName: (id: string) => context.resolveRole?.(id)?.name };
  const plain = content ? markupToPlainText(content, names || {}).replace(/\r?\n/g, ' ') : '';
  if (plain.trim()) return { preview: plain.length > QUOTE_LENGTH ? `${plain.slice(0, QUOTE_LENGTH)}…` : plain, full: plain };
  const files = attachmentLabel(target, t);
  return files ? { preview: files, full: files } : { preview: EMPTY_MESSAGE_TEXT, full: EMPTY_MESSAGE_TEXT };
}

export function MessageReply({ target, inset, onJump, t, context }: { target: MessageRecord; inset: number; onJump?: (id: number) => void; t?: Translate; context?: MarkupContext }) {
  const name = nameOf(target);
  const { preview, full } = quoteText(target, t, context);
  const color = authorColor(target.user_id);
  const jump = () => onJump?.(target.id);
  return (
    <div
      className="message-reply"
      role="button"
      tabIndex={0}
      title={`${name}: ${full}`}
      style={{ ['--reply-accent' as string]: color, ['--reply-inset' as string]: `${inset}px` }}
      onClick={jump}
      onKeyDown={(e: KeyboardEvent) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), jump())}
    >
      <span className="message-reply-name" style={{ color }}>
        {name}
      </span>
      {target.author_host_login && <span className="message-host-label">{String(target.author_host_login)}</span>}
      <span className="message-reply-text">{preview}</span>
    </div>
  );
}

export function ForwardedLabel({ message, header, time, compact = false, onOpen }: { message: MessageRecord; header: string; time?: string; compact?: boolean; onOpen?: () => void }) {
  const f = message.forwarded;
  if (!f) return null;
  const fromSource = f.source_type === 'public' || f.source_subtype === 'channel';
  const shown = (fromSource && f.from_source_name) || f.from_author_name || 'Unknown';
  const avatar = fromSource ? (f.from_source_avatar_url ?? f.from_author_avatar_url) : (f.from_author_avatar_url ?? f.from_source_avatar_url);
  const second = !compact && f.from_author_name && f.from_author_name !== shown ? f.from_author_name : null;
  const body = (
    <>
      <div className="forwarded-header">
        <span className="forwarded-arrow" aria-hidden="true">
          ↪
        </span>
        {header}
        {time && <span className="forwarded-time"> {time}</span>}
      </div>
      <div className="forwarded-source">
        <span className="forwarded-avatar">
          {avatar ? <img src={avatar} alt="" /> : <span>{(shown.trim()[0] ?? '?').toUpperCase()}</span>}
          {f.source_subtype === 'channel' && <span className="forwarded-badge">#</span>}
          {f.source_type === 'public' && <span className="forwarded-badge">📣</span>}
        </span>
        <span className="forwarded-name">{shown}</span>
        {second && <span className="forwarded-author">{second}</span>}
      </div>
    </>
  );
  if (!onOpen) return <div className={compact ? 'forwarded-label forwarded-label--compact' : 'forwarded-label'}>{body}</div>;
  return (
    <div className="forwarded-label" role="button" tabIndex={0} onClick={onOpen} onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && onOpen()}>
      {body}
    </div>
  );
}

function InPlaceEditor({ message, value, labels, onChange, onSubmit, onCancel, onOpenDialog }: {
  message: MessageRecord;
  value: string;
  labels: MessageItemLabels;
  onChange?: (v: string) => void;
  onSubmit?: () => void;
  onCancel?: () => void;
  onOpenDialog?: () => void;
}) {
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  const files = Array.isArray(message.files) ? message.files : [];
  const blank = !value.trim() && files.length === 0;
  return (
    <div className="message-editor">
      <textarea
        ref={area}
        className="message-editor-input"
        rows={Math.max(1, value.split('\n').length)}
        value={value}
        onChange={(e) => onChange?.(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onCancel?.();
          } else if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            if (!blank) onSubmit?.();
          }
        }}
      />
      {files.length > 0 && (
        <div className="message-editor-files">
          {files.map((f) => (
            <span key={f.id} className="message-file-chip">
              {f.file_name}
            </span>
          ))}
        </div>
      )}
      <div className="message-editor-actions">
        {onOpenDialog && (
          <button type="button" onClick={onOpenDialog}>
            📎 {labels.filesSection} ({files.length})
          </button>
        )}
        <button type="button" onClick={onCancel}>
          {labels.cancel}
        </button>
        <button type="button" disabled={blank} onClick={onSubmit}>
          {labels.saveChanges}
        </button>
      </div>
    </div>
  );
}

function MessageItemBodyImpl(props: MessageItemProps) {
  const { message, labels, markdownContext, currentUserId } = props;
  const parts = useMemo(() => messageParts(message, currentUserId), [message, currentUserId]);
  const content = typeof message.content === 'string' ? message.content : '';
  const deleted = message.is_deleted === true;
  const reply = props.replyTarget ?? null;
  const hasReply = !!reply;
  const outgoing = parts.outgoing;
  const webhook = useMemo(() => webhookIdentity(message), [message]);
  const name = webhook?.name || props.senderName || nameOf(message);
  const showAuthor = webhook !== null || ((!props.isDirectMessagesMode || props.showGroupAuthors) && !props.isConsecutive && !outgoing);
  const showAvatar = !outgoing && !props.hideAvatars && !props.isAvatarHandledByParent;
  const radii = bubbleRadii({ outgoing, consecutive: props.isConsecutive, nextConsecutive: props.isNextConsecutive, hasReply });
  const time = props.formatDate(message.created_at);
  const edited = !!message.edited_at && !deleted;
  const userId = message.user_id;

  const authorLine = showAuthor && (
    <div className="message-author">
      <span
        className="message-author-name"
        onClick={(e) => !webhook && userId !== null && props.onUserClick?.(userId, e)}
        onContextMenu={(e) => !webhook && userId !== null && props.onUserContextMenu?.(userId, e)}
      >
        {name}
      </span>
      {webhook && <span className="message-webhook-badge">Webhook</span>}
      {message.is_bot && !webhook && (
        <span className="message-bot-badge">
          {message.is_official_bot ? '✓ ' : ''}
          {labels.botBadge}
        </span>
      )}
      {message.author_host_login && <span className="message-host-label">{String(message.author_host_login)}</span>}
    </div>
  );

  const timeColumn = (plainEdited: boolean) => (
    <div className="message-time-column">
      {edited &&
        (plainEdited ? (
          <span className="message-edited">{labels.editedShort}</span>
        ) : (
          <button type="button" className="message-edited" onClick={() => props.onShowEditHistory?.(message)}>
            {labels.editedShort}
          </button>
        ))}
      <span className="message-time">{time}</span>
    </div>
  );

  const rowClass = ['message-row', 'chat-message', outgoing ? 'message-row--out' : 'message-row--in', props.isConsecutive ? 'message-row--consecutive' : '', props.isRemoving ? 'message-remove' : '']
    .filter(Boolean)
    .join(' ');
  const avatar = showAvatar ? (
    props.isNextConsecutive ? (
      <span className="message-avatar-space" />
    ) : (
      <StatusAvatar name={name} avatarUrl={webhook ? webhook.avatar : message.avatar_url} userId={webhook ? null : userId} size={32} status={props.userStatus ?? undefined} onClick={(e) => !webhook && userId !== null && props.onUserClick?.(userId, e)} />
    )
  ) : null;

  // A message that is one GIF page link and nothing else.
  // Nothing named in a protected message is fetched: no GIF player, link cards or pack cards.
  const local = !!markdownContext?.suppressRemoteResources;
  const gifOnly = !local && !deleted && !message.forwarded && !hasReply && (message.files?.length ?? 0) === 0 && content.trim() !== '' && !/\s/.test(content.trim()) && isGifPage(content.trim());
  if (gifOnly && !props.isEditing) {
    return (
      <div className={rowClass} data-message-id={message.id} onContextMenu={(e) => props.onContextMenuMessage?.(message, e)}>
        {avatar}
        <div className="message-gif-box">
          {authorLine}
          <GifPlayer address={content.trim()} fullWidth />
          <div className="message-time-overlay">{timeColumn(true)}</div>
        </div>
      </div>
    );
  }

  let inner: ReactNode;
  if (deleted) inner = <span className="message-deleted">{DELETED_MESSAGE_TEXT}</span>;
  else if (props.isEditing)
    inner = (
      <>
        {message.forwarded && <ForwardedLabel message={message} header={labels.forwardedHeader} onOpen={props.onOpenForwarded ? () => props.onOpenForwarded!(message) : undefined} />}
        <InPlaceEditor
          message={message}
          value={props.editValue ?? content}
          labels={labels}
          onChange={props.onEditValueChange}
          onSubmit={props.onEditSubmit}
          onCancel={props.onEditCancel}
          onOpenDialog={props.onOpenEditDialog}
        />
      </>
    );
  else {
    // A forward carries no text of its own: the source's text, copied by the server, is shown.
    const text = content || message.forwarded?.content || '';
    inner = (
      <>
        {message.forwarded && <ForwardedLabel message={message} header={labels.forwardedHeader} onOpen={props.onOpenForwarded ? () => props.onOpenForwarded!(message) : undefined} />}
        {authorLine}
        {message.poll ? (
          <PollCard messageId={message.id} poll={message.poll} isAuthor={currentUserId !== null && message.user_id === currentUserId} />
        ) : (
          text && (
            <div className="chat-message__text">
              <MessageText content={text} context={markdownContext} />
            </div>
          )
        )}
        <MessageMediaBlock message={message} images={parts.inlineImages} others={[...parts.videos, ...parts.otherFiles]} senderName={name} />
        {text && !local && <MessageLinkCardsView content={text} />}
        {text && !local && text.includes('pack/') && <PackLinkCards content={text} />}
      </>
    );
  }

  const classes = bubbleClasses(parts);
  return (
    <div className={rowClass} data-message-id={message.id} data-pending={message.id < 0 ? 'true' : undefined} onContextMenu={(e) => props.onContextMenuMessage?.(message, e)}>
      {avatar}
      <div className="message-column">
        {reply && <MessageReply target={reply} inset={showAuthor ? 10 : parts.kind === 'sticker' ? 0 : parts.kind === 'embed' ? 18 : parts.kind === 'media' ? 2 : 10} onJump={props.onJumpToMessage} t={props.t} context={props.markdownContext} />}
        <div className="message-line">
          {outgoing && timeColumn(false)}
          <div className={`message-bubble ${classes.join(' ')} ${radiiClass(radii)}${props.isMentioned ? ' message-bubble--mentioned' : ''}`}>
            {props.isPinned && (
              <span className="message-pin" title="Pinned message">
                📌
              </span>
            )}
            {inner}
            {!deleted && props.ephemeral?.map((r) => <EphemeralReply key={String(r.id)} reply={r} onDismiss={(id) => props.onDismissEphemeral?.(id)} />)}
          </div>
          {!outgoing && timeColumn(false)}
        </div>
        {!deleted && message.id > 0 && message.components.length > 0 && <MessageButtons messageId={message.id} rows={message.components} />}
        {!deleted && Array.isArray(message.reactions) && message.reactions.length > 0 && (
          <MessageReactions messageId={message.id} reactions={message.reactions} userId={currentUserId} onSetReaction={message.id > 0 ? props.onSetReaction : undefined} addLabel={props.addReactionLabel} />
        )}
        {props.actions}
      </div>
    </div>
  );
}

export const MessageItemBody = memo(MessageItemBodyImpl);

/** The bar above the composer while the viewer answers a message. */
export function ReplyPreview({ message, closeLabel, t, markdownContext, onJump, onCancel }: {
  message: MessageRecord;
  closeLabel: string;
  t: Translate;
  markdownContext?: MarkupContext;
  onJump?: () => void;
  onCancel: () => void;
}) {
  const name = (typeof message.display_name === 'string' && message.display_name) || (typeof message.username === 'string' && message.username) || UNKNOWN_AUTHOR;
  const content = typeof message.content === 'string' ? message.content : '';
  let line: ReactNode;
  if (message.is_deleted) line = <em>{previewText(message, t, (c) => markupToPlainText(c))}</em>;
  else if (content && markdownContext) {
    const flat = content.replace(/\r?\n/g, ' ');
    line = <MessageText content={flat.length > 100 ? `${flat.slice(0, 100)}...` : flat} context={markdownContext} />;
  } else line = previewText(message, t, (c) => markupToPlainText(c));
  return (
    <div className="reply-preview" onClick={onJump}>
      <StatusAvatar name={name} avatarUrl={message.avatar_url} size={24} userId={message.user_id} />
      <span className="reply-preview-arrow" aria-hidden="true">
        ↩
      </span>
      <span className="reply-preview-name">{name}</span> <span className="reply-preview-label">отвечает на:</span>
      <div className="reply-preview-text">{line}</div>
      <button
        type="button"
        className="reply-preview-close"
        aria-label={closeLabel}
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
