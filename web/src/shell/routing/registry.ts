// Pages that higher layers provide to the client's root: they register here, the router only
// looks them up, so later features plug in without touching the router.
import { useSyncExternalStore, type ComponentType } from 'react';

/** A page component; pass React's lazy(() => import(…)) to load it on first render. */
export type PageSource<P> = ComponentType<P>;

export interface SignInScreenProps {
  /** Switches the root to the signed-in client after a successful sign-in. */
  onSignedIn: () => void;
}

export interface GuestPreviewProps {
  /** The decoded slug segment of the route (a slug, or a slug, "#" and a host). */
  slug: string;
  /** Shown as a layer above the signed-in client. */
  overlay: boolean;
}

export interface InvitePageProps {
  code: string;
  onSignedIn: () => void;
}

export interface ConnectionIndicatorProps {
  offline: boolean;
  syncing: boolean;
  error: string | null;
  onRetry: () => void;
}

export interface AppOverlayProps {
  signedIn: boolean;
}

export interface UpdaterModule {
  checkForUpdates(): Promise<unknown>;
  installUpdateInBackground(update: unknown): Promise<unknown>;
  startAutoUpdateCheck(minutes: number): void;
  stopAutoUpdateCheck(): void;
}

export interface AndroidUpdaterModule {
  checkForAndroidUpdate(): Promise<unknown>;
  startAndroidUpdate(update: unknown): Promise<unknown> | void;
}

interface Registry {
  signInScreen: PageSource<SignInScreenProps> | null;
  signedInShell: PageSource<object> | null;
  guestPreview: PageSource<GuestPreviewProps> | null;
  invitePage: PageSource<InvitePageProps> | null;
  offlinePage: PageSource<object> | null;
  connectionIndicator: PageSource<ConnectionIndicatorProps> | null;
  messageMenuWindow: PageSource<object> | null;
  floatingAudioWindow: PageSource<object> | null;
  overlays: PageSource<AppOverlayProps>[];
  updater: (() => Promise<UpdaterModule>) | null;
  androidUpdater: (() => Promise<AndroidUpdaterModule>) | null;
  retrySync: (() => Promise<void>) | null;
}

const registry: Registry = {
  signInScreen: null,
  signedInShell: null,
  guestPreview: null,
  invitePage: null,
  offlinePage: null,
  connectionIndicator: null,
  messageMenuWindow: null,
  floatingAudioWindow: null,
  overlays: [],
  updater: null,
  androidUpdater: null,
  retrySync: null,
};

let version = 0;
const listeners = new Set<() => void>();

function changed(): void {
  version += 1;
  for (const listener of listeners) listener();
}

function set<K extends keyof Registry>(key: K, value: Registry[K]): void {
  registry[key] = value;
  changed();
}

export const registerSignInScreen = (source: PageSource<SignInScreenProps>) => set('signInScreen', source);
export const registerSignedInShell = (source: PageSource<object>) => set('signedInShell', source);
export const registerGuestPreview = (source: PageSource<GuestPreviewProps>) => set('guestPreview', source);
export const registerInvitePage = (source: PageSource<InvitePageProps>) => set('invitePage', source);
export const registerOfflinePage = (source: PageSource<object>) => set('offlinePage', source);
export const registerConnectionIndicator = (source: PageSource<ConnectionIndicatorProps>) => set('connectionIndicator', source);
export const registerMessageMenuWindow = (source: PageSource<object>) => set('messageMenuWindow', source);
export const registerFloatingAudioWindow = (source: PageSource<object>) => set('floatingAudioWindow', source);
export const registerUpdater = (load: () => Promise<UpdaterModule>) => set('updater', load);
export const registerAndroidUpdater = (load: () => Promise<AndroidUpdaterModule>) => set('androidUpdater', load);
/** The connection indicator's retry: the chat prefetch of the messaging layer. */
export const registerSyncRetry = (retry: () => Promise<void>) => set('retrySync', retry);

/** Application-wide overlays inside the router (pack links, expression viewer…). */
export function registerAppOverlay(source: PageSource<AppOverlayProps>): () => void {
  registry.overlays = [...registry.overlays, source];
  changed();
  return () => {
    registry.overlays = registry.overlays.filter((s) => s !== source);
    changed();
  };
}

export function getRegistered<K extends keyof Registry>(key: K): Registry[K] {
  return registry[key];
}

export function useRegistryVersion(): number {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => version,
    () => version,
  );
}
