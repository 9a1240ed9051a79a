// What the higher layers hand to the signed-in shell: the chat view, the caches it restores and
// warms, the providers it wraps the view in, and the desktop features it starts. Each layer
// registers its part from its register module; anything missing is skipped.
import { lazy, type ComponentType, type ReactNode } from 'react';

export interface CachedMessagePage {
  messages?: unknown[];
}

export interface DmDirectory {
  users?: unknown[];
  groups?: unknown[];
}

export interface SignedInFeatures {
  /** The main chat view's module; imported as soon as it is registered. */
  chatView: () => Promise<{ default: ComponentType }>;
  hydrateChatsCache: () => Promise<void>;
  hydratePublicsCache: () => Promise<void>;
  loadDmDirectoryCache: () => Promise<DmDirectory | null> | DmDirectory | null;
  loadPublicsDirectoryCache: () => Promise<unknown[] | null> | unknown[] | null;
  loadMessageMeasurements: (apiBase: string, account: string) => Promise<void>;
  pruneChatStore: () => Promise<void>;
  prefetchPersonalChats: () => Promise<void>;
  getCachedChannelMessages: (channelId: number) => CachedMessagePage | null;
  getCachedPublicMessages: (publicId: number) => CachedMessagePage | null;
  /** Brings a cached image into memory (longest side `size` px, none for full size). */
  restoreCachedImage: (address: string, size?: number) => Promise<void>;
  /** Brings the cached copies of a conversation's recent media into memory. */
  restoreRecentMedia: (expressionImages: string[], imageFileIds: Array<number | string>) => Promise<void>;
  stripImageFraming: (address: string) => string;
  /** The activity reporting hook, run on every render of the frame. Register it before sign-in. */
  useActivityReporting: () => void;
  startCallControls: () => Promise<void> | void;
  startDesktopIntegration: () => Promise<void> | void;
  checkMicrophonePermission: () => Promise<void> | void;
  /** Providers around the view, outermost first (encryption availability, audio player, floating audio controller). */
  providers: Array<ComponentType<{ children?: ReactNode }>>;
  /** Drawn beside the chat view (the empty-state scene, the stream pop-out). */
  overlays: ComponentType[];
  /** Buttons of the signed-in header, before the bell (the global search). */
  headerActions: ComponentType[];
  /** The bell's popover content (the notification inbox); closing it closes the popover. */
  bellPanel: ComponentType<{ onClose: () => void }>;
}

const features: Partial<SignedInFeatures> = {};
let chatViewImport: Promise<{ default: ComponentType }> | null = null;
let chatViewLazy: ComponentType | null = null;

export function registerSignedInFeatures(part: Partial<SignedInFeatures>): void {
  const { providers, overlays, headerActions, ...rest } = part;
  Object.assign(features, rest);
  if (providers) features.providers = [...(features.providers ?? []), ...providers];
  if (overlays) features.overlays = [...(features.overlays ?? []), ...overlays];
  if (headerActions) features.headerActions = [...(features.headerActions ?? []), ...headerActions];
  if (part.chatView) {
    const started = part.chatView();
    chatViewImport = started;
    started.catch(() => {}); // reported by the page's error boundary when rendered
    // One lazy component for the page: every frame waits for the same import.
    chatViewLazy = lazy(() => started);
  }
}

export function signedInFeatures(): Partial<SignedInFeatures> {
  return features;
}

/** The chat view's import, started when it was registered; null without a chat view. */
export function chatViewModule(): Promise<{ default: ComponentType }> | null {
  return chatViewImport;
}

/** The chat view to render (lazily loaded), or null without one. */
export function chatViewComponent(): ComponentType | null {
  return chatViewLazy;
}

/** Back to nothing registered (tests). */
export function resetSignedInFeaturesForTests(): void {
  for (const key of Object.keys(features)) delete (features as Record<string, unknown>)[key];
  chatViewImport = null;
  chatViewLazy = null;
}
