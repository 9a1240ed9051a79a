// One ordinary message: the author line, the reply quote, the bubble with its text and files, the
// edited mark and the time, and the editor when the viewer edits it in place. Attachments,
// buttons and embeds are plain here until their own parts draw them; reactions have their bar.
import { translate, type Dictionary } from '../../shell/i18n';
import { memo, useEffect, useMemo, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { Icon } from '../../shell/kit/Icon';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { webhookIdentity } from '../embeds';
import { seams } from '../seams';
import { markupToPlainText } from '../markup';
import {
  deletedMessageText,
  emptyMessageText,
  attachmentLabel,
  authorColor,
  authorColorOnLight,
  isStickerMessage,
  type MessageRecord,
  type Translate,
} from '../records';
import { GifPlayer, MessageText } from '../render/ChatMarkdownRenderer';
import type { MarkupContext } from '../render/markupContext';
import { isGifPage } from '../render/links';
import { MessageMediaBlock } from '../media/MessageMediaBlock';
import { MessageLinkCardsView } from '../linkCards';
import { MessageReactions, type SetReaction } from '../reactions/MessageReactions';
import { EphemeralReply, MessageButtons } from './MessageButtons';
import { PollCard } from '../extras/PollCard';
import { bubbleClasses, bubbleRadii, messageParts, radiiClass } from './bubble';
import { slashCommandName } from './rows';
import { PackLinkCards } from '../expressions/PackDialogs';
import './messageList.css';

export interface MessageItemLabels {
  editedShort: string;
  forwardedHeader: string;
  botBadge: string;
  cancel: string;
  saveChanges: string;
  filesSection: string;
  /** The chip of a message that calls a bot command, and its lower-case form in a reply quote. */
  usesCommand: string;
  usesCommandInQuote: string;
  /** "{name} used /{command}": the reply quote's tooltip for a command call. */
  usedCommand: string;
  /** In place of a message that cannot be drawn. */
  notShown: string;
  webhook: string;
  pinned: string;
}

/** The item's texts in the interface language. */
export function messageItemLabels(t: Dictionary): MessageItemLabels {
  return {
    editedShort: t.app.editedShort,
    forwardedHeader: t.app.forwardedHeader,
    botBadge: t.app.botBadge,
    cancel: t.common.cancel,
    saveChanges: t.guilds.saveChanges,
    filesSection: t.app.filesSection,
    usesCommand: t.app.usesCommand,
    usesCommandInQuote: t.app.usesCommandInQuote,
    usedCommand: t.app.usedCommand,
    notShown: t.messages.messageNotShown,
    webhook: t.messages.webhook,
    pinned: t.messages.pinnedMessage,
  };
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
  /** The guild's enabled bot commands (null while they load). */
  botCommands?: readonly string[] | null;
  /** Puts a command call into the composer (the bot command chip). */
  onInsertCommand?: (call: string) => void;
  /** Views of forwarded public posts by their post id. */
  forwardedPublicViewCounts?: Readonly<Record<number, number>>;
  /** Replies of a bot to the viewer that belong under this message. */
  ephemeral?: Array<Record<string, unknown>>;
  onDismissEphemeral?: (id: unknown) => void;
}

const QUOTE_LENGTH = 120;

const nameOf = (m: { display_name?: unknown; username?: unknown }) =>
  (typeof m.display_name === 'string' && m.display_name.trim()) || (typeof m.username === 'string' && m.username.trim()) || translate().app.unknownAuthor;

/** The quote's line: deleted, a sticker, an emoji, the plain text cut to 120, files, or empty. Mentions read as the list's names. */
export function quoteText(target: MessageRecord, t: Translate = (k) => k, context?: MarkupContext): { preview: string; full: string } {
  if (target.is_deleted) return { preview: deletedMessageText(), full: deletedMessageText() };
  const content = typeof target.content === 'string' ? target.content : '';
  if (isStickerMessage(target)) return { preview: translate().messages.sticker, full: translate().messages.sticker };
  if (/^https?:\/\/[^\s/?#]+\/api\/expressions\/emoji\/\d+\/image$/.test(content.trim())) return { preview: translate().messages.emoji, full: translate().messages.emoji };
  const names = context && { userName: context.resolveUserName, roleName: (id: string) => context.resolveRole?.(id)?.name };
  const plain = content ? markupToPlainText(content, names || {}).replace(/\r?\n/g, ' ') : '';
  if (plain.trim()) return { preview: plain.length > QUOTE_LENGTH ? `${plain.slice(0, QUOTE_LENGTH)}…` : plain, full: plain };
  const files = attachmentLabel(target, t);
  return files ? { preview: files, full: files } : { preview: emptyMessageText(), full: emptyMessageText() };
}

/** The bot command a text calls, when the guild has it: its name and the rest of the call. */
export function invokedCommand(content: unknown, commands: readonly string[] | null | undefined): { name: string; rest: string } | null {
  const name = slashCommandName(content);
  if (!name || !commands?.some((c) => c.toLowerCase() === name.toLowerCase())) return null;
  return { name, rest: String(content).trim().slice(name.length + 1).trim() };
}

function CommandChip({ label, name, onClick }: { label: string; name: string; onClick?: () => void }) {
  const body = (
    <>
      <span className="message-command-label">{label}</span> <span className="message-command-name">/{name}</span>
    </>
  );
  return onClick ? (
    <button type="button" className="message-command-chip" onClick={onClick}>
      {body}
    </button>
  ) : (
    <span className="message-command-chip">{body}</span>
  );
}

export function MessageReply({ target, inset, onJump, t, context, command, labels }: {
  target: MessageRecord;
  inset: number;
  onJump?: (id: number) => void;
  t?: Translate;
  context?: MarkupContext;
  /** The bot command the quoted message calls. */
  command?: { name: string; rest: string } | null;
  labels?: Pick<MessageItemLabels, 'usesCommandInQuote' | 'usedCommand'>;
}) {
  const name = nameOf(target);
  const { preview, full } = quoteText(target, t, context);
  const color = authorColor(target.user_id);
  const jump = () => onJump?.(target.id);
  const style = {
    ['--reply-accent' as string]: color,
    ['--reply-accent-on-light' as string]: authorColorOnLight(target.user_id),
    ['--reply-inset' as string]: `${inset}px`,
  };
  const keys = (e: KeyboardEvent) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), jump());
  if (command && labels)
    return (
      <div className="message-reply" role="button" tabIndex={0} title={`${name} ${labels.usedCommand} /${command.name}${command.rest ? ` ${command.rest}` : ''}`} style={style} onClick={jump} onKeyDown={keys}>
        <span className="message-reply-name">
          @{name}
        </span>
        <CommandChip label={labels.usesCommandInQuote} name={command.name} />
      </div>
    );
  return (
    <div
      className="message-reply"
      role="button"
      tabIndex={0}
      title={`${name}: ${full}`}
      style={style}
      onClick={jump}
      onKeyDown={keys}
    >
      <span className="message-reply-name">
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
  const className = compact ? 'forwarded-label forwarded-label--compact' : 'forwarded-label';
  if (!onOpen) return <div className={className}>{body}</div>;
  return (
    <div className={className} role="button" tabIndex={0} onClick={onOpen} onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && onOpen()}>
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

  const command = useMemo(() => (deleted ? null : invokedCommand(content, props.botCommands)), [deleted, content, props.botCommands]);
  const replyCommand = useMemo(() => (reply && !reply.is_deleted ? invokedCommand(reply.content, props.botCommands) : null), [reply, props.botCommands]);
  const language = typeof document !== 'undefined' ? document.documentElement.lang || 'ru' : 'ru';

  // Over a GIF or a video note the name takes the author's colour.
  const authorLineOf = (tinted: boolean) => showAuthor && (
    <div
      className={tinted ? 'message-author message-author--tinted' : 'message-author'}
      style={tinted ? { ['--author-color' as string]: authorColor(userId), ['--author-color-on-light' as string]: authorColorOnLight(userId) } : undefined}
    >
      <span
        className="message-author-name"
        onClick={(e) => !webhook && userId !== null && props.onUserClick?.(userId, e)}
        onContextMenu={(e) => !webhook && userId !== null && props.onUserContextMenu?.(userId, e)}
      >
        {name}
      </span>
      {!webhook && userId !== null && seams().authorCustomStatus(userId)}
      {webhook && <span className="message-webhook-badge">{labels.webhook}</span>}
      {message.is_bot && !webhook && (
        <span className="message-bot-badge">
          {message.is_official_bot ? '✓ ' : ''}
          {labels.botBadge}
        </span>
      )}
      {message.author_host_login && <span className="message-host-label">{String(message.author_host_login)}</span>}
    </div>
  );
  const authorLine = authorLineOf(false);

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

  const reactions = !deleted && Array.isArray(message.reactions) && message.reactions.length > 0 && (
    <MessageReactions messageId={message.id} reactions={message.reactions} userId={currentUserId} onSetReaction={message.id > 0 ? props.onSetReaction : undefined} addLabel={props.addReactionLabel} />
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
          {authorLineOf(true)}
          <GifPlayer address={content.trim()} fullWidth />
          <div className="message-time-overlay">{timeColumn(true)}</div>
        </div>
      </div>
    );
  }

  // A round video note with nothing else: no text, no files but pictures and videos, no links.
  const files = Array.isArray(message.files) ? message.files : [];
  const videoNote = !deleted && !message.forwarded && !hasReply && !content.trim() && message.message_subtype === 'video_note' && files.length > 0 && parts.otherFiles.length === 0;
  if (videoNote && !props.isEditing) {
    return (
      <div className={rowClass} data-message-id={message.id} onContextMenu={(e) => props.onContextMenuMessage?.(message, e)}>
        {avatar}
        <div className="message-column">
          <div className="message-video-note-box">
            {authorLineOf(true)}
            <MessageMediaBlock message={message} images={parts.inlineImages} others={parts.videos} senderName={name} />
            <div className="message-time-overlay">{timeColumn(true)}</div>
          </div>
          {reactions}
        </div>
      </div>
    );
  }

  // A forwarded post of a public: a card with the post's own reactions and views in its footer.
  const forwardedPost = !deleted && message.forwarded?.source_type === 'public';
  if (forwardedPost && !props.isEditing) {
    const f = message.forwarded!;
    const text = content || f.content || '';
    const views = (f.source_id !== null && props.forwardedPublicViewCounts?.[f.source_id]) || 0;
    return (
      <div className={rowClass} data-message-id={message.id} onContextMenu={(e) => props.onContextMenuMessage?.(message, e)}>
        {avatar}
        <div className="message-column">
          <div className="message-line">
            {outgoing && timeColumn(false)}
            <div className={`message-forwarded-post${outgoing ? ' message-forwarded-post--out' : ''}`}>
              <ForwardedLabel message={message} header={labels.forwardedHeader} time={props.formatDate(f.forwarded_at ?? message.created_at)} compact onOpen={props.onOpenForwarded ? () => props.onOpenForwarded!(message) : undefined} />
              {text && (
                <div className="chat-message__text">
                  <MessageText content={text} context={markdownContext} />
                </div>
              )}
              {text && !local && text.includes('pack/') && <PackLinkCards content={text} />}
              {text && !local && <MessageLinkCardsView content={text} />}
              <MessageMediaBlock message={message} images={parts.inlineImages} others={[...parts.videos, ...parts.otherFiles]} senderName={name} />
              <div className="message-forwarded-post__footer">
                {reactions}
                <span className="message-forwarded-post__views">
                  <Icon name="eye" size={14} color="currentColor" /> {new Intl.NumberFormat(language).format(views)}
                </span>
              </div>
            </div>
            {!outgoing && timeColumn(false)}
          </div>
        </div>
      </div>
    );
  }

  let inner: ReactNode;
  if (deleted) inner = <span className="message-deleted">{deletedMessageText()}</span>;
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
        {command ? (
          <CommandChip label={labels.usesCommand} name={command.name} onClick={props.onInsertCommand ? () => props.onInsertCommand!(content.trim()) : undefined} />
        ) : message.poll ? (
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
        {reply && <MessageReply target={reply} inset={showAuthor ? 10 : parts.kind === 'sticker' ? 0 : parts.kind === 'embed' ? 18 : parts.kind === 'media' ? 2 : 10} onJump={props.onJumpToMessage} t={props.t} context={props.markdownContext} command={replyCommand} labels={labels} />}
        <div className="message-line">
          {outgoing && timeColumn(false)}
          <div className={`message-bubble ${classes.join(' ')} ${radiiClass(radii)}${props.isMentioned ? ' message-bubble--mentioned' : ''}`}>
            {props.isPinned && (
              <span className="message-pin" title={labels.pinned}>
                📌
              </span>
            )}
            {inner}
            {!deleted && props.ephemeral?.map((r) => <EphemeralReply key={String(r.id)} reply={r} onDismiss={(id) => props.onDismissEphemeral?.(id)} />)}
          </div>
          {!outgoing && timeColumn(false)}
        </div>
        {!deleted && message.id > 0 && message.components.length > 0 && <MessageButtons messageId={message.id} rows={message.components} />}
        {reactions}
        {props.actions}
      </div>
    </div>
  );
}

export const MessageItemBody = memo(MessageItemBodyImpl);
