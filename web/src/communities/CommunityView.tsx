// The guild rail and the channel list as the chat view draws them, with the administration
// layer's menus and dialogs behind their entries.
import { useMemo, useSyncExternalStore } from 'react';
import { openChannel } from '../messaging/channelJump';
import { getChat, subscribeChat } from '../messaging/openChat';
import { readStoredSelection } from '../messaging/selection';
import { openCategoryMenu, openChannelMenu, openEmptyListMenu, openGuildMenu, guildMenuHandlers } from './admin/AdminLayer';
import { openServerOrJoinDialog } from './invites/InviteLayer';
import { ChannelList } from './ChannelList';
import { GuildRail } from './GuildRail';
import { closeOpenChannel, openPublicLink } from './guildChannels';
import { enterDirectMessages, leaveDirectMessages } from './guildSelection';
import { dmMode } from './guildSession';
import { getGuildState, subscribeGuildState } from './guildStore';

/** Unread messages of the direct and group chats, for the rail's direct-messages button. */
function directUnread(chat: ReturnType<typeof getChat>): number {
  let sum = 0;
  for (const c of [...chat.directs, ...chat.groups]) sum += chat.unread[String(c.channelId)]?.unread ?? 0;
  return sum;
}

/**
 * The direct side as the rail's button opens it: the direct or group chat open there last, else
 * none. A guild channel never stays on view beside the direct messages' list.
 */
function openDirectSide(): void {
  const guildChannelOpen = getChat().channelId !== null && getChat().guildId !== null;
  enterDirectMessages();
  const last = readStoredSelection();
  if (last.lastDmTarget !== 'public' && last.lastDmChannelId !== null) void openChannel(last.lastDmChannelId);
  else if (guildChannelOpen) closeOpenChannel();
}

export function CommunityRail() {
  const chat = useSyncExternalStore(subscribeChat, getChat);
  const dmUnread = useMemo(() => directUnread(chat), [chat.unread, chat.directs, chat.groups]);
  // The button is the mode switch: pressed again in direct-message mode it goes back to the guilds.
  const toggle = () => (dmMode() ? leaveDirectMessages() : openDirectSide());
  return <GuildRail dmUnread={dmUnread} onDirectMessages={toggle} onAddServer={openServerOrJoinDialog} onGuildMenu={openGuildMenu} />;
}

export function CommunityChannelList() {
  const guildId = useSyncExternalStore(subscribeGuildState, () => getGuildState().selectedGuildId);
  const handlers = useMemo(() => (guildId === null ? {} : guildMenuHandlers(guildId)), [guildId]);
  return <ChannelList menuHandlers={handlers} onChannelMenu={openChannelMenu} onCategoryMenu={openCategoryMenu} onEmptyMenu={openEmptyListMenu} onSelectPublicLink={openPublicLink} />;
}
