// Services of higher layers that server access uses. Messaging registers its chat store, image
// cache and cache clearers here when it starts; until then each call does nothing, so the client
// still works, only without saved data.

export interface ChatRecordInput {
  kind: string;
  host: string;
  id: string;
  data: unknown;
  account?: string;
}

export interface ChatRecord {
  key?: string;
  kind: string;
  host: string;
  id: string;
  account?: string;
  data: unknown;
  updatedAt?: number;
}

export interface ClientServices {
  putChatRecord(record: ChatRecordInput): Promise<void>;
  readChatRecord(key: string): Promise<ChatRecord | null>;
  readChatRecords(kind: string, host?: string, account?: string): Promise<ChatRecord[]>;
  deleteChatRecord(kind: string, host: string, id: string, account?: string): Promise<void>;
  clearChatsCache(): void;
  clearCachedDirectories(): void;
  clearChatStore(): Promise<void> | void;
  prefetchAvatarImages(urls: string[]): void;
  prefetchBannerImages(urls: string[]): void;
  prefetchResponseImages(answer: unknown): void;
  clearInvitePreviewCache(): void;
}

const defaults: ClientServices = {
  putChatRecord: async () => undefined,
  readChatRecord: async () => null,
  readChatRecords: async () => [],
  deleteChatRecord: async () => undefined,
  clearChatsCache: () => undefined,
  clearCachedDirectories: () => undefined,
  clearChatStore: () => undefined,
  prefetchAvatarImages: () => undefined,
  prefetchBannerImages: () => undefined,
  prefetchResponseImages: () => undefined,
  clearInvitePreviewCache: () => undefined,
};

let current: ClientServices = { ...defaults };

/** Higher layers hand in their implementations; missing ones keep doing nothing. */
export function registerClientServices(services: Partial<ClientServices>): void {
  current = { ...current, ...services };
}

export function clientServices(): ClientServices {
  return current;
}

/** Back to doing nothing (tests). */
export function resetClientServices(): void {
  current = { ...defaults };
}

/** The chat store's key of a record. */
export function chatStoreKey(kind: string, host: string, id: string, account: string): string {
  return `${host}:${account}:${kind}:${id}`;
}
