// Share-link builders over the share-link module, on the selected host.

import { buildShareUrl } from '../../links/shareLinks';
import { PRODUCT_DOMAINS } from '../config';
import { getSelectedHost } from '../hosts';
import { getCachedProfile, profileUser } from '../snapshotCache';

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The host name share links name: a product domain as is, else the host's login. */
export function shareHost(): string {
  const selected = getSelectedHost();
  const profile = getCachedProfile();
  const user = profile ? profileUser(profile) : {};
  const found = text(selected?.hostname) || text(user.hostname) || text(user.home_host);
  if (PRODUCT_DOMAINS.includes(found.toLowerCase())) return found;
  return text(selected?.login) || text(selected?.hostname) || text(user.host_login) || found;
}

function pageOrigin(): string {
  return typeof window === 'undefined' ? '' : window.location.origin;
}

export const shareLinkMethods = {
  buildSlugInviteUrl: (slug: string, host: string = shareHost()) =>
    buildShareUrl('slug', slug, host, getSelectedHost(), pageOrigin()),
  buildCodeInviteUrl: (code: string, host: string = shareHost()) =>
    buildShareUrl('code', code, host, getSelectedHost(), pageOrigin()),
  buildChannelShareUrl: (slug: string, channelId: number, messageId?: number | null) =>
    buildShareUrl('slug', slug, shareHost(), getSelectedHost(), pageOrigin(), channelId, messageId),
  buildChannelInviteUrl: (code: string, channelId: number) =>
    buildShareUrl('code', code, shareHost(), getSelectedHost(), pageOrigin(), channelId),
};
