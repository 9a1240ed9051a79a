// Red counters: on the bell and the mobile navigation, and on the mode switch of narrow layouts.
import { formatTranslation, useTranslation } from '../i18n';
import { Icon } from '../kit/Icon';

export function badgeText(count: number, maxCount = 99): string {
  return count > maxCount ? `${maxCount}+` : String(count);
}

export function NotificationBadge({ count, className = '', maxCount = 99 }: { count: number; className?: string; maxCount?: number }) {
  const { t } = useTranslation();
  if (!(count > 0)) return null;
  const label = formatTranslation(t.app?.unreadNotificationsCount ?? '{n}', { n: count });
  return (
    <span className={`notification-badge ${className}`.trim()} title={label}>
      {badgeText(count, maxCount)}
    </span>
  );
}

export interface ModeSwitchButtonProps {
  isDirectMessagesMode: boolean;
  chatsLabel: string;
  serversLabel: string;
  dmUnreadCount: number;
  onSwitch: () => void;
}

export function ModeSwitchButton({ isDirectMessagesMode, chatsLabel, serversLabel, dmUnreadCount, onSwitch }: ModeSwitchButtonProps) {
  const label = isDirectMessagesMode ? serversLabel : chatsLabel;
  return (
    <button
      type="button"
      className="mode-switch-button"
      aria-label={label}
      title={label}
      data-tooltip-side={isDirectMessagesMode ? 'bottom' : 'right'}
      onClick={onSwitch}
    >
      <Icon name={isDirectMessagesMode ? 'world' : 'messages'} size={22} color="currentColor" />
      {!isDirectMessagesMode && dmUnreadCount > 0 && (
        <span className="mode-switch-button__count" aria-hidden="true">
          {badgeText(dmUnreadCount)}
        </span>
      )}
    </button>
  );
}
