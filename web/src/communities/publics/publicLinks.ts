// A public's link on the clipboard, with the notice that it was copied.
import { buildSlugInviteUrl } from '../../shell/api/api';
import { dictionaryText as t } from '../../shell/api/deps';
import { showGuildNotice } from '../guildNotices';

/** Writes the text through the clipboard, else through a hidden field; answers whether it worked. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const field = document.createElement('textarea');
    field.value = text;
    field.style.position = 'fixed';
    field.style.opacity = '0';
    document.body.appendChild(field);
    field.select();
    try {
      return document.execCommand('copy');
    } catch {
      return false;
    } finally {
      field.remove();
    }
  }
}

export async function copyPublicLink(slug: string): Promise<boolean> {
  const ok = await copyText(buildSlugInviteUrl(slug));
  if (ok) showGuildNotice(t('app.linkCopied'), '', 2000);
  return ok;
}
