// The guild rail and the channel list as the chat view draws them, with the administration
// layer's menus and dialogs behind their entries.
import { useMemo, useSyncExternalStore } from 'react';
import { getChat, subscribeChat } from '../messaging/openChat';
import { openCategoryMenu, openChannelMenu, openEmptyListMenu, openGuildMenu, guildMenuHandlers } from './admin/AdminLayer';
import { openServerOrJoinDialog } from './invites/InviteLayer';
import { ChannelList } from './ChannelList';
import { GuildRail } from './GuildRail';
import { openPublicLink } from './guildChannels';
import { enterDirectMessages, leaveDirectMessages } from './guildSelection';
import { dmMode } from './guildSession';
import { getGuildState, subscribeGuildState } from './guildStore';

/** Unread messages of the direct and group chats, for the rail's direct-messages button. */
function directUnread(chat: ReturnType<typeof getChat>): number {
  let sum = 0;
  for (const c of [...chat.directs, ...chat.groups]) sum += chat.unread[String(c.channelId)]?.unread ?? 0;
  return sum;
}

export function CommunityRail() {
  const chat = useSyncExternalStore(subscribeChat, getChat);
  const dmUnread = useMemo(() => directUnread(chat), [chat.unread, chat.directs, chat.groups]);
  // The button is the mode switch: pressed again in direct-message mode it goes back to the guilds.
  const toggle = () => (dmMode() ? leaveDirectMessages() : enterDirectMessages());
  return <GuildRail dmUnread={dmUnread} onDirectMessages={toggle} onAddServer={openServerOrJoinDialog} onGuildMenu={openGuildMenu} />;
}

export function CommunityChannelList() {
  const guildId = useSyncExternalStore(subscribeGuildState, () => getGuildState().selectedGuildId);
  const handlers = useMemo(() => (guildId === null ? {} : guildMenuHandlers(guildId)), [guildId]);
  return <ChannelList menuHandlers={handlers} onChannelMenu={openChannelMenu} onCategoryMenu={openCategoryMenu} onEmptyMenu={openEmptyListMenu} onSelectPublicLink={openPublicLink} />;
}
