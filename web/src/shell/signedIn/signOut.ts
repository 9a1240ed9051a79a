// Signing out as the user asks for it (the plain home's button, the settings dialog's account
// section): a confirmation, then the session ended and the page reloaded. A failure is answered
// as text: the sealed session is still on disk, and asking again retries the deletion.
import { signOutAndReload } from '../api/sessionStart';
import { getTranslations } from '../i18n';
import { appConfirm } from '../kit/confirm';

const SIGN_OUT_QUESTION_LAYER = 10040;

/** Null when the user declined or the sign-out went through; else what went wrong. */
export async function askAndSignOut(): Promise<string | null> {
  const t = getTranslations();
  const yes = await appConfirm({
    title: t.settings.logoutConfirmTitle,
    message: t.settings.logoutConfirmMessage,
    confirmLabel: t.settings.logout,
    cancelLabel: t.common.cancel,
    variant: 'danger',
    // Above the settings dialog it is asked from.
    overlayZIndex: SIGN_OUT_QUESTION_LAYER,
  });
  if (!yes) return null;
  try {
    await signOutAndReload();
    return null;
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return t.settings.logoutFailed.replace('{reason}', reason);
  }
}
