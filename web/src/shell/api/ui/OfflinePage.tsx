import { Icon, isInsideShell, ProductLogo, useDictionaryText, WINDOW_DRAG_ATTRIBUTE, windowControl, type TextKey, type WindowAction } from '../deps';
import { useOnlineStatus } from './useOnlineStatus';
import './connection.css';

const WINDOW_BUTTONS: Array<{ action: WindowAction; icon: string; label: TextKey }> = [
  { action: 'minimize', icon: 'minus', label: 'desktop.windowMinimize' },
  { action: 'toggle_maximize', icon: 'square', label: 'desktop.windowMaximize' },
  { action: 'close', icon: 'x', label: 'desktop.windowClose' },
];

/** Shown instead of everything else while offline and signed out. */
export function OfflinePage() {
  const t = useDictionaryText();
  const online = useOnlineStatus();
  const dragArea = { [WINDOW_DRAG_ATTRIBUTE]: '' };

  return (
    <div className="offline-page" role="alert">
      {isInsideShell() && (
        <div className="offline-page-titlebar" {...dragArea}>
          <ProductLogo size={16} />
          <span className="offline-page-titlebar-title" {...dragArea}>
            {t('errors.offline')}
          </span>
          {WINDOW_BUTTONS.map(({ action, icon, label }) => (
            <button
              key={action}
              type="button"
              aria-label={t(label)}
              className={`offline-page-window-button${action === 'close' ? ' is-close' : ''}`}
              onMouseDown={(event) => event.stopPropagation()}
              onClick={() => void windowControl(action)}
            >
              <Icon name={icon} size={14} />
            </button>
          ))}
        </div>
      )}
      <div className="offline-page-body">
        <ProductLogo size={48} />
        <div className="offline-page-icon">
          <Icon name="phone-cross" size={30} />
        </div>
        <h1 className="offline-page-heading">{t('errors.offline')}</h1>
        <p className="offline-page-hint">{t('errors.offlineHint')}</p>
        <button
          type="button"
          className="offline-page-button"
          disabled={!online}
          onClick={() => {
            if (navigator.onLine) window.location.reload();
          }}
        >
          {online ? t('errors.retryPage') : t('errors.retryWhenOnline')}
        </button>
      </div>
    </div>
  );
}

export default OfflinePage;
