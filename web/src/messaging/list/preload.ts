// Images the message list asks for before they scroll into view: the avatars and inline images of
// the newest messages once a conversation opens, and later the avatars of everything loaded.
// The image caches register their loaders here; until then an image is fetched and decoded.
import { safeMediaAddress } from '../render/links';
import type { MessageRecord } from '../records';

export interface ImagePreloaders {
  avatar(address: string): void;
  image(address: string): void;
}

const decode = (address: string) => {
  if (typeof Image === 'undefined') return;
  const img = new Image();
  img.decoding = 'async';
  img.src = address;
  img.decode?.().catch(() => {});
};

let loaders: ImagePreloaders = { avatar: decode, image: decode };

export function registerImagePreloaders(next: ImagePreloaders): void {
  loaders = next;
}

export const OPEN_PRELOAD_MESSAGES = 24;
export const OPEN_PRELOAD_IMAGES = 40;
export const WARM_AVATARS = 30;

const distinctAvatars = (messages: readonly MessageRecord[], limit: number) => {
  const out = new Set<string>();
  for (const m of messages) {
    const address = safeMediaAddress(m.avatar_url);
    if (address) out.add(address);
    if (out.size >= limit) break;
  }
  return [...out];
};

/** On opening: the authors' avatars and the still images (no GIFs) of the newest messages. */
export function preloadNewest(messages: readonly MessageRecord[]): void {
  const newest = messages.slice(-OPEN_PRELOAD_MESSAGES);
  for (const address of distinctAvatars(newest, Infinity)) loaders.avatar(address);
  let images = 0;
  for (const m of newest) {
    for (const f of m.files ?? []) {
      if (images >= OPEN_PRELOAD_IMAGES) return;
      if (!f.mime_type?.startsWith('image/') || f.mime_type === 'image/gif') continue;
      const address = safeMediaAddress(f.s3_url);
      if (!address) continue;
      loaders.image(address);
      images++;
    }
  }
}

/** Warms the avatar cache with up to 30 distinct avatars of the loaded messages. */
export function warmAvatars(messages: readonly MessageRecord[]): void {
  for (const address of distinctAvatars(messages, WARM_AVATARS)) loaders.avatar(address);
}
