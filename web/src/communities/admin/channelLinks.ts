// A channel's links on the clipboard: its share link under the guild's slug, or a fresh invite
// that opens the channel. Each says whether it worked in the guild notice.
import { buildChannelInviteUrl, buildChannelShareUrl } from '../../shell/api/api';
import { dictionaryText as t } from '../../shell/api/deps';
import { guildApi } from '../api';
import { showGuildNotice } from '../guildNotices';
import { copyText } from '../publics/publicLinks';

async function copyAndTell(url: string): Promise<void> {
  if (await copyText(url)) showGuildNotice(t('app.linkCopied'), '', 2000);
  else showGuildNotice(t('errors.connectionError'), '', 6000);
}

export const copyChannelLink = (slug: string, channelId: number, messageId?: number) => copyAndTell(buildChannelShareUrl(slug, channelId, messageId));

export async function inviteToChannel(guildId: number, channelId: number): Promise<void> {
  let code: unknown;
  try {
    const answer = await guildApi.createInvite<{ code?: string; invite?: { code?: string } }>(guildId, {});
    code = answer?.invite?.code ?? answer?.code;
  } catch (e) {
    showGuildNotice(t('guilds.inviteToChannel'), e instanceof Error && e.message ? e.message : t('errors.connectionError'), 6000);
    return;
  }
  if (typeof code !== 'string' || !code) return showGuildNotice(t('guilds.inviteToChannel'), t('errors.connectionError'), 6000);
  await copyAndTell(buildChannelInviteUrl(code, channelId));
}
