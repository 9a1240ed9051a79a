// The Android shell's own notices: the store update banner and the full-screen call notice.
import { useEffect, useState } from 'react';
import { SAFE_TOP } from '../bridge/platform';
import { localGet, localSet } from '../core/storage';
import { useTranslation } from '../i18n';

export interface StoreOrManifestUpdate {
  source: string;
  state?: string;
  version?: string;
}

export function AndroidUpdateBanner({ update, onUpdate, onDismiss }: { update: StoreOrManifestUpdate; onUpdate: () => void; onDismiss: () => void }) {
  const { t } = useTranslation();
  const rustore = update.source === 'rustore';
  return (
    <div className="tuvimo-android-update" role="status">
      <span className="tuvimo-android-update__icon" aria-hidden="true">⤓</span>
      <span className="tuvimo-android-update__label">
        {rustore && update.state === 'downloaded' ? t.app?.downloadedLabel : t.app?.updateAvailable}
        {update.version ? ` ${update.version}` : ''}
      </span>
      <button type="button" onClick={onUpdate}>
        {rustore && update.state === 'available' ? t.app?.download : t.app?.installUpdate}
      </button>
      <button type="button" aria-label={t.common?.close} onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

export const CALL_NOTICE_HIDDEN_KEY = 'tuvimo_fullscreen_call_notice_hidden_until';

type CallsBridge = { getNotificationStatus?: () => unknown; openNotificationSettings?: (kind: string) => unknown };

function callsBridge(): CallsBridge | null {
  return (window.TuvimoCalls as CallsBridge | undefined) ?? null;
}

function noticeWanted(): boolean {
  const hiddenUntil = Number(localGet(CALL_NOTICE_HIDDEN_KEY));
  if (Number.isFinite(hiddenUntil) && hiddenUntil > Date.now()) return false;
  try {
    const raw = callsBridge()?.getNotificationStatus?.();
    const status = typeof raw === 'string' ? (JSON.parse(raw) as { allowed?: boolean; fullScreen?: boolean }) : null;
    return !!status && status.allowed !== false && status.fullScreen === false;
  } catch {
    return false;
  }
}

export function FullScreenCallNotice({ topOffset = 0 }: { topOffset?: number }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (typeof callsBridge()?.getNotificationStatus !== 'function') return;
    const evaluate = () => setShown(noticeWanted());
    evaluate();
    window.addEventListener('focus', evaluate);
    return () => window.removeEventListener('focus', evaluate);
  }, []);
  if (!shown) return null;
  const close = () => {
    localSet(CALL_NOTICE_HIDDEN_KEY, String(Date.now() + 24 * 60 * 60 * 1000));
    setShown(false);
  };
  return (
    <div className="tuvimo-call-notice" style={{ top: `calc(${SAFE_TOP} + ${topOffset + 6}px)` }} role="status">
      <span aria-hidden="true">☎</span>
      <span>{t.app?.androidFullScreenCallNotice}</span>
      <button
        type="button"
        className="tuvimo-call-notice__link"
        onClick={() => {
          try {
            callsBridge()?.openNotificationSettings?.('fullscreen');
          } catch {
            // The bridge may refuse; the notice stays.
          }
        }}
      >
        {t.nav?.settings}
      </button>
      <button type="button" aria-label={t.common?.close} onClick={close}>
        ×
      </button>
    </div>
  );
}
