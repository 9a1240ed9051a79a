// The message list's special rows: a system notification's centred card, and a guild's join
// greeting whose emoji doubles as a reaction button.
import { useMemo, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { useTranslation } from '../../shell/i18n';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { MessageReactions, type SetReaction } from '../reactions/MessageReactions';
import type { MessageRecord } from '../records';
import { joinGreeting, joinReactionLabel, notificationLook, notificationTime } from '../systemRows';
import type { SystemNotificationRecord } from './rows';

type Json = Record<string, unknown>;

export function NotificationRow({ notification, language, timeOfDay, onOpenUser }: {
  notification: SystemNotificationRecord;
  language: string;
  timeOfDay: (iso: string) => string;
  onOpenUser?: (userId: number, user: { username: string | null; display_name: string | null }) => void;
}) {
  const text = useDictionaryText();
  const { t } = useTranslation();
  const look = notificationLook(notification, text('app.userFallback'), t.messages.system);
  const meta = (notification.metadata && typeof notification.metadata === 'object' ? notification.metadata : {}) as Json;
  const userId = typeof meta.user_id === 'number' ? meta.user_id : null;
  const avatar = typeof meta.avatar_url === 'string' && meta.avatar_url ? meta.avatar_url : null;
  const username = typeof meta.username === 'string' && meta.username ? meta.username : null;
  const iconLabel = look.icon === 'settings' ? text('settings.title') : look.icon === 'notifications' ? text('app.notifications') : undefined;
  return (
    <div className={`system-notification system-notification--${look.tint}`} data-notification-id={String(notification.id)}>
      {userId !== null && avatar ? (
        <StatusAvatar
          name={look.text}
          avatarUrl={avatar}
          userId={userId}
          size={32}
          onClick={() => onOpenUser?.(userId, { username, display_name: typeof meta.display_name === 'string' ? meta.display_name : null })}
        />
      ) : (
        <span className="system-notification__icon" role={iconLabel ? 'img' : undefined} aria-label={iconLabel} title={iconLabel}>
          {look.icon === 'settings' ? '⚙' : look.icon === 'notifications' ? '🔔' : look.icon}
        </span>
      )}
      <div className="system-notification__body">
        <div className="system-notification__text">{look.text}</div>
        {username && <div className="system-notification__user">@{username}</div>}
      </div>
      <time className="system-notification__time">{notificationTime(notification.created_at, Date.now(), language, timeOfDay)}</time>
    </div>
  );
}

export function JoinRow({ message, currentUserId, onSetReaction, addReactionLabel, onOpenUser }: {
  message: MessageRecord;
  currentUserId: number | null;
  onSetReaction?: SetReaction;
  addReactionLabel?: string;
  onOpenUser?: (userId: number) => void;
}) {
  const [busy, setBusy] = useState(false);
  const { t } = useTranslation();
  const text = useDictionaryText();
  const greeting = joinGreeting(message.id, t.messages.joinPhrases);
  const reaction = message.reactions.find((r) => r.emoji === greeting.emoji);
  const others = useMemo(() => message.reactions.filter((r) => r.emoji !== greeting.emoji), [message.reactions, greeting.emoji]);
  const pressed = currentUserId !== null && !!reaction?.user_ids.includes(currentUserId);
  const name =
    (message.display_name ?? '').trim() || (message.username ?? '').trim() || (message.email ?? '').trim() || text('app.userFallback');
  const press = () => {
    if (!onSetReaction || busy) return;
    setBusy(true);
    onSetReaction(message.id, greeting.emoji, !pressed)
      .catch(() => {})
      .finally(() => setBusy(false));
  };
  return (
    <div className="join-row" data-message-id={message.id}>
      <button
        type="button"
        className="join-row__emoji"
        aria-pressed={pressed}
        aria-label={joinReactionLabel(t.messages, pressed, greeting.emoji)}
        disabled={busy || currentUserId === null || !onSetReaction}
        onClick={press}
      >
        {greeting.emoji}
        {reaction && reaction.count > 0 && <span className="join-row__count">{reaction.count}</span>}
      </button>
      <span className="join-row__text">
        {greeting.before}
        <button type="button" className="join-row__name" onClick={() => message.user_id !== null && onOpenUser?.(message.user_id)}>
          {name}
        </button>
        {greeting.after}
      </span>
      {others.length > 0 && onSetReaction && (
        <MessageReactions messageId={message.id} reactions={others} userId={currentUserId} onSetReaction={onSetReaction} addLabel={addReactionLabel} />
      )}
    </div>
  );
}
