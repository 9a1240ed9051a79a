// Plugs the notification inbox and settings in: the bell's popover, what a click on an entry
// opens, and the effective settings the live messages ask for.
import { createElement } from 'react';
import { openChannel } from '../../messaging/channelJump';
import { refreshUnreadCounts } from '../../messaging/chatCounts';
import { registerMessagingSeams } from '../../messaging/seams';
import { getEffectiveNotificationSettings } from '../../shell/core/settings';
import { registerSignedInFeatures } from '../../shell/signedIn/features';
import { selectGuild } from '../guildSelection';
import { getGuildState } from '../guildStore';
import { openPublic } from '../publics/publicStore';
import { targetOf, type InboxNotification } from './inboxModel';
import { NotificationsView } from './NotificationsView';

/** Opens what an entry names; answers whether it named anything (the popover then closes). */
export function openNotificationTarget(n: InboxNotification): boolean {
  const target = targetOf(n);
  if (!target) return false;
  if (target.kind === 'public') {
    openPublic(target.publicId);
    return true;
  }
  if (target.guildId !== null && getGuildState().selectedGuildId !== target.guildId) selectGuild(target.guildId);
  void openChannel(target.channelId, target.messageId);
  return true;
}

function BellInbox({ onClose }: { onClose: () => void }) {
  return createElement(NotificationsView, {
    embedded: true,
    onClose,
    onNotificationClick: (n: InboxNotification) => {
      if (openNotificationTarget(n)) onClose();
    },
    onUnreadCountsRefresh: () => void refreshUnreadCounts(),
  });
}

export function registerNotifications(): void {
  registerSignedInFeatures({ bellPanel: BellInbox });
  registerMessagingSeams({ getEffectiveNotificationSettings: (guildId, channelId) => getEffectiveNotificationSettings(guildId, channelId) });
}
