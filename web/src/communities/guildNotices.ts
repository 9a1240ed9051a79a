// The notices beside the rail: a removal from a guild, a failed moderation step, a link's outcome.
import { dictionaryText } from '../shell/api/deps';
import { removalMessage } from './guildEvents';
import { getGuildState, updateGuildState } from './guildStore';

let noticeId = 0;

/** The notice of the signed-in user removed from a guild, with the reason given. */
export function showRemoval(kind: 'kick' | 'ban', guildName: string, reason: string | null): void {
  const title = dictionaryText(kind === 'kick' ? 'guilds.youWereKicked' : 'guilds.youWereBanned');
  const message = removalMessage(guildName, reason, (r) => dictionaryText('guilds.removalReason').replace('{reason}', r));
  showGuildNotice(title, message, 8000);
}

/** A notice beside the rail, dismissed after `ms`. */
export function showGuildNotice(title: string, message: string, ms: number): void {
  const notice = { id: ++noticeId, title, message };
  updateGuildState({ notices: [...getGuildState().notices, notice] });
  setTimeout(() => dismissNotice(notice.id), ms);
}

export function dismissNotice(id: number): void {
  updateGuildState({ notices: getGuildState().notices.filter((n) => n.id !== id) });
}
