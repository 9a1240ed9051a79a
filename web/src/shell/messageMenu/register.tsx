// The message-menu windows' page, loaded when such a window starts.
import { Suspense, lazy } from 'react';
import { getWindowLabel } from '../bridge/platform';
import { registerMessageMenuWindow } from '../routing/registry';

const Page = lazy(() => import('./DesktopMessageMenuWindow'));

registerMessageMenuWindow(function MessageMenuPage() {
  return (
    <Suspense fallback={null}>
      <Page />
    </Suspense>
  );
});

// The desktop end-to-end tests open menus in main through a hook that only they switch on.
if (typeof window !== 'undefined' && window.__tuvimoE2E === true && getWindowLabel() === 'main') {
  void import('./e2eHook').then((m) => m.installE2EMenuHook());
}
