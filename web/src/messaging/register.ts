// Plugs messaging into the shell: the chat store behind the request client's saved answers and
// the sign-out clears, and the caches the signed-in frame restores, prunes and warms.
import { lazy } from 'react';
import { registerClientServices, type ChatRecord } from '../shell/api/services';
import { getSyncStatus, type SyncStatus } from '../shell/api/syncStatus';
import { registerSyncRetry } from '../shell/routing/registry';
import { registerSignedInFeatures } from '../shell/signedIn/features';
import { registerAvatarImageSource } from '../shell/kit/avatarImages';
import { registerChatListArea } from './ChatListArea';
import { AudioPlayerProvider } from './media/AudioPlayerProvider';
import { DmEncryptionAvailabilityProvider } from './dmEncryptionAvailability';
import { attachmentImageCache, preloadAvatars, preloadFromPayload, preloadImages, stripCropParams, urlImageCache } from './media/imageCaches';
import { installFileCache } from './media/mediaSizes';
import './media/registerSurface';
import './expressions/register';
import './composerPanel/register';
import { BrokenWorldOverlay } from './emptyState/BrokenWorldOverlay';
import { registerSocketOwner } from './dispatcher';
import { handleFoldersUpdate } from './folders';
import { loadMessageMeasurements } from './list/rowHeights';
import { registerImagePreloaders } from './list/preload';
import { clearChatStore, deleteChatRecord, putChatRecord, pruneChatStore, readChatRecord, readChatRecords } from './chatStore';
import {
  cachedChannelIds,
  clearCachedDirectories,
  clearChatsCache,
  clearPublicsCache,
  getCachedChannelMessages,
  getCachedDmDirectory,
  getCachedPublicMessages,
  getCachedPublicsDirectory,
  hydrateChatsCache,
  hydratePublicsCache,
  prefetchPersonalChats,
} from './prefetchChats';

registerClientServices({
  putChatRecord,
  readChatRecord: (key) => readChatRecord(key) as Promise<ChatRecord | null>,
  readChatRecords: (kind, host, account) => readChatRecords(kind, host, account) as Promise<ChatRecord[]>,
  deleteChatRecord,
  clearChatsCache: () => {
    clearChatsCache();
    clearPublicsCache();
  },
  clearCachedDirectories,
  clearChatStore,
  prefetchAvatarImages: preloadAvatars,
  prefetchBannerImages: preloadImages,
  prefetchResponseImages: preloadFromPayload,
});

registerSignedInFeatures({
  chatView: () => import('./ChatView'),
  hydrateChatsCache: async () => {
    await hydrateChatsCache();
  },
  hydratePublicsCache,
  loadDmDirectoryCache: () => getCachedDmDirectory(),
  loadPublicsDirectoryCache: () => getCachedPublicsDirectory(),
  pruneChatStore,
  loadMessageMeasurements,
  prefetchPersonalChats,
  getCachedChannelMessages: (channelId) => getCachedChannelMessages(channelId),
  getCachedPublicMessages: (publicId) => getCachedPublicMessages(publicId),
  overlays: [BrokenWorldOverlay],
  providers: [DmEncryptionAvailabilityProvider, AudioPlayerProvider],
  restoreCachedImage: async (address, size) => {
    await urlImageCache().restoreCached(address, size);
  },
  restoreRecentMedia: async (expressions, fileIds) => {
    await Promise.all([...expressions.map((a) => urlImageCache().restoreCached(a)), ...fileIds.map((id) => attachmentImageCache().restoreCached(id))]);
  },
  stripImageFraming: stripCropParams,
});

// Avatars and other pictures by address come from the persistent image cache.
registerAvatarImageSource({
  getOrFetch: async (address, size) => {
    const local = await urlImageCache().getOrFetch(address, size);
    return local.startsWith('blob:') || local.startsWith('data:') ? local : null;
  },
  // Not in memory is "not known yet" (undefined), so the avatar still asks the cache; null would
  // read as a picture that cannot be had and load the address itself.
  get: (address, size) => urlImageCache().get(address, size) ?? undefined,
});
// The message list's preloads go through the same caches as what it then shows.
registerImagePreloaders({
  avatar: (address) => preloadAvatars([address]),
  image: (address) => preloadImages([address]),
});
installFileCache();

registerSyncRetry(prefetchPersonalChats);

// Another client's folder change: the set the server now holds.
registerSocketOwner('folders', (message) => void handleFoldersUpdate(message.data));

// The virtualized message list replaces the chat view's plain one; its module starts loading
// with the page so the view rarely waits for it.
const messageListModule = import('./list/ChatMessageList');
messageListModule.catch(() => {});
registerChatListArea(lazy(() => messageListModule));

// The end-to-end tests mark the page before its scripts run; they start the prefetch and read
// the restored windows here until a chat view starts it.
declare global {
  interface Window {
    __tuvimoMessaging?: { prefetchPersonalChats: () => Promise<void>; cachedChannelIds: () => string[]; syncStatus: () => SyncStatus };
    __tuvimoPhotoEditor?: () => Promise<unknown>;
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoMessaging = { prefetchPersonalChats, cachedChannelIds: () => cachedChannelIds(), syncStatus: getSyncStatus };
  window.__tuvimoPhotoEditor = () => import('./photoEditor/testHook');
}
