// What runs beside the chat view while it is shown: the selection restored from and written to
// session storage, the browser history of navigation states, the viewing heartbeat, quick
// replies from notifications, and the scroll anchors of left channels.
import { getApiUrl } from '../shell/api/addresses';
import { openChatByChannel, openGuildChannel } from './chatCounts';
import { openChannel, runPendingJump, setChannelLeaveHook, takeEarlierChoice } from './channelJump';
import { getChat, getChatSocket, socketOpen, subscribeChat, type OpenChatState } from './openChat';
import { setViewedConversation } from './seams';
import {
  createNavigationRecorder,
  HEARTBEAT_MS,
  measureScrollPosition,
  navigationFromHistory,
  quickReplyFrame,
  readScrollPosition,
  readStoredSelection,
  saveScrollPosition,
  storeOpenChat,
  viewedChannelOf,
  type ChatNavigationState,
  type ScrollPosition,
} from './selection';

// ---------------------------------------------------------------------------------------------
// The view's own flags that navigation records (the drawer; covering views as they come)

export interface ChatViewUi {
  drawerOpen: boolean;
  /** The drawer layout is in use (windows up to 1024 px wide). */
  drawerLayout: boolean;
}

export const DRAWER_QUERY = '(max-width: 1024px)';

// The layout of the window's width from the first frame on (the view follows its changes).
const drawerNow = () => typeof window !== 'undefined' && !!window.matchMedia?.(DRAWER_QUERY)?.matches;
let ui: ChatViewUi = { drawerOpen: false, drawerLayout: drawerNow() };
const uiListeners = new Set<() => void>();

export const getChatViewUi = () => ui;
export function setChatViewUi(patch: Partial<ChatViewUi>): void {
  ui = { ...ui, ...patch };
  for (const l of [...uiListeners]) l();
}
/** Set while a chat picked in the drawer closes it: that close makes no history entry of its own. */
let closingForPick = false;

/**
 * A chat chosen in the drawer is what the user wants to see: the drawer closes over it. History
 * keeps the drawer open where it was picked from, so Back from the chat shows that list again.
 */
export function closeDrawer(): void {
  if (!ui.drawerOpen) return;
  closingForPick = true;
  try {
    setChatViewUi({ drawerOpen: false });
  } finally {
    closingForPick = false;
  }
}
export function subscribeChatViewUi(listener: () => void): () => void {
  uiListeners.add(listener);
  return () => void uiListeners.delete(listener);
}

// ---------------------------------------------------------------------------------------------
// Scroll anchors

/** The scrolling element of the open chat's message list. */
export function messageViewport(): HTMLElement | null {
  const area = document.querySelector<HTMLElement>('.chat-open');
  if (!area) return null;
  for (const el of area.querySelectorAll<HTMLElement>('*')) {
    const style = getComputedStyle(el);
    if ((style.overflowY === 'auto' || style.overflowY === 'scroll') && el.querySelector('[data-message-id]')) return el;
  }
  return null;
}

function rememberScroll(channelId: number): void {
  const viewport = messageViewport();
  if (!viewport) return;
  saveScrollPosition(getChat().guildId === null, channelId, measureScrollPosition(viewport));
}

/** Puts a reopened channel back at its anchor once its list is drawn (after the list's own first scroll). */
function restoreScroll(position: ScrollPosition, channelId: number): void {
  let tries = 0;
  const attempt = () => {
    if (getChat().channelId !== channelId || tries++ > 20) return;
    const viewport = messageViewport();
    const anchor = position.anchorMessageId === undefined ? null : viewport?.querySelector<HTMLElement>(`[data-message-id="${position.anchorMessageId}"]`);
    if (!viewport || getChat().loading || (position.anchorMessageId !== undefined && !anchor)) {
      requestAnimationFrame(attempt);
      return;
    }
    if (anchor) {
      const offset = anchor.getBoundingClientRect().top - viewport.getBoundingClientRect().top;
      viewport.scrollTop += offset - (position.anchorOffsetFromViewport ?? 0);
    } else viewport.scrollTop = position.scrollTop;
  };
  requestAnimationFrame(() => requestAnimationFrame(attempt));
}

// ---------------------------------------------------------------------------------------------
// Navigation states

function navigationOf(s: OpenChatState): ChatNavigationState {
  const direct = s.channelId !== null ? s.guildId === null : readStoredSelection().dmMode;
  return {
    host: getApiUrl(),
    isDirectMessagesMode: direct,
    selectedGuildId: direct ? null : s.guildId,
    selectedTextChannelId: s.channelId,
    selectedDMUserId: direct ? s.partnerId : null,
    selectedPublicId: s.publicId,
    selectedPublicLinkChannelId: null,
    showFriendsView: false,
    showGlobalSearch: false,
    showMobileSettingsDialog: false,
    selectedProfileUserId: null,
    isDrawerOpen: ui.drawerLayout && ui.drawerOpen,
  };
}

function applyNavigation(nav: ChatNavigationState): void {
  const c = nav.selectedTextChannelId;
  const s = getChat();
  if (c === null || c === s.channelId) return;
  const known = s.guildChannels.find((ch) => ch.id === c && ch.guild_id !== null);
  if (!nav.isDirectMessagesMode && known) openGuildChannel(known);
  else if (nav.isDirectMessagesMode && (s.directs.some((d) => d.channelId === c) || s.groups.some((g) => g.channelId === c))) openChatByChannel(c, nav.selectedDMUserId);
  else void openChannel(c);
}

// ---------------------------------------------------------------------------------------------
// The heartbeat

const covered = () => ui.drawerLayout && ui.drawerOpen;
const singleSegmentRoute = () => /^\/[^/]+\/?$/.test(window.location.pathname);

export function currentViewedChannel(): number | null {
  return viewedChannelOf({
    channelId: getChat().publicId !== null ? null : getChat().channelId,
    covered: covered(),
    visible: document.visibilityState !== 'hidden',
    focused: document.hasFocus(),
    singleSegmentRoute: singleSegmentRoute(),
  });
}

// ---------------------------------------------------------------------------------------------

/** Starts the services; answers the stop function. Call before anything opens a chat. */
export function startChatViewServices(): () => void {
  // The selection of this server, from before the reload.
  const stored = readStoredSelection();
  const restore = stored.dmMode ? (stored.channelId ?? stored.lastDmChannelId) : stored.channelId;
  // A guild or the direct messages picked while the view mounted is the user's newer choice.
  const chosen = takeEarlierChoice();
  if (restore !== null && getChat().channelId === null && !chosen) void openChannel(restore);

  setChannelLeaveHook(rememberScroll);
  const recorder = createNavigationRecorder();
  // A state from history is applied as one change and recorded without a new entry.
  let applying = false;
  let lastChannel = getChat().channelId;
  let lastSent: number | null | undefined;
  const beat = (force = false) => {
    const viewed = currentViewedChannel();
    setViewedConversation(viewed, getChat().publicId);
    if (!force && viewed === lastSent) return;
    const socket = getChatSocket();
    if (socket && socketOpen() && socket.send('notification-view', { channel_id: viewed })) lastSent = viewed;
  };

  const onChat = (s: OpenChatState) => {
    if (s.channelId !== lastChannel) {
      lastChannel = s.channelId;
      if (s.channelId !== null) {
        storeOpenChat(s);
        const position = readScrollPosition(s.guildId === null, s.channelId);
        if (position && s.targetMessageId === null) restoreScroll(position, s.channelId);
      }
    }
    if (s.channelId !== null && !applying) recorder.record(navigationOf(s));
    void runPendingJump();
    beat();
  };
  const stopChat = subscribeChat(onChat);
  const stopUi = subscribeChatViewUi(() => {
    if (closingForPick) recorder.applied(navigationOf(getChat()));
    else if (!applying) recorder.record(navigationOf(getChat()));
    beat();
  });

  const onPop = (e: PopStateEvent) => {
    const nav = navigationFromHistory(e.state);
    if (!nav || nav.host !== getApiUrl()) return;
    recorder.applied(nav);
    applying = true;
    try {
      setChatViewUi({ drawerOpen: nav.isDrawerOpen });
      applyNavigation(nav);
    } finally {
      applying = false;
    }
  };
  const onBeatEvent = () => beat(true);
  const onQuickReply = (e: Event) => {
    const frame = quickReplyFrame((e as CustomEvent).detail);
    const socket = getChatSocket();
    if (!frame || !socket || !socketOpen()) return;
    const { type, ...fields } = frame;
    // Marked handled only once sent: the toast client shows an unsent reply instead of losing it.
    if (socket.send(type, fields)) e.preventDefault();
  };
  window.addEventListener('popstate', onPop);
  window.addEventListener('focus', onBeatEvent);
  window.addEventListener('blur', onBeatEvent);
  document.addEventListener('visibilitychange', onBeatEvent);
  window.addEventListener('tuvimo:notification-focus', onBeatEvent);
  window.addEventListener('tuvimo:pip', onBeatEvent);
  window.addEventListener('tuvimo:quick-reply', onQuickReply);
  const timer = setInterval(onBeatEvent, HEARTBEAT_MS);
  onChat(getChat());

  return () => {
    stopChat();
    stopUi();
    clearInterval(timer);
    window.removeEventListener('popstate', onPop);
    window.removeEventListener('focus', onBeatEvent);
    window.removeEventListener('blur', onBeatEvent);
    document.removeEventListener('visibilitychange', onBeatEvent);
    window.removeEventListener('tuvimo:notification-focus', onBeatEvent);
    window.removeEventListener('tuvimo:pip', onBeatEvent);
    window.removeEventListener('tuvimo:quick-reply', onQuickReply);
    const open = getChat().channelId;
    if (open !== null) rememberScroll(open);
    takeEarlierChoice();
    setChannelLeaveHook(() => {});
    setViewedConversation(null, null);
    const socket = getChatSocket();
    if (socket && socketOpen()) socket.send('notification-view', { channel_id: null });
  };
}
