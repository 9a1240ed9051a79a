// While a guild is open, idle time prepares the background of the last opened conversation, so
// going back to it shows its background at once.
import { getCachedChannelDetails } from '../../shell/api/snapshotCache';
import { getDmBackground, loadSettings } from '../../shell/core/settings';
import { urlImageCache } from '../../messaging/media/imageCaches';
import { schedulePrefetch } from '../../messaging/prefetchChats';
import { readStoredSelection } from '../../messaging/selection';
import { blurBackgroundImage } from './blur';
import { decodeBackgroundImage } from './ChatBackgroundLayer';
import { blurTargetSize } from './imageChecks';
import { patternAddress } from './pattern';
import { resolveChatBackground } from './records';

type Json = Record<string, unknown>;

export async function warmLastConversation(): Promise<void> {
  const settings = loadSettings();
  if (settings.chatBackgroundEnabled === false) return;
  const { lastDmChannelId: channelId, lastDmTarget } = readStoredSelection();
  if (channelId === null || lastDmTarget === 'public') return;
  const personal = getDmBackground(channelId);
  const cached = getCachedChannelDetails(channelId) as Json | null | undefined;
  const channelSettings = cached && typeof cached.settings === 'object' ? (cached.settings as Json | null) : undefined;
  if (!(personal && personal.type !== 'default') && channelSettings === undefined) return;
  const picked = resolveChatBackground({ enabled: true, publicOpen: false, dmMode: true, channelId, channelSettings: channelSettings ?? null, personal });
  if (!picked || picked.type === 'none') return;
  if (picked.type === 'custom' && picked.imageUrl) {
    const blur = Math.max(0, picked.blur);
    const source = await urlImageCache().getOrFetch(picked.imageUrl, blur > 0 ? undefined : 1280);
    if (blur > 0) {
      const copy = await blurBackgroundImage(source, blur, blurTargetSize(window.innerWidth, window.innerHeight, blur));
      if (copy) await decodeBackgroundImage(copy).catch(() => {});
    }
    await decodeBackgroundImage(source).catch(() => {});
    return;
  }
  await decodeBackgroundImage(patternAddress(channelId)).catch(() => {});
}

/** Asks for the warm-up in idle time. */
export function scheduleBackgroundWarmUp(): void {
  schedulePrefetch(() => warmLastConversation());
}

