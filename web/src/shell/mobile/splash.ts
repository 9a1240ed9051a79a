// Hand-over from the Android shell's native splash to the page.
import { isAndroidShell } from '../bridge/platform';
import { hasMarkInterfaceReady, markAndroidInterfaceReady } from './androidBridge';

let signalled = false;

export function signalInterfaceReady(attempt = 0): void {
  if (signalled || !isAndroidShell()) return;
  if (hasMarkInterfaceReady()) {
    signalled = true;
    markAndroidInterfaceReady();
    return;
  }
  if (attempt < 40) setTimeout(() => signalInterfaceReady(attempt + 1), 50);
}

export function watchFirstRender(root: HTMLElement): void {
  if (signalled || !isAndroidShell()) return;
  const check = () => {
    if (signalled) {
      observer.disconnect();
      return;
    }
    if (root.firstElementChild && !root.querySelector('.tuvimo-startup')) {
      observer.disconnect();
      signalInterfaceReady();
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(root, { childList: true, subtree: true });
  check();
}
