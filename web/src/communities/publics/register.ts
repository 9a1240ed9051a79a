// Plugs publics in: the "public:*" frames, the rows and main area of the chat view, and the
// dialogs, menus and panel beside it.
import { registerSocketOwner } from '../../messaging/dispatcher';
import { registerPublicView } from '../../messaging/publicView';
import { registerSignedInFeatures } from '../../shell/signedIn/features';
import { PublicLayer } from './PublicLayer';
import { PublicMain } from './PublicView';
import { handlePublicFrame, openCreatePublic, openPublic, openPublicMenu, publicEntries, publicForwardTargets, publicPostsChanged, subscribePublicState } from './publicStore';

export function registerPublics(): void {
  registerSocketOwner('publics', handlePublicFrame);
  registerSignedInFeatures({ overlays: [PublicLayer] });
  registerPublicView({
    entries: publicEntries,
    subscribe: subscribePublicState,
    open: openPublic,
    openMenu: openPublicMenu,
    openCreateDialog: openCreatePublic,
    Main: PublicMain,
    forwardTargets: publicForwardTargets,
    postsChanged: publicPostsChanged,
  });
}

// The end-to-end tests open a public the way a link or a search result would.
declare global {
  interface Window {
    __tuvimoPublics?: { open: (publicId: number) => void };
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoPublics = { open: openPublic };
}
