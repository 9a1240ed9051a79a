// Start of every window: prepare the document, then render the page that the window's label
// chooses. The full client waits for the deep-link start link and the sealed session store.
import type { ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { followHostOfOtherPages, getApiUrl } from '../api/addresses';
import { installRequestTimeouts } from '../api/requestCore';
import { loadSessionStore } from '../api/sessionStore';
import { loadNativeApp, loadNativeWindow } from '../bridge/native';
import { getWindowLabel, isAndroidShell, isDesktopShell, isInsideShell } from '../bridge/platform';
import { GifAutoplayProvider } from '../core/gifAutoplay';
import { localGet, localSet } from '../core/storage';
import { initDensity, initTheme } from '../core/theme';
import { applyDocumentLanguage, loadDictionaries } from '../i18n/useTranslation';
import { installDeepLinkListener } from '../links/deepLinks';
import { routeShareLinkInAddress } from '../links/shareLinks';
import { installAndroidBackButton } from '../mobile/backNavigation';
import { startNotificationPreferencePush } from '../mobile/callBridgeNotifications';
import { signalInterfaceReady, watchFirstRender } from '../mobile/splash';
import { installAndroidViewport, installMobileWebViewport } from '../mobile/viewport';
import { ExtraWindowPlaceholder } from '../routing/placeholders';
import { getRegistered } from '../routing/registry';
import { BootstrapFailureScreen } from './BootstrapFailureScreen';
import { RenderErrorBoundary } from './RenderErrorBoundary';
import { StartupScreen } from './StartupScreen';
import { pageForLabel } from './windowPage';

export const APP_VERSION_KEY = 'tuvimo_app_version';
export { FLOATING_AUDIO_LABEL, MESSAGE_MENU_PREFIX, pageForLabel, type WindowPage } from './windowPage';

let reactRoot: Root | null = null;
let appRendered = false;


function failureText(failure: unknown): string {
  if (failure instanceof Error) return `${failure.message}\n\n${failure.stack ?? ''}`;
  return String(failure);
}

export function reportBootstrapFailure(failure: unknown): void {
  const text = failureText(failure);
  console.error('[Tuvimo] Bootstrap failed:', failure);
  try {
    if (!reactRoot) {
      const element = document.getElementById('root');
      if (element) reactRoot = createRoot(element);
    }
    reactRoot?.render(<BootstrapFailureScreen message={text} />);
  } catch (error) {
    console.error('[Tuvimo] Bootstrap failed:', error);
  }
  signalInterfaceReady();
}

const BENIGN_RESIZE_MESSAGES = ['ResizeObserver loop completed with undelivered notifications.', 'ResizeObserver loop limit exceeded'];

function installFailureHandlers(): void {
  window.addEventListener('error', (event) => {
    if (!event.error && BENIGN_RESIZE_MESSAGES.includes(event.message)) return;
    const failure = event.error ?? event.message;
    if (appRendered) console.error('[Tuvimo] Uncaught runtime error:', failure);
    else reportBootstrapFailure(failure);
  });
  window.addEventListener('unhandledrejection', (event) => {
    if (appRendered) console.error('[Tuvimo] Unhandled background rejection:', event.reason);
    else reportBootstrapFailure(event.reason);
  });
}

/** Inside the shell: whether the application version differs from the one seen at the last start. */
export async function checkAppVersionChange(): Promise<boolean> {
  if (!isInsideShell()) return false;
  try {
    const { getVersion } = await loadNativeApp();
    const current = await getVersion();
    if (typeof current !== 'string' || !current) return false;
    const stored = localGet(APP_VERSION_KEY);
    localSet(APP_VERSION_KEY, current);
    return stored !== null && stored !== current;
  } catch {
    return false;
  }
}

export async function clearCachesAndReload(): Promise<void> {
  await clearAppCaches();
  window.location.reload();
}

/** Service workers unregistered and every Cache API cache deleted; failures are passed over. */
export async function clearAppCaches(): Promise<void> {
  try {
    const registrations = (await navigator.serviceWorker?.getRegistrations?.()) ?? [];
    await Promise.all(registrations.map((r) => r.unregister().catch(() => false)));
  } catch {
    // No service workers here.
  }
  try {
    if (typeof caches !== 'undefined') {
      const names = await caches.keys();
      await Promise.all(names.map((name) => caches.delete(name).catch(() => false)));
    }
  } catch {
    // Nothing more to clear.
  }
}

async function bootMainWindow(root: Root, element: HTMLElement): Promise<void> {
  const android = isAndroidShell();
  if (android) {
    root.render(<StartupScreen />);
    try {
      await installAndroidBackButton();
    } catch (error) {
      reportBootstrapFailure(error);
      return;
    }
  }
  try {
    if (await checkAppVersionChange()) {
      await clearCachesAndReload();
      return;
    }
    const deepLinks = installDeepLinkListener().catch(() => {});
    if (!android) {
      await deepLinks;
      root.render(<StartupScreen />);
    }
    const [{ default: App }] = await Promise.all([import('../routing/App'), deepLinks, loadDictionaries()]);
    followHostOfOtherPages();
    await loadSessionStore(getApiUrl());
    appRendered = true;
    root.render(
      <RenderErrorBoundary>
        <GifAutoplayProvider>
          <App />
        </GifAutoplayProvider>
      </RenderErrorBoundary>,
    );
    if (android) watchFirstRender(element);
  } catch (error) {
    reportBootstrapFailure(error);
  }
}

// An extra window's page is drawn in the task that boots it: the window may be shown right after
// (the spare's page boots while the window that took it over is being shown), and its first frame
// should already hold the page.
function renderExtraWindow(root: Root, page: ReactNode): void {
  appRendered = true;
  flushSync(() => root.render(<RenderErrorBoundary>{page}</RenderErrorBoundary>));
  performance.mark?.('tuvimo:rendered');
}

export async function bootstrap(): Promise<void> {
  const label = getWindowLabel();
  const page = pageForLabel(label);
  const extra = page !== 'client';
  const doc = document.documentElement;

  try {
    routeShareLinkInAddress();
  } catch {
    // Not a share link.
  }
  if (!extra) {
    installAndroidViewport();
    installMobileWebViewport();
  }
  doc.classList.toggle('android-app', isAndroidShell());
  doc.classList.toggle('desktop-shell', isDesktopShell());
  if (!extra) startNotificationPreferencePush();
  initTheme();
  initDensity();
  applyDocumentLanguage();
  installRequestTimeouts();
  if (isDesktopShell()) loadNativeWindow().then((w) => w.installDragRegions(), () => {});

  const element = document.getElementById('root');
  if (!element) throw new Error('Root element #root not found');
  const root = createRoot(element);
  reactRoot = root;
  installFailureHandlers();

  if (extra) {
    await loadDictionaries().catch(() => {});
    performance.mark?.('tuvimo:dictionaries');
  }
  if (page === 'message-menu') {
    doc.classList.add('desktop-message-menu-window');
    const Menu = getRegistered('messageMenuWindow') ?? ExtraWindowPlaceholder;
    renderExtraWindow(
      root,
      <main>
        <Menu />
      </main>,
    );
    return;
  }
  if (page === 'floating-audio') {
    doc.classList.add('floating-audio-window');
    const Player = getRegistered('floatingAudioWindow') ?? ExtraWindowPlaceholder;
    renderExtraWindow(root, <Player />);
    return;
  }
  await bootMainWindow(root, element);
}
