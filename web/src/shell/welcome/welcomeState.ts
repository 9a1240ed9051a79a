// The one-time welcome after an account was created: the sign-in screen marks it, the signed-in
// shell takes the mark once.

export const WELCOME_PENDING_KEY = 'tuvimo.welcomePending';

export function markWelcomePending(): void {
  try {
    localStorage.setItem(WELCOME_PENDING_KEY, '1');
  } catch {
    // Without storage the welcome simply never shows.
  }
}

/** True only once per mark; false on any storage failure. */
export function consumeWelcomePending(): boolean {
  try {
    if (localStorage.getItem(WELCOME_PENDING_KEY) !== '1') return false;
    localStorage.removeItem(WELCOME_PENDING_KEY);
    return true;
  } catch {
    return false;
  }
}
