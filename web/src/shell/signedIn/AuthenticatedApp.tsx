// The frame of the client while a user is signed in: brings the account's stored state back,
// starts what lives as long as the page, then shows the chat view (or the plain signed-in home
// until a chat view is registered) and warms the image caches in idle time.
import { Suspense, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { api } from '../api/api';
import { getApiUrl } from '../api/addresses';
import { getRawToken } from '../api/sessionStore';
import { getChatCacheAccount, hydrateApiSnapshots } from '../api/snapshotCache';
import { StartupScreen } from '../boot/StartupScreen';
import { getPlatformName, isAndroidShell } from '../bridge/platform';
import { updateSettings } from '../core/settings';
import { notifyLanguageChange } from '../i18n';
import { recordAndroidStoreActiveDay } from '../mobile/androidBridge';
import { WelcomeModal } from '../welcome/WelcomeModal';
import { consumeWelcomePending } from '../welcome/welcomeState';
import { chatViewComponent, chatViewModule, signedInFeatures } from './features';
import { SignedInHome } from './SignedInHome';
import { warmImageCaches } from './warmCaches';

export const PRUNE_DELAY_MS = 1500;
export const MICROPHONE_CHECK_DELAY_MS = 3000;
const IDLE_TIMEOUT_MS = 3000;
const IDLE_FALLBACK_MS = 1200;

/** Runs `task` in idle time; answers the cancel function. */
export function whenIdle(task: () => void): () => void {
  const w = window as Window & {
    requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number;
    cancelIdleCallback?: (id: number) => void;
  };
  if (typeof w.requestIdleCallback === 'function') {
    const id = w.requestIdleCallback(task, { timeout: IDLE_TIMEOUT_MS });
    return () => w.cancelIdleCallback?.(id);
  }
  const timer = window.setTimeout(task, IDLE_FALLBACK_MS);
  return () => window.clearTimeout(timer);
}

// The call controls and the desktop integration start once per page, whatever the sign-ins.
let desktopStarted = false;

async function startDesktopOnce(): Promise<void> {
  if (desktopStarted) return;
  desktopStarted = true;
  const features = signedInFeatures();
  try {
    await features.startCallControls?.();
  } catch (error) {
    console.error('[SignedIn] call controls failed to start:', error);
  }
  try {
    await features.startDesktopIntegration?.();
  } catch (error) {
    console.error('[SignedIn] desktop integration failed to start:', error);
  }
}

export function resetSignedInPageForTests(): void {
  desktopStarted = false;
}

function useOnline(): boolean {
  const [online, setOnline] = useState(() => typeof navigator === 'undefined' || navigator.onLine !== false);
  useEffect(() => {
    const on = () => setOnline(true);
    const off = () => setOnline(false);
    window.addEventListener('online', on);
    window.addEventListener('offline', off);
    return () => {
      window.removeEventListener('online', on);
      window.removeEventListener('offline', off);
    };
  }, []);
  return online;
}

const noActivityReporting = () => {};

/** The stored state of the account, brought back into memory; resolves whether or not that worked. */
async function restoreStoredState(): Promise<boolean> {
  const features = signedInFeatures();
  const apiBase = getApiUrl();
  const account = getChatCacheAccount();
  const steps: Array<Promise<unknown>> = [
    hydrateApiSnapshots(),
    Promise.resolve(features.hydrateChatsCache?.()),
    Promise.resolve(features.hydratePublicsCache?.()),
    Promise.resolve(features.loadDmDirectoryCache?.()),
    Promise.resolve(features.loadPublicsDirectoryCache?.()),
    Promise.resolve(features.loadMessageMeasurements?.(apiBase, account)),
  ];
  const results = await Promise.allSettled(steps);
  return results.every((r) => r.status === 'fulfilled');
}

export default function AuthenticatedApp() {
  const features = signedInFeatures();
  // The hook identity must not change between renders: it is taken once for the frame's life.
  const useActivityReporting = useMemo(() => features.useActivityReporting ?? noActivityReporting, []);
  useActivityReporting();

  const [ready, setReady] = useState(false);
  const [showWelcome, setShowWelcome] = useState(false);
  const online = useOnline();
  const gone = useRef(false);
  const ChatView = chatViewComponent();

  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);

  // 1. Prefetch once ready and online, in idle time, unless the session changed meanwhile.
  useEffect(() => {
    const module = chatViewModule();
    const prefetch = signedInFeatures().prefetchPersonalChats;
    if (!ready || !online || !module || !prefetch) return;
    const token = getRawToken();
    let cancelled = false;
    let cancelIdle: () => void = () => {};
    module
      .then(() => {
        if (cancelled) return;
        cancelIdle = whenIdle(() => {
          if (cancelled || getRawToken() !== token) return;
          prefetch().catch(() => {});
        });
      })
      .catch(() => {});
    return () => {
      cancelled = true;
      cancelIdle();
    };
  }, [ready, online]);

  // 2. Restore, then prune and warm.
  useEffect(() => {
    let pruneTimer: number | null = null;
    let cancelIdle: () => void = () => {};
    restoreStoredState()
      .catch(() => false)
      .then((restored) => {
        if (gone.current) return;
        setReady(true);
        if (!restored) return;
        pruneTimer = window.setTimeout(() => {
          signedInFeatures().pruneChatStore?.().catch(() => {});
        }, PRUNE_DELAY_MS);
        chatViewModule()
          ?.then(() => {
            if (gone.current) return;
            cancelIdle = whenIdle(() => {
              warmImageCaches(signedInFeatures(), () => gone.current).catch(() => {});
            });
          })
          .catch(() => {});
      });
    return () => {
      if (pruneTimer !== null) window.clearTimeout(pruneTimer);
      cancelIdle();
    };
  }, []);

  // 3. The first-run welcome.
  useEffect(() => {
    if (consumeWelcomePending()) setShowWelcome(true);
  }, []);

  // 4. The mobile shell counts active days.
  useEffect(() => {
    if (!isAndroidShell() || !ready || showWelcome) return;
    recordAndroidStoreActiveDay();
    const onResume = () => recordAndroidStoreActiveDay();
    window.addEventListener('tuvimo:android-resume', onResume);
    return () => window.removeEventListener('tuvimo:android-resume', onResume);
  }, [ready, showWelcome]);

  // 5. Call controls and desktop integration, once per page.
  useEffect(() => {
    void startDesktopOnce();
  }, []);

  // 6. The microphone check, and the language the profile asks for.
  useEffect(() => {
    let cancelled = false;
    const platform = getPlatformName();
    const check = signedInFeatures().checkMicrophonePermission;
    const timer =
      (platform === 'Desktop' || platform === 'Web') && check
        ? window.setTimeout(() => Promise.resolve(check()).catch(() => {}), MICROPHONE_CHECK_DELAY_MS)
        : null;
    api
      .getProfile()
      .then((profile: unknown) => {
        if (cancelled) return;
        const p = (profile ?? {}) as Record<string, unknown>;
        const nested = (key: string) => ((p[key] ?? {}) as Record<string, unknown>).locale;
        const locale = [p.locale, nested('profile'), nested('user')].find((v) => typeof v === 'string' && v.trim());
        if (typeof locale !== 'string') return;
        updateSettings({ language: locale });
        notifyLanguageChange();
      })
      .catch(() => {});
    return () => {
      cancelled = true;
      if (timer !== null) window.clearTimeout(timer);
    };
  }, []);

  if (!ready) return <StartupScreen />;

  const providers = features.providers ?? [];
  const overlays = features.overlays ?? [];
  const content: ReactNode = (
    <>
      {overlays.map((Overlay, i) => (
        <Overlay key={`overlay-${i}`} />
      ))}
      <Suspense fallback={<StartupScreen />}>{ChatView ? <ChatView /> : <SignedInHome />}</Suspense>
      {showWelcome && <WelcomeModal onClose={() => setShowWelcome(false)} />}
    </>
  );
  return providers.reduceRight<ReactNode>((inner, Provider, i) => <Provider key={`provider-${i}`}>{inner}</Provider>, content);
}
