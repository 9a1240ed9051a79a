// `api`: one method per server operation. Each subsystem keeps its methods in its own file under
// methods/; this module joins them and re-exports the request core and the cached reads.

import { authMethods } from './methods/auth';
import { bugMethods } from './methods/bugs';
import { conversationMethods } from './methods/conversations';
import { guildMethods } from './methods/guilds';
import { hostMethods } from './methods/hosts';
import { messagingMethods } from './methods/messaging';
import { notificationMethods } from './methods/notifications';
import { preferenceMethods } from './methods/preferences';
import { profileMethods } from './methods/profiles';
import { pushMethods } from './methods/push';
import { sessionMethods } from './methods/sessions';
import { shareLinkMethods } from './methods/shareLinks';

export const api = {
  ...authMethods,
  ...sessionMethods,
  ...bugMethods,
  ...pushMethods,
  ...hostMethods,
  ...profileMethods,
  ...guildMethods,
  ...conversationMethods,
  ...messagingMethods,
  ...preferenceMethods,
  ...notificationMethods,
};

// The share-link builders are exported beside `api`, as plain functions.
export const { buildSlugInviteUrl, buildCodeInviteUrl, buildChannelShareUrl, buildChannelInviteUrl } = shareLinkMethods;

export type Api = typeof api;

export {
  ApiError,
  DEFAULT_FETCH_TIMEOUT_MS,
  apiRequest,
  createCompatibleWebSocket,
  errorText,
  getAppFetch,
  getFileProxyUrl,
  getToken,
  removeToken,
  setToken,
  universalFetch,
} from './requestCore';
export { getApiUrl, getAppBaseUrl, getCatalogueApiBases, getWebSocketUrl, upgradeToSecureUrl } from './addresses';
export {
  clearApiSnapshots,
  getCachedAccountOrigin,
  getCachedChannelDetails,
  getCachedConversationByChannel,
  getCachedFriendshipStatus,
  getCachedGuildChannels,
  getCachedGuildDetails,
  getCachedGuildMembers,
  getCachedGuildRoles,
  getCachedGuilds,
  getCachedGuildsSnapshot,
  getCachedPreferences,
  getCachedProfile,
  getCachedUserProfile,
  hydrateApiSnapshots,
  rememberAccountOrigin,
  rememberChatSettings,
  rememberHostSnapshot,
} from './snapshotCache';
