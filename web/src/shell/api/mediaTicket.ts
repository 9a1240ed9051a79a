// The media ticket: a separate token of modern hosts that authorises file downloads.

import { getApiUrl, isUnderBase } from './addresses';
import { decodeJwtPayload, sameSession } from './jwt';
import { MEDIA_TICKET_SECRET, readSessionSecret, writeSessionSecret } from './sessionStore';

/** A kept ticket of the same session is renewed only when it has less than this left. */
const KEEP_MARGIN_SECONDS = 1200;

export function getKeptMediaTicket(): string | null {
  const ticket = readSessionSecret<unknown>(MEDIA_TICKET_SECRET);
  return typeof ticket === 'string' && ticket ? ticket : null;
}

/**
 * Offers a ticket from an answer. Only answers of the selected host count: a ticket that
 * another host hands out must never replace the selected host's one.
 */
export function acceptMediaTicket(ticket: unknown, sourceUrl: string): void {
  try {
    if (typeof ticket !== 'string' || !ticket) return;
    if (!isUnderBase(sourceUrl, getApiUrl())) return;
    const payload = decodeJwtPayload(ticket);
    if (!payload || payload.purpose !== 'file-read') return;
    const kept = getKeptMediaTicket();
    if (ticket === kept) return;
    const keptPayload = decodeJwtPayload(kept);
    if (
      keptPayload &&
      sameSession(keptPayload, payload) &&
      typeof keptPayload.exp === 'number' &&
      keptPayload.exp * 1000 > Date.now() + KEEP_MARGIN_SECONDS * 1000
    ) {
      return;
    }
    writeSessionSecret(MEDIA_TICKET_SECRET, ticket);
    if (typeof document !== 'undefined') {
      document.querySelectorAll('audio, video').forEach((element) => refreshMediaElement(element as HTMLMediaElement));
    }
    window.dispatchEvent(new Event('tuvimo-media-ticket'));
  } catch {
    // A ticket that cannot be taken is simply not kept.
  }
}

/** The kept ticket when it belongs to the token's session and has not expired. */
export function currentMediaTicket(token: string | null | undefined): string | null {
  if (!token) return null;
  const ticket = getKeptMediaTicket();
  const payload = decodeJwtPayload(ticket);
  if (!ticket || !payload || payload.purpose !== 'file-read') return null;
  if (!sameSession(payload, decodeJwtPayload(token))) return null;
  if (typeof payload.exp !== 'number' || payload.exp * 1000 <= Date.now()) return null;
  return ticket;
}

const PROXY_PATH = /^\/api\/files\/\d+\/proxy$/;

/** Moves a playing element over to the kept ticket without losing its place. */
export function refreshMediaElement(element: HTMLMediaElement): void {
  try {
    const source = element.currentSrc || element.src;
    if (!source) return;
    const url = new URL(source);
    if (!PROXY_PATH.test(url.pathname)) return;
    const old = url.searchParams.get('ticket');
    const kept = getKeptMediaTicket();
    if (!old || !kept || old === kept) return;
    if (!sameSession(decodeJwtPayload(old), decodeJwtPayload(kept))) return;
    const position = element.currentTime;
    const wasPlaying = !element.paused && !element.ended;
    url.searchParams.set('ticket', kept);
    element.addEventListener(
      'loadedmetadata',
      () => {
        const duration = element.duration;
        let target = Math.max(0, position);
        if (Number.isFinite(duration)) target = Math.min(target, duration);
        element.currentTime = target;
        if (wasPlaying) {
          const played = element.play();
          if (played && typeof played.catch === 'function') played.catch(() => undefined);
        }
      },
      { once: true },
    );
    element.src = url.toString();
  } catch {
    // The element keeps its old source.
  }
}
