// Opening a channel by id, optionally at a message (notifications, search results, message
// links, the jump list), and the jump itself: older pages are fetched backwards until the
// target is loaded, then the message list scrolls to it.
import { api } from '../shell/api/api';
import { dictionaryText } from '../shell/api/deps';
import { openChatByChannel, openGuildChannel } from './chatCounts';
import { getChat, noteGuard, updateChat, type ChatMessage } from './openChat';
import { storeDmTarget } from './selection';
import { isRecord } from '../shell/core/isRecord';

export const JUMP_PAGE = 100;

type Json = Record<string, unknown>;
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

/** What the view does when it leaves a channel (it saves the scroll anchor); set by the chat view. */
let leaving: (channelId: number) => void = () => {};
export function setChannelLeaveHook(hook: (channelId: number) => void): void {
  leaving = hook;
}

function setTarget(target: number | null): void {
  updateChat((s) => ({ targetMessageId: target, targetRevision: s.targetRevision + 1 }));
}

/** Scrolls the open chat's list to one of its messages (the list loads it when needed). */
export const showMessage = (id: number): void => setTarget(id);

// An open still asking the server what a channel is applies only while no later choice was made: a
// later open, or a guild or the direct messages picked meanwhile (a join, the rail).
let opens = 0;
// A choice made while the chat view's services were not running: the view draws the rail before
// its effects start them, so a press can come first, and the selection stored before the reload
// must not then open over it.
let choseBeforeServices = false;

/** A choice of what to show was made: opens still under way give way to it. */
export function supersedePendingOpens(): void {
  opens++;
  choseBeforeServices = true;
}

/** Whether a choice was made since the last call (the chat view's services start and stop with one). */
export function takeEarlierChoice(): boolean {
  const chose = choseBeforeServices;
  choseBeforeServices = false;
  return chose;
}

/** Opens channel `channelId`; with a positive `target` the list then jumps to that message. */
export async function openChannel(channelId: number, target?: number | null): Promise<void> {
  const t = isId(target) ? target : null;
  const s = getChat();
  if (s.channelId === channelId) {
    setTarget(t);
    return;
  }
  if (s.channelId !== null) leaving(s.channelId);

  const known = s.guildChannels.find((c) => c.id === channelId && c.guild_id !== null);
  if (known) {
    openGuildChannel(known);
    setTarget(t);
    return;
  }
  const direct = s.directs.find((d) => d.channelId === channelId);
  if (direct || s.groups.some((g) => g.channelId === channelId)) {
    openChatByChannel(channelId, direct?.userId ?? null);
    storeDmTarget('dialog');
    setTarget(t);
    return;
  }

  // Unknown here: the server says what it is.
  const asked = ++opens;
  const current = noteGuard();
  const guard = () => current() && opens === asked;
  let channel: Json | null;
  try {
    const answer = await api.getChannel<Json>(channelId);
    channel = isRecord(answer) && isRecord(answer.channel) ? answer.channel : isRecord(answer) ? answer : null;
  } catch {
    return;
  }
  if (!guard() || !channel) return;
  if (isId(channel.guild_id)) {
    openGuildChannel({ id: channelId, guild_id: channel.guild_id, name: typeof channel.name === 'string' ? channel.name : '', type: 'text' });
    setTarget(t);
    return;
  }
  let partnerId: number | null = null;
  try {
    const directory = await api.getDirectMessageUsers<Json>();
    if (!guard()) return;
    const users = isRecord(directory) && Array.isArray(directory.users) ? directory.users.filter(isRecord) : [];
    const entry = users.find((u) => u.channel_id === channelId);
    const id = entry?.id ?? entry?.user_id;
    if (entry && isId(id)) {
      partnerId = id;
      const name = [entry.display_name, entry.username].find((v) => typeof v === 'string' && v) as string | undefined;
      const added = { channelId, userId: id, userName: name ?? 'User', userAvatar: typeof entry.avatar_url === 'string' ? entry.avatar_url : null };
      updateChat((st) => ({ directs: st.directs.some((d) => d.channelId === channelId) ? st.directs : [...st.directs, added] }));
    }
  } catch {
    // opened without a known partner
  }
  if (!guard()) return;
  openChatByChannel(channelId, partnerId);
  storeDmTarget('dialog');
  setTarget(t);
}

export interface FoundPage {
  found: boolean;
  messages: ChatMessage[];
  /** The last page fetched was full (more history lies below it). */
  lastFull: boolean;
}

/** Pages backwards from `cursor`, 100 messages a page, until `target` is loaded or history ends. */
export async function findMessagePage(channelId: number, target: number, cursor: number, still: () => boolean): Promise<FoundPage | null> {
  const kept: ChatMessage[] = [];
  let lastFull = false;
  for (;;) {
    const answer = await api.getMessages<Json>(channelId, JUMP_PAGE, cursor);
    if (!still()) return null;
    const raw = isRecord(answer) && Array.isArray(answer.messages) ? answer.messages : [];
    lastFull = raw.length >= JUMP_PAGE;
    const page = raw.filter((m): m is ChatMessage => isRecord(m) && isId(m.id) && m.channel_id === channelId && (m.id as number) < cursor);
    if (page.length === 0) break;
    kept.push(...page.filter((m) => m.is_deleted !== true));
    const low = Math.min(...page.map((m) => m.id));
    if (low <= target) break;
    cursor = low;
  }
  return { found: kept.some((m) => m.id === target), messages: kept, lastFull };
}

const byTime = (a: ChatMessage, b: ChatMessage) => Date.parse(a.created_at) - Date.parse(b.created_at) || a.id - b.id;

let jumping = false;
// A change while a jump was under way (the channel's first page landing, a reopen) may void that
// jump's pages: the jump then runs again on the state after it.
let changedWhileJumping = false;

/** Runs the jump for the open channel's target when one is pending; the chat view calls it on changes. */
export async function runPendingJump(): Promise<void> {
  if (jumping) {
    changedWhileJumping = true;
    return;
  }
  const s = getChat();
  const t = s.targetMessageId;
  if (t === null || s.channelId === null || s.loading) return;
  const channelId = s.channelId;
  const loaded = s.messages.filter((m) => m.channel_id === channelId && m.id > 0);
  if (loaded.some((m) => m.id === t)) return; // the list scrolls to it
  const above = loaded.filter((m) => m.id > t).map((m) => m.id);
  if (above.length === 0) {
    updateChat({ targetMessageId: null });
    return;
  }
  const cursor = Math.min(...above);
  const fromOldest = cursor === Math.min(...loaded.map((m) => m.id));
  const guard = noteGuard();
  const still = () => guard() && getChat().targetMessageId === t;
  jumping = true;
  try {
    const result = await findMessagePage(channelId, t, cursor, still);
    if (!result) return;
    if (!result.found) {
      updateChat({ targetMessageId: null });
      return;
    }
    updateChat((st) => {
      const have = new Set(st.messages.map((m) => m.id));
      const merged = [...st.messages, ...result.messages.filter((m) => !have.has(m.id))].sort(byTime);
      return { messages: merged, ...(fromOldest ? { hasMore: result.lastFull } : {}) };
    });
  } catch {
    if (still()) updateChat({ targetMessageId: null, error: dictionaryText('errors.failedToLoad') });
  } finally {
    jumping = false;
    if (changedWhileJumping) {
      changedWhileJumping = false;
      void runPendingJump();
    }
  }
}

/** The list reached the target (or gave up on it). */
export function targetReached(id: number): void {
  if (getChat().targetMessageId === id) updateChat({ targetMessageId: null });
}

export function resetChannelJumpForTests(): void {
  jumping = false;
  choseBeforeServices = false;
  changedWhileJumping = false;
  leaving = () => {};
}

