// Protected history items as the records the shared message list draws. Items are known by text
// ids (frame ids); the list keys its rows by number, so each item gets a number of its own that
// stays the same for the life of the open chat. The same item object gives the same record, so
// the list's memoised rows hold between refreshes.
import type { MessageRecord } from '../records';
import { dmEmojiSource, type DmEmbeddedEmoji } from './emojis';

/** What the list needs of a history item (live or recovered). */
export type ProtectedItem = {
  id: string;
  createdAt: string;
  content: string;
  fromMe: boolean;
  groupId: string;
  senderId?: number;
  emojis?: DmEmbeddedEmoji[];
};

export type ProtectedAuthor = { userId: number | null; name: string };

/** Numbers, records and the way back from a record to its item. */
export class ProtectedRecords<T extends ProtectedItem> {
  private readonly numbers = new Map<string, number>();
  private readonly records = new WeakMap<T, MessageRecord>();
  private readonly items = new Map<number, T>();
  private readonly sources = new WeakMap<MessageRecord, Map<string, string>>();

  constructor(private readonly channelId: number, private readonly authorOf: (item: T) => ProtectedAuthor) {}

  /** The same item keeps its number; the group is part of the key, since ids of two sessions may meet. */
  private numberOf(item: T): number {
    const key = `${item.groupId}\u0000${item.id}`;
    let n = this.numbers.get(key);
    if (n === undefined) this.numbers.set(key, (n = this.numbers.size + 1));
    return n;
  }

  /** The records of these items, in their order. */
  build(list: readonly T[]): MessageRecord[] {
    return list.map((item) => {
      const known = this.records.get(item);
      if (known) return known;
      const id = this.numberOf(item);
      const author = this.authorOf(item);
      const record: MessageRecord = {
        id,
        channel_id: this.channelId,
        user_id: author.userId,
        username: author.name,
        display_name: author.name,
        email: null,
        avatar_url: null,
        content: item.content,
        created_at: item.createdAt,
        edited_at: null,
        is_deleted: false,
        file_ids: [],
        files: [],
        reply_to_id: null,
        reply_to: null,
        forwarded: null,
        message_subtype: null,
        reactions: [],
        components: [],
        poll: null,
        is_bot: false,
        is_official_bot: false,
        author_host_login: null,
        author_home_host: null,
        protected_id: item.id,
      };
      this.records.set(item, record);
      this.items.set(id, item);
      if (item.emojis?.length) this.sources.set(record, new Map(item.emojis.map((e) => [e.reference, dmEmojiSource(e)])));
      return record;
    });
  }

  /** The item a record was made from. */
  item(record: MessageRecord): T | undefined {
    return this.items.get(record.id);
  }

  /** The image of one of the message's own embedded emoji, never one of another message. */
  emojiSource(record: MessageRecord, reference: string): string | null {
    return this.sources.get(record)?.get(reference) ?? null;
  }
}
