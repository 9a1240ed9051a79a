import { isDesktopShell, TITLEBAR_STRIP_HEIGHT } from '../bridge/platform';
import { useBootTranslation } from '../i18n/bootTexts';

export const WINDOW_DRAG_ATTRIBUTE = 'data-tuvimo-drag-region';

/** What shows while the client loads; in the frameless desktop window its top strip moves the window. */
export function StartupScreen() {
  const { t } = useBootTranslation();
  return (
    <div className="tuvimo-startup" role="status" aria-label={t['app.loading']} aria-busy="true">
      {isDesktopShell() && (
        <div
          className="tuvimo-startup__drag"
          {...{ [WINDOW_DRAG_ATTRIBUTE]: '' }}
          style={{ position: 'absolute', top: 0, left: 0, right: 0, height: TITLEBAR_STRIP_HEIGHT }}
        />
      )}
    </div>
  );
}
