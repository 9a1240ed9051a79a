// The first desktop start's question: start with the user's session? Asked once, with the kit's
// dialog over the drawn sign-in screen, in the interface language. Test builds' unattended runs
// answer it as their switch says, so no run is left waiting on a dialog nobody clicks.
import { loadNativeAutostart } from '../bridge/native';
import { loadSettings, updateSettings } from '../core/settings';
import { localGet, localSet } from '../core/storage';

export const AUTOSTART_PROMPTED_KEY = 'tuvimo_autostart_prompted';

function unattendedAnswer(): boolean | null {
  const answer = typeof window === 'undefined' ? undefined : window.__TUVIMO_INTERNALS__?.metadata?.unattendedDialogs;
  return answer === 'accept' ? true : answer === 'dismiss' ? false : null;
}

const SCREEN_WAIT_MS = 10000;

/** Resolves once the first screen has replaced the start-up screen and has been painted (or after 10 s). */
function firstScreenDrawn(): Promise<void> {
  const drawn = () => !!document.getElementById('root')?.firstElementChild && !document.querySelector('.tuvimo-startup');
  return new Promise((resolve) => {
    const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
    if (drawn()) return painted();
    const observer = new MutationObserver(() => {
      if (!drawn()) return;
      observer.disconnect();
      window.clearTimeout(timer);
      painted();
    });
    const timer = window.setTimeout(() => (observer.disconnect(), resolve()), SCREEN_WAIT_MS);
    observer.observe(document.body, { childList: true, subtree: true });
  });
}

async function ask(): Promise<boolean> {
  const unattended = unattendedAnswer();
  if (unattended !== null) return unattended;
  const [{ appConfirm }, { getTranslations, loadDictionaries }] = await Promise.all([import('../kit/confirm'), import('../i18n')]);
  await Promise.all([loadDictionaries().catch(() => {}), firstScreenDrawn()]);
  const t = getTranslations().app;
  return appConfirm({ title: t.autostartQuestionTitle, message: t.autostartQuestion, confirmLabel: t.autostartQuestionYes, cancelLabel: t.autostartQuestionNo, variant: 'primary' });
}

/**
 * The desktop's start-with-the-session entry follows the settings; on the first desktop start
 * (no settings stored yet) it is off until the user says yes to the question.
 */
export async function syncAutostart(firstDesktopRun: boolean): Promise<void> {
  const autostart = await loadNativeAutostart();
  if (firstDesktopRun && localGet(AUTOSTART_PROMPTED_KEY) === null) {
    await autostart.disable();
    // Marked before the question: a reload while it is open does not ask again.
    localSet(AUTOSTART_PROMPTED_KEY, '1');
    if (await ask()) {
      await autostart.enable();
      updateSettings({ launchAtStartup: true });
    }
    return;
  }
  if (loadSettings().launchAtStartup === true) await autostart.enable();
  else await autostart.disable();
}
