// Window buttons of the frameless main window on the sign-in screen (desktop shell only).
import { loadNativeWindow } from '../bridge/native';
import { useTranslation } from '../i18n';
import { Icon } from '../kit/Icon';

export type WindowAction = 'minimize' | 'toggleMaximize' | 'close' | 'startDragging';

export async function windowAction(action: WindowAction): Promise<void> {
  try {
    const { getCurrentWindow } = await loadNativeWindow();
    await getCurrentWindow()[action]();
  } catch {
    // Window calls are best effort.
  }
}

export function AuthWindowControls() {
  const { t } = useTranslation();
  return (
    <div className="auth-window-controls">
      <button type="button" aria-label={t.desktop.windowMinimize} onClick={() => void windowAction('minimize')}>
        <Icon name="minimize" size={14} color="currentColor" />
      </button>
      <button type="button" aria-label={t.desktop.windowMaximize} onClick={() => void windowAction('toggleMaximize')}>
        <Icon name="maximize" size={12} color="currentColor" />
      </button>
      <button type="button" aria-label={t.desktop.windowClose} className="auth-window-controls__close" onClick={() => void windowAction('close')}>
        <Icon name="close" size={14} color="currentColor" />
      </button>
    </div>
  );
}
