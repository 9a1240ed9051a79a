// In the Android shell with transparency effects on: a few stalled frames after taps in the lists
// suggest turning the effects off, once per session.
import { useEffect, useRef } from 'react';
import { isAndroidShell } from '../bridge/platform';
import { loadSettings, updateSettings } from '../core/settings';
import { localGet, localSet, sessionGet, sessionSet } from '../core/storage';
import { translate } from '../i18n';
import type { ToastInput } from './toasts';

export const TRANSPARENCY_HINT_KEY = 'tuvimo.android.transparencyHint';
const WATCH_MS = 550;
const STALL_MS = 120;
const STALLS = 3;
const WINDOW_MS = 120_000;
const WATCHED = '.mobile-list-drawer, .mobile-bottom-navigation';

export function useSlowInterfaceToast(showToast: (toast: ToastInput) => unknown): void {
  const show = useRef(showToast);
  show.current = showToast;
  useEffect(() => {
    if (!isAndroidShell()) return;
    const stalls: number[] = [];
    let frame: number | null = null;
    const marked = () => localGet(TRANSPARENCY_HINT_KEY) !== null || sessionGet(TRANSPARENCY_HINT_KEY) !== null;

    const watch = () => {
      if (frame !== null) return;
      const until = performance.now() + WATCH_MS;
      let last = performance.now();
      const tick = (now: number) => {
        if (document.visibilityState === 'hidden') {
          frame = null;
          return;
        }
        if (now - last >= STALL_MS) {
          stalls.push(now);
          while (stalls.length && now - stalls[0] > WINDOW_MS) stalls.shift();
          if (stalls.length >= STALLS && !marked()) {
            sessionSet(TRANSPARENCY_HINT_KEY, '1');
            const t = translate();
            show.current({
              type: 'info',
              title: t.settings?.slowInterface ?? '',
              message: t.settings?.disableEffectsHint ?? '',
              duration: 10_000,
              onClick: () => updateSettings({ disableWindowTransparency: true }),
              dismissAction: { label: t.settings?.dontShowAgain ?? '', onClick: () => localSet(TRANSPARENCY_HINT_KEY, '1') },
            });
          }
        }
        last = now;
        frame = now < until ? requestAnimationFrame(tick) : null;
      };
      frame = requestAnimationFrame(tick);
    };
    const onClick = (event: MouseEvent) => {
      if (loadSettings().disableWindowTransparency || marked()) return;
      if (event.target instanceof Element && event.target.closest(WATCHED)) watch();
    };
    document.addEventListener('click', onClick, true);
    return () => {
      document.removeEventListener('click', onClick, true);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, []);
}
