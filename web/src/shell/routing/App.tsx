// The full client's root: offline page, signed-out pages or the signed-in client, with the
// application-wide overlays around them. Pages come from the registry (placeholders until then).
import { Suspense, useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { HashRouter, Route, Routes, useParams } from 'react-router-dom';
import { getRawToken } from '../api/sessionStore';
import { StartupScreen } from '../boot/StartupScreen';
import { getPlatformName, isAndroidShell } from '../bridge/platform';
import { SETTINGS_KEY } from '../core/settings';
import { useBootTranslation } from '../i18n/bootTexts';
import { getAndroidStoreUpdate, checkAndroidStoreUpdate } from '../mobile/androidBridge';
import { AndroidUpdateBanner, FullScreenCallNotice, type StoreOrManifestUpdate } from './mobileNotices';
import {
  ExtraWindowPlaceholder,
  GuestPreviewPlaceholder,
  InvitePlaceholder,
  OfflinePlaceholder,
  SignInPlaceholder,
  SignedInPlaceholder,
} from './placeholders';
import { getRegistered, useRegistryVersion, type SignInScreenProps } from './registry';
import { useSyncProgress } from './useSyncProgress';
import { syncAutostart } from './autostartQuestion';

export const ANDROID_UPDATE_CHECK_INTERVAL_MINUTES = 360;

function storageHasSettings(): boolean {
  try {
    return window.localStorage.getItem(SETTINGS_KEY) !== null;
  } catch {
    return true;
  }
}

/** Decided once: the desktop shell starting with nothing stored yet. */
const FIRST_DESKTOP_RUN = typeof window !== 'undefined' && getPlatformName() === 'Desktop' && !storageHasSettings();

function hasToken(): boolean {
  try {
    const token = getRawToken();
    return typeof token === 'string' && token.length > 0;
  } catch {
    return false;
  }
}

function Page<P extends object>({ page, fallback, props }: { page: ComponentType<P> | null; fallback: ComponentType<P>; props: P }) {
  const Chosen = page ?? fallback;
  return (
    <Suspense fallback={<StartupScreen />}>
      <Chosen {...props} />
    </Suspense>
  );
}

function SignIn(props: SignInScreenProps) {
  return <Page page={getRegistered('signInScreen')} fallback={SignInPlaceholder as ComponentType<SignInScreenProps>} props={props} />;
}

function GuestPreview({ overlay }: { overlay: boolean }) {
  const { slug = '' } = useParams();
  const preview = <Page page={getRegistered('guestPreview')} fallback={GuestPreviewPlaceholder as ComponentType<{ slug: string; overlay: boolean }>} props={{ slug, overlay }} />;
  if (!overlay) return preview;
  return (
    <div className="tuvimo-preview-layer" style={{ position: 'fixed', inset: 0, overflowY: 'auto', zIndex: 100 }}>
      {preview}
    </div>
  );
}

function Invite({ onSignedIn }: { onSignedIn: () => void }) {
  const { code = '' } = useParams();
  return <Page page={getRegistered('invitePage')} fallback={InvitePlaceholder as ComponentType<{ code: string; onSignedIn: () => void }>} props={{ code, onSignedIn }} />;
}

export function SignedInRoutes({ client }: { client: React.ReactNode }) {
  return (
    <>
      {client}
      <Routes>
        <Route path="/:slug" element={<GuestPreview overlay />} />
        <Route path="*" element={null} />
      </Routes>
    </>
  );
}

function SignedOutRoutes({ onSignedIn }: { onSignedIn: () => void }) {
  return (
    <Routes>
      <Route path="/" element={<SignIn onSignedIn={onSignedIn} />} />
      <Route path="/invite/:code" element={<Invite onSignedIn={onSignedIn} />} />
      <Route path="/pack/:host/:token" element={<SignIn onSignedIn={onSignedIn} />} />
      <Route path="/:slug" element={<GuestPreview overlay={false} />} />
      <Route path="*" element={null} />
    </Routes>
  );
}

function InstallingToast() {
  const { t } = useBootTranslation();
  return (
    <div className="tuvimo-installing-toast" role="status" aria-live="polite">
      <span className="tuvimo-spinner" aria-hidden="true" />
      {t['app.updatingApplication']}
    </div>
  );
}

export default function App() {
  useRegistryVersion();
  const [signedIn, setSignedIn] = useState(hasToken);
  const [generation, setGeneration] = useState(0);
  const [installing, setInstalling] = useState(false);
  const [storeUpdate, setStoreUpdate] = useState<StoreOrManifestUpdate | null>(null);
  const sync = useSyncProgress();
  const started = useRef(false);

  useEffect(() => {
    const onInvalid = () => setSignedIn(false);
    const onReady = () => {
      setSignedIn(hasToken());
      setGeneration((g) => g + 1);
    };
    window.addEventListener('auth:invalid-token', onInvalid);
    window.addEventListener('tuvimo_host_session_ready', onReady);
    return () => {
      window.removeEventListener('auth:invalid-token', onInvalid);
      window.removeEventListener('tuvimo_host_session_ready', onReady);
    };
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const cleanups: (() => void)[] = [];
    const platform = getPlatformName();
    const loadUpdater = getRegistered('updater');

    if (isAndroidShell()) {
      const takeStore = () => {
        const found = getAndroidStoreUpdate();
        setStoreUpdate((current) => found ?? (current?.source === 'manifest' ? current : null));
      };
      const onResume = () => void checkAndroidStoreUpdate();
      window.addEventListener('tuvimo:store-update', takeStore);
      window.addEventListener('tuvimo:android-resume', onResume);
      cleanups.push(() => {
        window.removeEventListener('tuvimo:store-update', takeStore);
        window.removeEventListener('tuvimo:android-resume', onResume);
      });
      takeStore();
      const loadAndroid = getRegistered('androidUpdater');
      if (loadAndroid) {
        const check = () =>
          loadAndroid()
            .then((m) => m.checkForAndroidUpdate())
            .then((found) => {
              if (found && typeof found === 'object') setStoreUpdate(found as StoreOrManifestUpdate);
            })
            .catch(() => {});
        void check();
        const timer = setInterval(check, ANDROID_UPDATE_CHECK_INTERVAL_MINUTES * 60_000);
        const onVisible = () => {
          if (document.visibilityState === 'visible') void check();
        };
        document.addEventListener('visibilitychange', onVisible);
        cleanups.push(() => {
          clearInterval(timer);
          document.removeEventListener('visibilitychange', onVisible);
        });
      }
    } else if (platform === 'Desktop' && loadUpdater) {
      void (async () => {
        const updater = await loadUpdater();
        const update = await updater.checkForUpdates();
        if (update) {
          setInstalling(true);
          try {
            await updater.installUpdateInBackground(update);
          } catch {
            // The periodic checks try again.
          }
          setInstalling(false);
        }
        updater.startAutoUpdateCheck(60);
      })().catch(() => {});
    } else if (loadUpdater) {
      loadUpdater()
        .then((u) => u.startAutoUpdateCheck(60))
        .catch(() => {});
    }

    if (platform === 'Desktop') syncAutostart(FIRST_DESKTOP_RUN).catch(() => {});

    return () => {
      for (const cleanup of cleanups) cleanup();
      loadUpdater?.()
        .then((u) => u.stopAutoUpdateCheck())
        .catch(() => {});
    };
  }, []);

  const onSignedIn = useCallback(() => setSignedIn(true), []);
  const retry = useCallback(() => {
    getRegistered('retrySync')?.().catch(() => {});
  }, []);

  if (!sync.isOnline && !signedIn) {
    return <Page page={getRegistered('offlinePage')} fallback={OfflinePlaceholder} props={{}} />;
  }

  const Indicator = getRegistered('connectionIndicator');
  const SignedInShell = getRegistered('signedInShell');
  const error = signedIn && sync.phase === 'error' ? (sync.error ?? 'prefetch_failed') : null;

  return (
    <HashRouter>
      {installing && <InstallingToast />}
      {Indicator && (
        <Suspense fallback={null}>
          <Indicator offline={!sync.isOnline} syncing={signedIn && sync.isSyncing} error={error} onRetry={retry} />
        </Suspense>
      )}
      <FullScreenCallNotice />
      {storeUpdate && (
        <AndroidUpdateBanner
          update={storeUpdate}
          onUpdate={() => {
            getRegistered('androidUpdater')?.()
              .then((m) => m.startAndroidUpdate(storeUpdate))
              .catch(() => {});
          }}
          onDismiss={() => setStoreUpdate(null)}
        />
      )}
      {getRegistered('overlays').map((Overlay, i) => (
        <Suspense key={i} fallback={null}>
          <Overlay signedIn={signedIn} />
        </Suspense>
      ))}
      <div className="tuvimo-app-root" onContextMenu={(e) => e.preventDefault()}>
        {signedIn ? (
          <SignedInRoutes client={<Page key={generation} page={SignedInShell} fallback={SignedInPlaceholder} props={{}} />} />
        ) : (
          <SignedOutRoutes onSignedIn={onSignedIn} />
        )}
      </div>
    </HashRouter>
  );
}

export { ExtraWindowPlaceholder };
