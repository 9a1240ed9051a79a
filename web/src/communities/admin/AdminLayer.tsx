// The administration layer drawn beside the chat view: whichever admin dialog or menu is open,
// and the guild notices. Other views open them through the functions below.
import { useSyncExternalStore } from 'react';
import { dictionaryText } from '../../shell/api/deps';
import { ContextMenu } from '../../shell/contextMenu';
import { getSetting } from '../../shell/core/settings';
import { getChat } from '../../messaging/openChat';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { appConfirm } from '../../shell/kit/confirm';
import type { Category, Channel } from '../channelOrder';
import type { GuildMenuEntry } from '../ChannelList';
import { loadGuildChannels, togglePinnedChannel } from '../guildChannels';
import { isGuildOwner, refreshMenuPermissions, rightsFor } from '../guildMembers';
import { dismissNotice, showGuildNotice } from '../guildNotices';
import { deleteGuild, leaveGuild, updateGuild } from '../guildOperations';
import { getGuildState, subscribeGuildState } from '../guildStore';
import { GuildSettingsDialog } from './GuildSettingsDialog';
import { GuildInvitesDialog } from '../invites/GuildInvitesDialog';
import { ChannelNamePrompt, EditCategoryDialog, EditChannelDialog, NamePrompt } from './ChannelDialogs';
import { copyChannelLink, inviteToChannel } from './channelLinks';
import { openReport } from '../people/peopleStore';
import { createCategory, deleteCategory, deleteChannel, duplicateCategory, duplicateChannel } from './channelOps';
import { buildMenu, type MenuFacts, type MenuKind } from './menus';
import { AssignRolesDialog, ChangeNicknameDialog } from './RoleDialogs';
import { AddPublicLinkDialog } from '../publics/PublicDialogs';
import { GuildChannelNotificationSettingsDialog } from '../notifications/NotificationSettingsDialogs';
import { adminLayer, closeAdminDialog, openAdminDialog, setAdminLayer, subscribeAdminLayer, type AdminDialog, type AdminLayerState } from './adminLayerState';
import './admin.css';

export { closeAdminDialog, openAdminDialog } from './adminLayerState';

/** A refusal of a menu action, shown as a notice for 6 s. */
const notify = (title: string, e: unknown) => showGuildNotice(title, e instanceof Error && e.message ? e.message : dictionaryText('errors.failedToSave'), 6000);

function facts(guildId: number | null, more: Partial<MenuFacts> = {}): MenuFacts {
  const s = getGuildState();
  const guild = s.guilds.find((g) => g.id === guildId);
  return {
    rights: rightsFor(guildId, s),
    isOwner: isGuildOwner(guildId, s),
    developerMode: getSetting('developerMode') === true,
    guildSlug: (guild?.slug as string | null | undefined) ?? null,
    openGuild: guildId === s.selectedGuildId,
    ...more,
  };
}

const createActions = (guildId: number, categoryId: number | null) => ({
  'create-text-channel': () => openAdminDialog({ kind: 'create-channel', guildId, type: 'text', categoryId }),
  'create-voice-channel': () => openAdminDialog({ kind: 'create-channel', guildId, type: 'voice', categoryId }),
  'create-category': () => openAdminDialog({ kind: 'create-category', guildId }),
  'add-public-link': () =>
    openAdminDialog({
      kind: 'custom',
      render: (close) => <AddPublicLinkDialog guildId={guildId} categoryId={categoryId} onClose={close} onCreated={() => void loadGuildChannels(guildId)} />,
    }),
});

function showMenu(kind: MenuKind, at: { x: number; y: number }, f: MenuFacts, actions: Partial<Record<string, () => void>>): void {
  const items = buildMenu(kind, f, actions);
  setAdminLayer({ menu: items.length ? { ...at, items } : null });
}

/** Redraws an open menu with new facts, at its place; a menu closed or replaced meanwhile stays so. */
function refreshMenu(shown: AdminLayerState['menu'], kind: MenuKind, f: MenuFacts, actions: Partial<Record<string, () => void>>): void {
  if (!shown || adminLayer().menu !== shown) return;
  const items = buildMenu(kind, f, actions);
  setAdminLayer({ menu: items.length ? { ...shown, items } : null });
}

/** The notification settings of a guild, or of one of its channels. */
export function openNotificationSettings(guildId: number, channel?: { id: number; name: string }): void {
  const guild = getGuildState().guilds.find((g) => g.id === guildId);
  const guildName = typeof guild?.name === 'string' ? guild.name : '';
  openAdminDialog({
    kind: 'custom',
    render: (close) => (
      <GuildChannelNotificationSettingsDialog mode={channel ? 'channel' : 'guild'} guildId={guildId} guildName={guildName} channelId={channel?.id ?? null} channelName={channel?.name} onClose={close} />
    ),
  });
}

export function openChannelMenu(channel: Channel, at: { x: number; y: number }): void {
  const s = getGuildState();
  const pinned = s.pinnedChannelIds.includes(channel.id);
  const pin = () => void togglePinnedChannel(channel.id);
  const f = facts(channel.guild_id, { objectId: channel.id, channel: { type: channel.type, pinned } });
  showMenu('channel', at, f, {
    'copy-channel-link': () => f.guildSlug && void copyChannelLink(f.guildSlug, channel.id),
    'invite-to-channel': () => channel.guild_id !== null && channel.guild_id !== undefined && void inviteToChannel(channel.guild_id, channel.id),
    'pin-channel': pin,
    'unpin-channel': pin,
    'edit-channel': () => openAdminDialog({ kind: 'edit-channel', channel }),
    'duplicate-channel': () => void duplicateChannel(channel).catch((e) => notify(dictionaryText('app.duplicateChannel'), e)),
    'delete-channel': async () => {
      if (!(await appConfirm({ title: dictionaryText('channels.deleteChannel'), message: dictionaryText('channels.deleteChannelConfirm'), variant: 'danger' }))) return;
      await deleteChannel(channel.id).catch((e) => notify(dictionaryText('channels.deleteChannel'), e));
    },
    // A channel naming no guild counts under the guild on screen.
    notifications: () => openNotificationSettings(channel.guild_id ?? s.selectedGuildId ?? 0, { id: channel.id, name: channel.name }),
  });
}

export function openCategoryMenu(category: Category, at: { x: number; y: number }): void {
  const guildId = getGuildState().selectedGuildId;
  if (guildId === null) return;
  showMenu('category', at, facts(guildId, { objectId: category.id }), {
    'rename-category': () => openAdminDialog({ kind: 'edit-category', category }),
    'duplicate-category': () => void duplicateCategory(guildId, category).catch((e) => notify(dictionaryText('app.duplicateCategory'), e)),
    'delete-category': async () => {
      // The browser's own confirmation, as for every category deletion.
      if (!window.confirm(formatTranslation(dictionaryText('app.deleteCategoryConfirm'), { name: category.name }))) return;
      await deleteCategory(category.id).catch((e) => notify(dictionaryText('app.deleteCategory'), e));
    },
    ...createActions(guildId, category.id),
  });
}

export function openEmptyListMenu(at: { x: number; y: number }): void {
  const guildId = getGuildState().selectedGuildId;
  if (guildId === null) return;
  showMenu('channel-list-empty', at, facts(guildId), createActions(guildId, null));
}

/** A rail entry's menu: at once with what is known, redrawn when the guild's rights are read afresh. */
export function openGuildMenu(guildId: number, at: { x: number; y: number }): void {
  const guild = getGuildState().guilds.find((g) => g.id === guildId);
  const actions = {
      'edit-guild': () => openAdminDialog({ kind: 'guild-settings', guildId }),
      'report-guild': () => openReport({ type: 'guild', id: guildId, label: typeof guild?.name === 'string' ? guild.name : null }),
      'create-invite': () => openAdminDialog({ kind: 'guild-invites', guildId }),
      'create-category': () => openAdminDialog({ kind: 'create-category', guildId }),
      'guild-notifications': () => openNotificationSettings(guildId),
      'leave-guild': async () => {
        if (await appConfirm({ title: dictionaryText('guilds.leaveGuild'), message: dictionaryText('guilds.leaveGuildConfirm'), confirmLabel: dictionaryText('common.yes') })) await leaveGuild(guildId);
      },
      'delete-guild': async () => {
        if (await appConfirm({ title: dictionaryText('guilds.deleteGuild'), message: dictionaryText('guilds.deleteGuildConfirm'), variant: 'danger' })) await deleteGuild(guildId);
      },
  };
  showMenu('guild', at, facts(guildId, { objectId: guildId }), actions);
  const shown = adminLayer().menu;
  void refreshMenuPermissions(guildId).then(() => refreshMenu(shown, 'guild', facts(guildId, { objectId: guildId }), actions));
}

/** The channel list's guild-menu entries this layer handles. */
export function guildMenuHandlers(guildId: number): Partial<Record<GuildMenuEntry, () => void>> {
  const a = createActions(guildId, null);
  return {
    'server-settings': () => openAdminDialog({ kind: 'guild-settings', guildId }),
    'guild-notifications': () => openNotificationSettings(guildId),
    'create-invite': () => openAdminDialog({ kind: 'guild-invites', guildId }),
    'create-text-channel': a['create-text-channel'],
    'create-voice-channel': a['create-voice-channel'],
    'create-category': a['create-category'],
    'add-public-link': a['add-public-link'],
  };
}

function ActiveDialog({ dialog }: { dialog: AdminDialog }) {
  const s = useSyncExternalStore(subscribeGuildState, getGuildState);
  const close = closeAdminDialog;
  switch (dialog.kind) {
    case 'edit-channel':
      return <EditChannelDialog channel={dialog.channel} manage={rightsFor(dialog.channel.guild_id, s).manageChannels} onClose={close} />;
    case 'edit-category':
      return <EditCategoryDialog category={dialog.category} onClose={close} />;
    case 'create-channel':
      return <ChannelNamePrompt guildId={dialog.guildId} type={dialog.type} categoryId={dialog.categoryId} onClose={close} />;
    case 'create-category':
      return <NamePrompt title={dictionaryText('app.createCategory')} minLength={1} emptyKey="errors.invalidInput" onSubmit={(name) => createCategory(dialog.guildId, name).then(() => undefined)} onClose={close} />;
    case 'assign-roles':
      return <AssignRolesDialog {...dialog.props} onClose={close} />;
    case 'nickname':
      return <ChangeNicknameDialog {...dialog.props} onClose={close} />;
    case 'guild-settings': {
      const guild = s.guilds.find((g) => g.id === dialog.guildId);
      if (!guild) return null;
      return (
        <GuildSettingsDialog
          guild={guild}
          currentUserId={getChat().userId}
          bansCounter={s.counters.bans}
          onSave={(changes) => updateGuild(guild.id, changes)}
          onClose={close}
        />
      );
    }
    case 'guild-invites': {
      const guild = s.guilds.find((g) => g.id === dialog.guildId);
      return guild ? <GuildInvitesDialog guildId={guild.id} guildName={String(guild.name ?? '')} onClose={close} /> : null;
    }
    case 'custom':
      return <>{dialog.render(close)}</>;
  }
}

export function GuildAdminLayer() {
  const state = useSyncExternalStore(subscribeAdminLayer, adminLayer);
  const notices = useSyncExternalStore(subscribeGuildState, () => getGuildState().notices);
  return (
    <>
      {state.dialog && <ActiveDialog dialog={state.dialog} />}
      {state.menu && <ContextMenu x={state.menu.x} y={state.menu.y} items={state.menu.items} onClose={() => setAdminLayer({ menu: null })} />}
      {notices.length > 0 && (
        <div className="guild-admin-notices" role="status">
          {notices.map((n) => (
            <div key={n.id} className="guild-admin-notice is-error" onClick={() => dismissNotice(n.id)}>
              <strong>{n.title}</strong>
              {n.message}
            </div>
          ))}
        </div>
      )}
    </>
  );
}
