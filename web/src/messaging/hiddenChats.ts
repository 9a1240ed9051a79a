// Hidden direct chats: keys "dm:" + user id, kept per account and server in local storage. A
// hidden chat leaves the conversation list and the application badge until a chat with that
// user is opened again.
import { localGet, localSet } from '../shell/core/storage';
import { scopedCacheKey } from './markup';
import { getChat } from './openChat';

export const HIDDEN_CHATS_EVENT = 'hiddenChatsChange';
export const hiddenChatsKey = () => scopedCacheKey('tuvimo_hidden_chats');

const EMPTY: readonly string[] = Object.freeze([]);
let cache: { key: string; raw: string | null; list: readonly string[] } | null = null;

/** The hidden keys; anything unreadable reads as none. Stable between changes (a store snapshot). */
export function hiddenChats(): readonly string[] {
  const key = hiddenChatsKey();
  const raw = localGet(key);
  if (cache && cache.key === key && cache.raw === raw) return cache.list;
  let list: readonly string[] = EMPTY;
  try {
    const parsed = raw === null ? [] : JSON.parse(raw);
    if (Array.isArray(parsed)) list = parsed.filter((k): k is string => typeof k === 'string' && k !== '');
  } catch {
    // reads as none
  }
  cache = { key, raw, list };
  return list;
}

function write(list: string[]): void {
  localSet(hiddenChatsKey(), JSON.stringify(list));
  // A failed write still changes the list in memory.
  cache = { key: hiddenChatsKey(), raw: localGet(hiddenChatsKey()), list };
  window.dispatchEvent(new Event(HIDDEN_CHATS_EVENT));
}

export function hideChat(key: string): void {
  if (!/^dm:\d+$/.test(key) || hiddenChats().includes(key)) return;
  write([...hiddenChats(), key]);
}

export function showChat(key: string): void {
  if (!hiddenChats().includes(key)) return;
  write(hiddenChats().filter((k) => k !== key));
}

export function subscribeHiddenChats(listener: () => void): () => void {
  const storage = (e: StorageEvent) => {
    if (e.key === null || e.key === hiddenChatsKey()) listener();
  };
  window.addEventListener(HIDDEN_CHATS_EVENT, listener);
  window.addEventListener('storage', storage);
  return () => {
    window.removeEventListener(HIDDEN_CHATS_EVENT, listener);
    window.removeEventListener('storage', storage);
  };
}

/** Channel ids of the direct chats that are hidden (for the badge). */
export function hiddenDirectChannelIds(): ReadonlySet<string> {
  const hidden = hiddenChats();
  if (hidden.length === 0) return new Set();
  return new Set(getChat().directs.filter((d) => hidden.includes(`dm:${d.userId}`)).map((d) => String(d.channelId)));
}
