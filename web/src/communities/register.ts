// Plugs communities into the shell and messaging: the activity publisher of the signed-in frame,
// and the "guild:*" and "channel:*" socket frames, which go to the guild store
// ("guild:voice:moderation" goes to the calls layer through messaging's seams).
import { registerSocketOwner } from '../messaging/dispatcher';
import { registerSignedInFeatures } from '../shell/signedIn/features';
import { useActivityReporting } from './activity/useActivityReporting';
import { handleChannelSocketFrame, handleGuildSocketFrame } from './guildStore';
import { registerPresence } from './presence/register';
import { GuildAdminLayer } from './admin/AdminLayer';
import { registerPeople } from './people/register';

registerSignedInFeatures({ useActivityReporting });
registerSocketOwner('guilds', handleGuildSocketFrame);
registerSocketOwner('channels', handleChannelSocketFrame);
registerPresence();
// The administration layer: its dialogs, menus and notices beside the chat view.
registerSignedInFeatures({ overlays: [GuildAdminLayer] });
// The member list, user menus, profile windows and reports.
registerPeople();
