// The user menu's root items: which entries a user's menu offers, in which order, from what the
// menu has read about the user (friendship, block, call permission) and the callbacks it got.
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import type { FriendshipState } from '../socialApi';

export type UserMenuAction =
  | 'profile'
  | 'change-nickname'
  | 'pin-conversation'
  | 'unpin-conversation'
  | 'message'
  | 'toggle-hide-conversation'
  | 'call'
  | 'add_friend'
  | 'cancel_request'
  | 'accept_request'
  | 'remove_friend'
  | 'block'
  | 'unblock'
  | 'report'
  | 'loading-status'
  | 'folders';

export interface MenuFolder {
  id: string;
  name: string;
  system?: boolean;
  /** Its rules take the conversation (shown checked and disabled). */
  auto?: boolean;
  /** The conversation was added to it by hand. */
  manual?: boolean;
}

export interface UserMenuFacts {
  own: boolean;
  loading: boolean;
  /** The menu belongs to a direct-message entry. */
  direct: boolean;
  pinned?: boolean;
  hidden?: boolean;
  blocked: boolean;
  friendship: FriendshipState;
  canCall: boolean;
  /** Opened on a voice or call participant: no call item. */
  fromVoice?: boolean;
  inGuild: boolean;
  /** Which callbacks the opener gave. */
  has: Partial<Record<'nickname' | 'pin' | 'hide' | 'message' | 'call' | 'report' | 'folder', boolean>>;
  folders?: MenuFolder[];
  folderKey?: string | null;
}

export interface UserMenuEntry {
  id: UserMenuAction | string;
  /** A dictionary key, or the text itself when `raw` (folder names). */
  label: DictionaryKey | string;
  raw?: boolean;
  dangerous?: boolean;
  disabled?: boolean;
  checked?: boolean;
  description?: DictionaryKey;
  submenu?: UserMenuEntry[];
}

const FRIENDSHIP_ITEM: Record<FriendshipState, UserMenuEntry> = {
  none: { id: 'add_friend', label: 'app.addToFriends' },
  pending_outgoing: { id: 'cancel_request', label: 'app.cancelRequest' },
  pending_incoming: { id: 'accept_request', label: 'app.acceptRequest' },
  friends: { id: 'remove_friend', label: 'app.removeFriend', dangerous: true },
};

export function userMenuEntries(f: UserMenuFacts): UserMenuEntry[] {
  const out: UserMenuEntry[] = [];
  const pin: UserMenuEntry = { id: f.pinned ? 'unpin-conversation' : 'pin-conversation', label: f.pinned ? 'app.unpinConversation' : 'app.pinConversation' };
  const hide: UserMenuEntry = { id: 'toggle-hide-conversation', label: f.hidden ? 'app.showConversation' : 'app.hideConversation' };
  if (f.own) {
    out.push({ id: 'profile', label: 'app.myProfile' });
    if (f.inGuild && f.has.nickname) out.push({ id: 'change-nickname', label: 'guilds.changeNickname' });
    if (f.direct && f.has.pin) out.push(pin);
  } else if (f.loading) {
    if (!f.direct) return [];
    out.push({ id: 'profile', label: 'guilds.viewProfile' }, { id: 'message', label: 'guilds.writeMessage', disabled: true });
    if (f.has.pin) out.push({ ...pin, disabled: true });
    if (f.has.hide) out.push({ ...hide, disabled: true });
    out.push({ id: 'loading-status', label: 'common.loading', disabled: true });
  } else {
    out.push({ id: 'profile', label: 'guilds.viewProfile' });
    if (!f.blocked) {
      if (f.has.message) out.push({ id: 'message', label: 'guilds.writeMessage' });
      if (f.direct && f.has.pin) out.push(pin);
      if (f.direct && f.has.hide) out.push(hide);
      if (f.canCall && !f.fromVoice && f.has.call) out.push({ id: 'call', label: 'app.call' });
      out.push(FRIENDSHIP_ITEM[f.friendship] ?? FRIENDSHIP_ITEM.none);
    }
    out.push(f.blocked ? { id: 'unblock', label: 'app.unblock' } : { id: 'block', label: 'app.block', dangerous: true });
    if (f.has.report) out.push({ id: 'report', label: 'reports.reportUser' });
  }
  const folders = f.folders ?? [];
  if (folders.length > 1 && f.folderKey && f.has.folder && !(f.loading && !f.own)) {
    out.push({
      id: 'folders',
      label: 'folders.addToFolder',
      submenu: folders
        .filter((x) => !x.system)
        .map((x) => ({
          id: `folder:${x.id}`,
          label: x.name,
          raw: true,
          checked: !!(x.auto || x.manual),
          disabled: !!x.auto,
          ...(x.auto ? { description: 'folders.autoDistribution' as DictionaryKey } : {}),
        })),
    });
  }
  return out;
}
