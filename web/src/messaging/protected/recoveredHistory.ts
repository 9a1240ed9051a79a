// The recovered history of a conversation as the device keeps it, in a module of its own so that an
// open conversation reads it without importing the backup that writes it.
import { signedInDmUserId } from '../dmEncryptionIdentity';
import type { DmAttachment } from './attachments';
import type { DmEmbeddedEmoji } from './emojis';
import { DmProtectedError } from './frames';

export type BackupItem = {
  id: string; sequence: string; createdAt: string; content: string; fromMe: boolean; senderId?: number;
  relay?: { channelId: number; scope: string }; attachment?: DmAttachment; emojis?: DmEmbeddedEmoji[];
};
export type BackupChat = { groupId: string; messages: BackupItem[] };
/** The recovered history of one conversation, as stored (sealed) on the device. */
export type RecoveredHistory = { scope: string; chats: BackupChat[] };

/** The recovered history of a conversation for the account now signed in. */
export async function readRecoveredHistory(store: { conversation: string; readRecovered<R>(): Promise<R | null> }, scope: string | null,
  userId: number): Promise<RecoveredHistory | null> {
  const recovered = await store.readRecovered<RecoveredHistory>();
  if (!recovered) return null;
  const [, user] = JSON.parse(store.conversation) as unknown[];
  if (recovered.scope !== scope || user !== userId || signedInDmUserId() !== userId) throw new DmProtectedError('dm_backup_session_changed');
  return recovered;
}
