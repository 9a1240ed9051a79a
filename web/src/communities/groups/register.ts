// Plugs group conversations in: the "conversation:*" frames, the dialogs, menu and panel beside
// the chat view, and the list's "new conversation" button and group menu.
import { registerConversationParts } from '../../messaging/conversationParts';
import { registerSocketOwner } from '../../messaging/dispatcher';
import { registerSignedInFeatures } from '../../shell/signedIn/features';
import { GroupLayer } from './GroupLayer';
import { handleGroupFrame, openCreateDialog, openGroupMenu, openGroupProfile } from './groupStore';

export function registerGroups(): void {
  registerSocketOwner('groups', handleGroupFrame);
  registerSignedInFeatures({ overlays: [GroupLayer] });
  registerConversationParts({ openCreateDialog, openGroupMenu, openGroupProfile });
}
