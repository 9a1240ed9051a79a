// The one way the client opens an address outside itself: trusted destinations at once, anything
// else after the user confirmed; inside the shell through its opener, else in a new window.

import { getApiUrl } from '../api/addresses';
import { PRODUCT_DOMAINS, buildEnv as env, buildSettingList as list } from '../api/config';
import { loadNativeOpener } from '../bridge/native';
import { isInsideShell } from '../bridge/platform';
import { appConfirm } from '../kit/confirm';
import { translate } from '../i18n';

/** Music services whose links the client shares, and their short-link domains. */
export const MUSIC_DOMAINS: readonly string[] = list(env.VITE_TUVIMO_MUSIC_DOMAINS, [
  'spotify.com',
  'spotify.link',
  'music.yandex.ru',
  'music.yandex.com',
  'music.yandex.by',
  'music.yandex.kz',
  'music.apple.com',
  'soundcloud.com',
  'deezer.com',
  'deezer.page.link',
  'tidal.com',
  'bandcamp.com',
  'zvuk.com',
  'sber-zvuk.com',
  'music.amazon.com',
  'pandora.com',
  'music.vk.com',
]);

function withinDomain(hostname: string, domain: string): boolean {
  return hostname === domain || hostname.endsWith(`.${domain}`);
}

export function isTrustedUrl(address: string): boolean {
  let hostname: string;
  try {
    hostname = new URL(address).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (!hostname) return false;
  if (hostname === 'localhost' || hostname === '127.0.0.1' || hostname.endsWith('.localhost')) return true;
  return [...PRODUCT_DOMAINS, ...MUSIC_DOMAINS].some((domain) => withinDomain(hostname, domain));
}

// What may leave the client at all, also when the shell's opener is not there to check it.
const OPENABLE_SCHEMES: ReadonlySet<string> = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function hasOpenableScheme(address: string): boolean {
  try {
    return OPENABLE_SCHEMES.has(new URL(address).protocol);
  } catch {
    return false;
  }
}

// Sign-in material our host's addresses carry in the query (a file's read ticket, a legacy host's
// token). Handed to another program it would sit in the browser's history and the process list.
const CREDENTIAL_PARAMS: readonly string[] = ['ticket', 'token'];

/** The address without our host's sign-in material: the file's own address. */
export function withoutCredentials(address: string): string {
  let url: URL;
  let api: string;
  try {
    url = new URL(address);
    api = new URL(getApiUrl()).origin;
  } catch {
    return address;
  }
  if (url.origin !== api || !CREDENTIAL_PARAMS.some((name) => url.searchParams.has(name))) return address;
  for (const name of CREDENTIAL_PARAMS) url.searchParams.delete(name);
  return url.toString();
}

export interface OpenExternalOptions {
  overlayZIndex?: number;
}

export async function openExternalUrl(given: string, options: OpenExternalOptions = {}): Promise<void> {
  const address = withoutCredentials(given);
  try {
    if (!isTrustedUrl(address)) {
      const t = translate();
      const confirmed = await appConfirm({
        title: t.app.externalLinkTitle,
        message: t.app.externalLinkMessage,
        confirmLabel: t.app.externalLinkGo,
        cancelLabel: t.common.cancel,
        variant: 'primary',
        overlayZIndex: options.overlayZIndex,
      });
      if (!confirmed) return;
    }
    if (isInsideShell()) {
      try {
        const opener = await loadNativeOpener();
        await opener.openUrl(address);
        return;
      } catch {
        // fall back to a new window
      }
    }
    if (!hasOpenableScheme(address)) {
      console.warn('[Links] Not opening an address of this kind:', address.split(':')[0]);
      return;
    }
    // In our shell, links and window.open come to this question; past it the shell's own way out.
    const outside = window.__TUVIMO_OUTSIDE_ADDRESSES__;
    if (outside) outside.openConfirmed(address);
    else window.open(address, '_blank', 'noopener,noreferrer');
  } catch {
    // A blocked window is silent.
  }
}

/** Puts the shell's link clicks and window.open of outside addresses behind this page's question. */
export function askBeforeOutsideAddresses(): void {
  window.__TUVIMO_OUTSIDE_ADDRESSES__?.setHandler((address) => openExternalUrl(address));
}
