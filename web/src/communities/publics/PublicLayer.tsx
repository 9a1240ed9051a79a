// Beside the chat view: the publics' dialogs, the chat list's public menu and the profile panel;
// while it is mounted the subscription list follows the signed-in host.
import { useEffect, useSyncExternalStore } from 'react';
import { dictionaryText, useDictionaryText } from '../../shell/api/deps';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import { useChatFolders } from '../../messaging/ChatFolderTabs';
import { togglePinInFolder } from '../../messaging/folders';
import { getChat, subscribeChat } from '../../messaging/openChat';
import { CreatePublicDialog, EditPublicDialog } from './PublicDialogs';
import { PublicNotificationSettingsDialog } from '../notifications/NotificationSettingsDialogs';
import { PublicProfilePanel } from './PublicProfilePanel';
import {
  closeCreatePublic,
  closeEditPublic,
  closePublicMenu,
  closePublicNotifications,
  closePublicProfile,
  loadSubscriptions,
  openEditPublic,
  openPublic,
  openPublicNotificationPage,
  openPublicNotifications,
  openPublicProfile,
  publicChanged,
  requestDeletePublic,
  publicNotificationsSaved,
  startPublics,
  subscribePublic,
  unsubscribePublic,
  usePublicState,
} from './publicStore';
import './publics.css';

export function PublicLayer() {
  const t = useDictionaryText();
  const s = usePublicState();
  const chat = useSyncExternalStore(subscribeChat, getChat);
  const folders = useChatFolders();
  const pins = folders.active.pinnedChatKeys;

  useEffect(() => startPublics(), [chat.host, chat.token]);

  const menuItems = (): ContextMenuItem[] => {
    const m = s.menu!;
    const items: ContextMenuItem[] = [
      { id: 'open-public', label: t('app.openPublic'), onClick: () => openPublic(m.publicId) },
      { id: m.pinned ? 'unpin-public' : 'pin-public', label: m.pinned ? t('app.unpinPublic') : t('app.pinPublic'), onClick: m.onTogglePin },
      { id: 'public-notifications', label: t('guilds.notificationSettings'), onClick: () => openPublicNotifications(m.publicId) },
    ];
    if (s.subscriptions.find((x) => x.id === m.publicId)?.owner_id !== chat.userId) {
      items.push({ id: 'unsubscribe-public', label: t('app.unsubscribe'), dangerous: true, onClick: () => void unsubscribePublic(m.publicId) });
    }
    if (m.folders.length > 0) {
      items.push({
        id: 'folders',
        label: t('folders.addToFolder'),
        onClick: () => {},
        submenu: m.folders.map((f) => ({
          id: `folder:${f.id}`,
          label: `${f.emoji || '📁'} ${f.name}`,
          checked: f.auto || f.manual,
          disabled: f.auto,
          description: f.auto ? dictionaryText('folders.autoDistribution') : undefined,
          keepOpen: true,
          onClick: () => m.onToggleFolder(f.id),
        })),
      });
    }
    return items.map((item) => (item.submenu ? item : { ...item, onClick: () => (item.onClick(), closePublicMenu()) }));
  };

  const profileKey = s.profile === null ? '' : `public:${s.profile}`;
  const detailFor = (id: number | null) => (id !== null && s.detail?.id === id ? s.detail : null);
  const sub = (id: number | null) => s.subscriptions.find((x) => x.id === id);

  return (
    <>
      <CreatePublicDialog
        isOpen={s.create}
        onClose={closeCreatePublic}
        onCreated={(id) => void loadSubscriptions().then(() => openPublic(id))}
      />
      <EditPublicDialog detail={detailFor(s.edit)} onClose={closeEditPublic} onSaved={publicChanged} />
      {s.notifications !== null && (
        <PublicNotificationSettingsDialog
          key={s.notifications}
          publicId={s.notifications}
          publicName={sub(s.notifications)?.title ?? detailFor(s.notifications)?.title}
          onClose={closePublicNotifications}
          onSaved={publicNotificationsSaved}
        />
      )}
      {s.menu && <ContextMenu x={s.menu.x} y={s.menu.y} items={menuItems()} onClose={closePublicMenu} />}
      {s.profile !== null && (
        <PublicProfilePanel
          key={s.profile}
          publicId={s.profile}
          fallback={detailFor(s.profile)}
          ownUserId={chat.userId}
          pinned={pins.includes(profileKey)}
          notificationsUsable={!!sub(s.profile) || detailFor(s.profile)?.owner_id === chat.userId}
          onClose={closePublicProfile}
          onTogglePin={() => void togglePinInFolder(folders.activeId, profileKey)}
          onSubscribe={() => void subscribePublic(s.profile!)}
          onUnsubscribe={() => void unsubscribePublic(s.profile!)}
          onEdit={() => openEditPublic(s.profile!)}
          onDelete={() => void requestDeletePublic(s.profile!)}
          onNotifications={() => openPublicNotificationPage(s.profile!)}
          onDetail={(d) => s.detail?.id === d.id && publicChanged(d)}
        />
      )}
    </>
  );
}

export { openPublicProfile };
