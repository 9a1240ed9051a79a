// Reading what people type or paste into the join field, and the guild address rules of the
// create tab.
import { parseShareLink, shareLinkKey, type ShareLink } from '../../shell/links/shareLinks';
import { translate } from '../../shell/i18n';
import { slugFromName } from '../slugs';

const CODE_KEY = /^[A-Za-z0-9_-]{1,128}(?:#[A-Za-z0-9_.:-]{1,253})?$/;
const SLUG_KEY = /^[a-z0-9_]{3,50}(?:#[a-z0-9_.:-]{1,253})?$/i;
const TRAILING = /[),;!.]+$/;

export type InviteInput = { kind: 'code'; code: string; link?: ShareLink } | { kind: 'slug'; slug: string; link?: ShareLink };

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

const clean = (text: string) => decoded(text).replace(TRAILING, '');

/** A code or a slug, from a share link, an in-app link ("#/invite/…", "#/…") or the bare text. */
export function readInviteInput(text: string): InviteInput | null {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) return null;
  const link = parseShareLink(trimmed.replace(TRAILING, ''));
  if (link) {
    const key = shareLinkKey(link);
    return link.type === 'slug' ? { kind: 'slug', slug: key.toLowerCase(), link } : { kind: 'code', code: key, link };
  }
  const invite = /#\/invite\/([^\s/?<>"']+)/.exec(trimmed);
  if (invite) {
    const code = clean(invite[1]!);
    if (CODE_KEY.test(code)) return { kind: 'code', code };
  }
  const page = /#\/(?!invite\/)([^\s/?<>"']+)/.exec(trimmed);
  if (page) {
    const slug = clean(page[1]!);
    if (SLUG_KEY.test(slug)) return { kind: 'slug', slug: slug.toLowerCase() };
  }
  if (SLUG_KEY.test(trimmed)) return { kind: 'slug', slug: trimmed.toLowerCase() };
  return { kind: 'code', code: trimmed };
}

/** Whether a pasted text is an invite link; answers its code with its server, and the link. */
export function readInviteLink(text: string): { code: string; link: ShareLink } | null {
  const link = parseShareLink(String(text ?? '').trim().replace(TRAILING, ''));
  return link?.type === 'code' ? { code: shareLinkKey(link), link } : null;
}

export type CreateCheck = { ok: true; name: string; slug: string } | { ok: false; error: { key: string; min?: number } | { text: string } };

/** The create tab's checks before the address is asked about. */
export function checkCreateFields(nameText: string, slugText: string): CreateCheck {
  const name = nameText.trim();
  if (!name) return { ok: false, error: { key: 'guilds.enterGuildName' } };
  if (name.length < 2) return { ok: false, error: { key: 'errors.minLength', min: 2 } };
  const slug = slugText.trim() || slugFromName(name);
  if (slug && slug.length < 3) return { ok: false, error: { text: translate().app.linkTooShort } };
  return { ok: true, name, slug };
}
