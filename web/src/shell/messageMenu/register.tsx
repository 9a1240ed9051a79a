// The message-menu windows' page, loaded when such a window starts.
import { getWindowLabel } from '../bridge/platform';
import { preloadablePage } from '../routing/preloadablePage';
import { registerMessageMenuWindow } from '../routing/registry';

const page = preloadablePage(() => import('./DesktopMessageMenuWindow'));

registerMessageMenuWindow(page.Page);

/** Loads the page so that the window's first render draws it (main never calls it). */
export const preloadMessageMenuPage = page.preload;

// The desktop end-to-end tests open menus in main through a hook that only they switch on.
if (typeof window !== 'undefined' && window.__tuvimoE2E === true && getWindowLabel() === 'main') {
  void import('./e2eHook').then((m) => m.installE2EMenuHook());
}
