// The context menu on a user: friendship, block check and profile read together, then the root
// items; inside a guild the moderation block above them, and in a call the content a higher layer
// registered (volume sliders). Failures go to the console and change nothing.
import { useEffect, useState } from 'react';
import { dictionaryText, useDictionaryText } from '../../shell/api/deps';
import { api } from '../../shell/api/api';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { openDirectChat } from '../../messaging/chatCounts';
import { ModerationBlock } from '../admin/ModerationBlock';
import { refreshMenuPermissions } from '../guildMembers';
import { mayCallUser } from '../profiles/callRule';
import { ownUserId } from '../presence/presenceRoot';
import { FRIEND_REQUEST_ACTION_EVENT, socialApi, type FriendshipState } from '../socialApi';
import { closeUserMenu, openReport, openUserProfile, peopleActions, userMenuContent, type UserMenuRequest } from './peopleStore';
import { userMenuEntries, type UserMenuEntry } from './userMenu';

interface Relation {
  loading: boolean;
  friendship: FriendshipState;
  requestId: number | null;
  blocked: boolean;
  canCall: boolean;
}

const FRIENDSHIPS = new Set<FriendshipState>(['none', 'pending_outgoing', 'pending_incoming', 'friends']);
const friendAction = () => window.dispatchEvent(new Event(FRIEND_REQUEST_ACTION_EVENT));

/** Reads what the menu needs of another user; the own user needs nothing. */
export async function readRelation(userId: number): Promise<Omit<Relation, 'loading'>> {
  const [friendship, block, profile] = await Promise.all([
    socialApi.getFriendshipStatus(userId),
    socialApi.checkBlock(userId),
    api.getUserProfile(userId).catch(() => null),
  ]);
  const status = FRIENDSHIPS.has(friendship?.status as FriendshipState) ? (friendship.status as FriendshipState) : 'none';
  return {
    friendship: status,
    requestId: typeof friendship?.request_id === 'number' ? friendship.request_id : null,
    blocked: block?.direction === 'i_blocked',
    // No readable profile, no call item: the same rule as the window and the header.
    canCall: mayCallUser(profile, status),
  };
}

export function UserMenu({ request }: { request: UserMenuRequest }) {
  const t = useDictionaryText();
  const { user } = request;
  const viewer = ownUserId();
  const own = viewer !== null && viewer === user.id;
  const [rel, setRel] = useState<Relation>({ loading: !own, friendship: 'none', requestId: null, blocked: false, canCall: false });

  useEffect(() => {
    if (own) return;
    let stop = false;
    readRelation(user.id)
      .then((r) => !stop && setRel({ ...r, loading: false }))
      .catch((e: unknown) => {
        console.error('Failed to load user status:', e);
        if (!stop) setRel((r) => ({ ...r, loading: false }));
      });
    return () => {
      stop = true;
    };
  }, [user.id, own]);

  // The moderation block waits for the own rights read afresh: cached bits may be out of date.
  const guildId = request.guildId ?? null;
  const [rightsRead, setRightsRead] = useState(guildId === null);
  useEffect(() => {
    if (guildId === null) return;
    let stop = false;
    void refreshMenuPermissions(guildId).then(() => !stop && setRightsRead(true));
    return () => {
      stop = true;
    };
  }, [guildId]);

  const name = user.display_name || user.username || null;
  const act = async (what: string, task: () => Promise<unknown>, next: Partial<Relation>, notify = false) => {
    try {
      await task();
      setRel((r) => ({ ...r, ...next }));
      if (notify) friendAction();
    } catch (e) {
      console.error(what, e);
    }
  };

  const run = (id: string): void => {
    switch (id) {
      case 'profile':
        openUserProfile({ userId: user.id, guildId: request.guildId ?? null, initialData: { username: user.username, display_name: user.display_name, avatar_url: user.avatar_url } });
        return;
      case 'message':
        closeUserMenu();
        void openDirectChat(user.id);
        return;
      case 'call':
        closeUserMenu();
        peopleActions().startCall?.(user.id);
        return;
      case 'pin-conversation':
      case 'unpin-conversation':
        request.onTogglePin?.();
        return;
      case 'toggle-hide-conversation':
        request.onToggleHide?.();
        return;
      case 'add_friend':
        void act('Failed to send friend request:', () => socialApi.sendFriendRequest({ user_id: user.id }), { friendship: 'pending_outgoing' });
        return;
      case 'accept_request':
        if (rel.requestId !== null) void act('Failed to accept request:', () => socialApi.acceptFriendRequest(rel.requestId as number), { friendship: 'friends', requestId: null }, true);
        return;
      case 'cancel_request':
        if (rel.requestId !== null) void act('Failed to cancel request:', () => socialApi.cancelFriendRequest(rel.requestId as number), { friendship: 'none', requestId: null }, true);
        return;
      case 'remove_friend':
        void act('Failed to remove friend:', () => socialApi.removeFriend(user.id), { friendship: 'none' });
        return;
      case 'block':
        void act('Failed to block user:', () => socialApi.blockUser(user.id), { blocked: true, friendship: 'none', requestId: null });
        return;
      case 'unblock':
        void act('Failed to unblock user:', () => socialApi.unblockUser(user.id), { blocked: false });
        return;
      case 'report':
        openReport({ type: 'user', id: user.id, label: name });
        return;
      default:
        if (id.startsWith('folder:')) request.onToggleFolder?.(id.slice('folder:'.length));
    }
  };

  const inGuild = request.guildId !== undefined && request.guildId !== null;
  const entries = userMenuEntries({
    own,
    loading: rel.loading,
    direct: request.directChannelId !== undefined && request.directChannelId !== null,
    pinned: request.pinned,
    hidden: request.hidden,
    blocked: rel.blocked,
    friendship: rel.friendship,
    canCall: rel.canCall,
    fromVoice: request.fromVoice,
    inGuild,
    has: {
      nickname: false, // the moderation block carries the nickname item in a guild
      pin: !!request.onTogglePin,
      hide: !!request.onToggleHide,
      message: true,
      call: !!peopleActions().startCall,
      report: true,
      folder: !!request.onToggleFolder,
    },
    folders: request.folders,
    folderKey: request.folderKey,
  });
  const label = (e: UserMenuEntry) => (e.raw ? e.label : t(e.label as DictionaryKey));
  const toItem = (e: UserMenuEntry): ContextMenuItem => ({
    id: e.id,
    label: label(e),
    dangerous: e.dangerous,
    disabled: e.disabled,
    checked: e.checked,
    description: e.description ? dictionaryText(e.description) : undefined,
    keepOpen: e.id === 'add_friend' || e.id.startsWith('folder:'),
    submenu: e.submenu?.map(toItem),
    onClick: () => run(e.id),
  });

  const extra = userMenuContent();
  const content =
    inGuild || (request.fromVoice && extra.length > 0) ? (
      <div className="user-menu__content">
        {inGuild && rightsRead && (own || !rel.loading) && <ModerationBlock target={{ guildId: request.guildId as number, userId: user.id, name: name ?? '', nickname: request.nickname ?? null }} onDone={closeUserMenu} />}
        {request.fromVoice &&
          extra.map((Content, i) => <Content key={i} userId={user.id} voiceChannelId={request.voiceChannelId ?? null} callId={request.callId ?? null} />)}
      </div>
    ) : undefined;

  return <ContextMenu x={request.x} y={request.y} items={entries.map(toItem)} customContent={content} onClose={closeUserMenu} />;
}
