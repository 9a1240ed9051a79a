// One builder for the guild (rail and header), channel-list, category, channel, message and public
// menus: which entries each offers under which rights. An allowed entry whose caller hands no
// action is a fault: it is reported and left out. Developer mode ends every menu with "copy-id".
import { dictionaryText } from '../../shell/api/deps';
import type { ContextMenuItem } from '../../shell/contextMenu/types';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import type { GuildRights } from '../permissions';

export type MenuKind = 'guild' | 'guild-header' | 'channel-list-empty' | 'category' | 'channel' | 'message' | 'public';

export interface MenuFacts {
  rights: GuildRights;
  isOwner: boolean;
  developerMode: boolean;
  /** The id "copy-id" copies. */
  objectId?: number | string | null;
  guildSlug?: string | null;
  /** The menu's guild is the open one. */
  openGuild?: boolean;
  channel?: { type: string; pinned: boolean } | null;
  message?: { id: number; own: boolean; deleted: boolean; stickerOnly?: boolean; hasVideo?: boolean; inGuild: boolean; pinned?: boolean; photos?: number } | null;
  publicPinned?: boolean;
}

type Entry = { id: string; label: DictionaryKey; when: boolean; dangerous?: boolean; icon?: string };

function entries(kind: MenuKind, f: MenuFacts): Entry[] {
  const r = f.rights;
  const channelsRight = r.manageChannels;
  switch (kind) {
    case 'guild':
      // The owner counts from owner_id at once: no wait for the member read.
      return [
        { id: 'edit-guild', label: 'guilds.serverSettings', when: r.editGuild },
        { id: 'create-invite', label: 'guilds.createInvite', when: r.createInvite },
        { id: 'create-category', label: 'app.createCategory', when: channelsRight },
        { id: 'guild-notifications', label: 'guilds.notificationSettings', when: true, icon: 'notifications' },
        { id: 'report-guild', label: 'reports.reportGuild', when: !f.isOwner },
        { id: 'leave-guild', label: 'guilds.leaveGuild', when: !f.isOwner, dangerous: true },
        { id: 'delete-guild', label: 'guilds.deleteGuild', when: f.isOwner, dangerous: true },
      ];
    case 'guild-header':
      return [
        { id: 'server-settings', label: 'guilds.serverSettings', when: r.editGuild },
        { id: 'guild-notifications', label: 'guilds.notificationSettings', when: true, icon: 'notifications' },
        { id: 'create-text-channel', label: 'channels.createTextChannel', when: channelsRight },
        { id: 'create-voice-channel', label: 'channels.createVoiceChannel', when: channelsRight },
        { id: 'create-category', label: 'app.createCategory', when: channelsRight },
        { id: 'add-public-link', label: 'app.addPublicChannel', when: r.addPublicChannel },
        { id: 'create-invite', label: 'guilds.createInvite', when: r.createInvite },
        { id: 'leave-guild', label: 'guilds.leaveGuild', when: !f.isOwner, dangerous: true },
        { id: 'delete-guild', label: 'guilds.deleteGuild', when: f.isOwner, dangerous: true },
      ];
    case 'channel-list-empty': {
      const here = f.openGuild !== false && channelsRight;
      return [
        { id: 'create-text-channel', label: 'app.createTextChannel', when: here },
        { id: 'create-voice-channel', label: 'app.createVoiceChannel', when: here },
        { id: 'add-public-link', label: 'app.addPublicChannel', when: f.openGuild !== false && r.addPublicChannel },
        { id: 'create-category', label: 'app.createCategory', when: here },
      ];
    }
    case 'category':
      return [
        { id: 'rename-category', label: 'app.renameCategory', when: channelsRight },
        { id: 'duplicate-category', label: 'app.duplicateCategory', when: channelsRight },
        { id: 'delete-category', label: 'app.deleteCategory', when: channelsRight, dangerous: true },
        { id: 'create-text-channel', label: 'app.createTextChannel', when: channelsRight },
        { id: 'create-voice-channel', label: 'app.createVoiceChannel', when: channelsRight },
        { id: 'add-public-link', label: 'app.addPublicChannel', when: r.addPublicChannel },
      ];
    case 'channel': {
      const c = f.channel ?? { type: 'text', pinned: false };
      const isPublic = c.type === 'public_link';
      const edit = isPublic ? r.addPublicChannel : channelsRight;
      return [
        { id: 'copy-channel-link', label: 'guilds.copyInviteLink', when: !!f.guildSlug && !isPublic },
        { id: 'invite-to-channel', label: 'guilds.inviteToChannel', when: r.createInvite && f.openGuild !== false && !isPublic },
        { id: c.pinned ? 'unpin-channel' : 'pin-channel', label: c.pinned ? 'channels.unpinChannel' : 'channels.pinChannel', when: true },
        { id: 'edit-channel', label: 'channels.editChannel', when: edit },
        { id: 'duplicate-channel', label: 'app.duplicateChannel', when: edit && !isPublic },
        { id: 'delete-channel', label: 'channels.deleteChannel', when: edit, dangerous: true },
        { id: 'notifications', label: 'guilds.notificationSettings', when: true, icon: 'notifications' },
      ];
    }
    case 'message': {
      const m = f.message;
      if (!m) return [];
      const live = m.id > 0 && !m.deleted;
      return [
        { id: m.pinned ? 'unpin-message' : 'pin-message', label: m.pinned ? 'app.unpinMessage' : 'app.pinMessage', when: live },
        { id: 'reply', label: 'app.reply', when: true },
        { id: 'copy', label: 'app.copy', when: true },
        { id: 'copy-message-link', label: 'guilds.copyInviteLink', when: !!f.guildSlug && live },
        { id: 'forward', label: 'app.forward', when: true },
        { id: 'download-video', label: 'app.download', when: m.hasVideo === true },
        { id: 'edit-message', label: 'app.edit', when: m.own && live && !m.stickerOnly },
        { id: 'delete-message', label: 'common.delete', when: m.own || (m.inGuild && r.deleteMessages), dangerous: true },
        { id: 'history', label: 'app.editHistory', when: true },
        { id: 'report-message', label: 'reports.reportMessage', when: !m.own },
        { id: 'report-photo', label: 'reports.reportPhoto', when: !m.own && (m.photos ?? 0) > 0 },
      ];
    }
    case 'public':
      return [
        { id: 'open-public', label: 'app.openPublic', when: true },
        { id: f.publicPinned ? 'unpin-public' : 'pin-public', label: f.publicPinned ? 'app.unpinPublic' : 'app.pinPublic', when: true },
        { id: 'public-notifications', label: 'guilds.notificationSettings', when: true, icon: 'notifications' },
        { id: 'unsubscribe-public', label: 'app.unsubscribe', when: true, dangerous: true },
        { id: 'folders', label: 'folders.addToFolder', when: true },
      ];
  }
}

/** The menu's items: every allowed entry with its action. One without an action is reported and left out. */
export function buildMenu(kind: MenuKind, facts: MenuFacts, actions: Partial<Record<string, () => void>>): ContextMenuItem[] {
  const items: ContextMenuItem[] = [];
  for (const e of entries(kind, facts)) {
    if (!e.when) continue;
    const act = actions[e.id];
    if (!act) {
      console.error(`The ${kind} menu has no action for "${e.id}"`);
      continue;
    }
    items.push({ id: e.id, label: dictionaryText(e.label), onClick: act, ...(e.dangerous ? { dangerous: true } : {}), ...(e.icon ? { icon: e.icon } : {}) });
  }
  if (facts.developerMode && facts.objectId !== undefined && facts.objectId !== null) {
    const id = String(facts.objectId);
    items.push({ id: 'copy-id', label: dictionaryText('app.copyId'), onClick: actions['copy-id'] ?? (() => void navigator.clipboard?.writeText(id).catch(() => undefined)) });
  }
  return items;
}

/** The ids a menu would offer with every action handed, for tests and for callers that count. */
export function menuIds(kind: MenuKind, facts: MenuFacts): string[] {
  return entries(kind, facts)
    .filter((e) => e.when)
    .map((e) => e.id)
    .concat(facts.developerMode && facts.objectId != null ? ['copy-id'] : []);
}
