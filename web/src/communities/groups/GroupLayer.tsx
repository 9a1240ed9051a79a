// Beside the chat view: the group dialogs, the group menu and the group profile panel.
import { useSyncExternalStore } from 'react';
import { dictionaryText, useDictionaryText } from '../../shell/api/deps';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { useChatFolders } from '../../messaging/ChatFolderTabs';
import { togglePinInFolder } from '../../messaging/folders';
import { getChat, subscribeChat } from '../../messaging/openChat';
import { AddGroupMemberDialog, CreateConversationDialog, RenameGroupDialog } from './ConversationDialogs';
import { GroupProfilePanel } from './GroupProfilePanel';
import './groups.css';
import { asRole, groupMenuEntries } from './groupRules';
import {
  closeAddMember,
  closeCreateDialog,
  closeGroupMenu,
  closeGroupProfile,
  closeRename,
  conversationCreated,
  groupChanged,
  leaveGroup,
  openAddMember,
  openGroupProfile,
  openRename,
  patchGroupEntry,
  requestDeleteGroup,
  startGroupCall,
  useGroupWindows,
} from './groupStore';

export function GroupLayer() {
  const t = useDictionaryText();
  const w = useGroupWindows();
  const chat = useSyncExternalStore(subscribeChat, getChat);
  const folders = useChatFolders();
  const pins = folders.active.pinnedChatKeys;
  const profileEntry = w.profile === null ? undefined : chat.groups.find((g) => g.channelId === w.profile);

  const menuItems = (): ContextMenuItem[] => {
    const m = w.menu!;
    const role = asRole(chat.groups.find((g) => g.channelId === m.channelId)?.my_role);
    return groupMenuEntries(role, m.pinned, m.folders.length > 0).map((e) => ({
      id: e.id,
      label: t(e.label as DictionaryKey),
      dangerous: e.dangerous,
      onClick: () => {
        if (e.id === 'group-profile') openGroupProfile(m.channelId);
        else if (e.id === 'pin') m.onTogglePin();
        else if (e.id === 'call') void startGroupCall(m.channelId);
        else if (e.id === 'add-member') openAddMember(m.channelId);
        else if (e.id === 'rename-group') openRename(m.channelId);
        else if (e.id === 'leave') void leaveGroup(m.channelId);
        else if (e.id === 'delete') void requestDeleteGroup(m.channelId);
        if (e.id !== 'folders') closeGroupMenu();
      },
      submenu:
        e.id === 'folders'
          ? m.folders.map((f) => ({
              id: `folder:${f.id}`,
              label: `${f.emoji || '📁'} ${f.name}`,
              checked: f.auto || f.manual,
              disabled: f.auto,
              description: f.auto ? dictionaryText('folders.autoDistribution') : undefined,
              keepOpen: true,
              onClick: () => m.onToggleFolder(f.id),
            }))
          : undefined,
    }));
  };

  return (
    <>
      <CreateConversationDialog isOpen={w.create} onClose={closeCreateDialog} onCompleted={(r) => void conversationCreated(r)} />
      <AddGroupMemberDialog isOpen={w.addMember !== null} channelId={w.addMember} onClose={closeAddMember} onAdded={groupChanged} />
      <RenameGroupDialog
        isOpen={w.rename !== null}
        channelId={w.rename?.channelId ?? null}
        initialTitle={w.rename?.title ?? ''}
        onClose={closeRename}
        onSaved={(channelId, title) => {
          patchGroupEntry(channelId, { title });
          groupChanged();
        }}
      />
      {w.menu && <ContextMenu x={w.menu.x} y={w.menu.y} items={menuItems()} onClose={closeGroupMenu} />}
      {w.profile !== null && (
        <GroupProfilePanel
          key={w.profile}
          channelId={w.profile}
          fallbackTitle={profileEntry?.title ?? ''}
          fallbackAvatar={profileEntry?.avatar_url ?? null}
          ownUserId={chat.userId}
          pinned={pins.includes(`group:${w.profile}`)}
          reload={w.reload}
          onClose={closeGroupProfile}
          onTogglePin={() => void togglePinInFolder(folders.activeId, `group:${w.profile}`)}
          onCall={() => startGroupCall(w.profile!)}
          onLeave={() => void leaveGroup(w.profile!)}
          onDelete={() => void requestDeleteGroup(w.profile!)}
          onAddMember={() => openAddMember(w.profile!)}
          onGroupChanged={(fields) => {
            patchGroupEntry(w.profile!, fields);
            void groupChanged();
          }}
        />
      )}
    </>
  );
}
