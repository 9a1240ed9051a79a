// The messages of the open conversation, oldest at the top, drawn through the list virtualizer in
// rows of up to 16 messages. It opens at the end, asks for older history near the top while the
// virtualizer keeps the view still, follows new messages while at the end, marks the first
// unread message and jumps to a requested one.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from '../../shell/i18n';
import { isAndroidShell } from '../../shell/api/deps';
import { useTimeFormat } from '../../shell/core/useTimeFormat';
import { rememberUserNames } from '../markup';
import { isCallEventSubtype, type MessageRecord } from '../records';
import { type ListVirtualizer, type Range } from '../virtualizer/ListVirtualizer';
import { useListVirtualizer } from '../virtualizer/useListVirtualizer';
import { extendRowWindow, pickRowsToMount } from '../virtualizer/windows';
import { preloadNewest, warmAvatars } from './preload';
import { AppearingCascade, SCROLLING_FOR_MS, ScrollSpeed, applyDayPillMarks, markPassedDayPills, prefersReducedMotion, readDayPillMarks } from './motion';
import { callEventRow } from './callEventRow';
import { MessageItemBody, messageItemLabels } from './MessageItem';
import type { SetReaction } from '../reactions/MessageReactions';
import { JoinRow, NotificationRow } from './SystemRows';
import { ListBoundary } from './ListBoundary';
import { ScrollToLatest } from './ScrollToLatest';
import { EphemeralReply } from './MessageButtons';
import { readRowHeight, rowHeightKey, writeRowHeight } from './rowHeights';
import { dayLabel, formatMessageTime } from './listTime';
import { firstVisibleMessage, keepInPlace } from './scrollPlace';
import { useMessageJump } from './messageJump';
import { useListMarkup, type ChannelMember, type ChannelRole } from './listMarkup';
import { useInPlaceEdit } from './inPlaceEdit';
import { useUnreadMarker } from './unreadMarker';
import { ListRow, hasTemporary, replyTargetsOf, sameValues } from './ListRow';
import { EmptyList, LoadingList } from './ListStates';
import { ItemBuilder, MessageIndex, RowBuilder, isConsecutive, localDayKey, type ListItem, type Row, type SystemNotificationRecord } from './rows';

export const LOAD_MORE_THRESHOLD_PX = 200;
export const LOADING_PILL_DELAY_MS = 80;
export const FOLLOW_END_PX = 2;
export const OPEN_SETTLE_MS = 70;
export const REVEAL_LIMIT_MS = 900;
export const SCROLL_MARGIN = 8;

export interface MessageListProps {
  messages: MessageRecord[];
  notifications?: SystemNotificationRecord[];
  channelId: number | null;
  isDirectMessagesMode: boolean;
  pinnedMessageIds?: number[];
  currentUserId: number | null;
  currentUserEmail?: string | null;
  currentUserRoleIds?: string[];
  channelMembers?: ChannelMember[];
  channelRoles?: ChannelRole[];
  showGroupAuthors?: boolean;
  hideAvatars?: boolean;
  isLoading?: boolean;
  isAnimatingOut?: boolean;
  canLoadMore?: boolean;
  onLoadMore?: () => Promise<unknown> | unknown;
  removingMessageIds?: number[];
  firstUnreadMessageId?: number | null;
  onFirstUnreadViewed?: (id: number) => void;
  firstUnreadDismissAfterMs?: number;
  userStartedTyping?: boolean;
  scrollToMessageId?: number | null;
  scrollToMessageRevision?: number;
  onScrollToMessageComplete?: (id: number) => void;
  botCommands?: string[] | null;
  botCommandsLoading?: boolean;
  encrypted?: boolean;
  onUserClick?: (userId: number) => void;
  onEditMessage?: (message: MessageRecord, content: string) => Promise<unknown>;
  onContextMenuMessage?: (message: MessageRecord, event: React.MouseEvent) => void;
  onShowEditHistory?: (message: MessageRecord) => void;
  /** Opens where a forwarded message came from. */
  onOpenForwarded?: (message: MessageRecord) => void;
  /** Adds or removes the viewer's reaction on a message. */
  onSetReaction?: SetReaction;
  /** Controls the chat view draws below a message. */
  renderActions?: (message: MessageRecord) => ReactNode;
  /** Puts a bot command call into the composer. */
  onInsertCommand?: (call: string) => void;
  /** Bot replies only the viewer sees; those with a message id go under that message. */
  ephemeralMessages?: Array<Record<string, unknown>>;
  onDismissEphemeral?: (id: unknown) => void;
  /** View counts of public posts by post id, for the cards of forwarded posts. */
  forwardedPublicViewCounts?: Readonly<Record<number, number>>;
  /** The image of a custom emoji a message carries itself (protected messages); never fetched. */
  embeddedEmoji?: (message: MessageRecord, reference: string) => string | null;
}

/** A ref to one object made on the first render (`useRef(new X())` makes one on every render). */
function useMade<T>(make: () => T): { readonly current: T } {
  const ref = useRef<T | null>(null);
  ref.current ??= make();
  return ref as { readonly current: T };
}

/** Calls the newest callback through one stable function. */
function useStable<A extends unknown[], R>(fn: ((...args: A) => R) | undefined): (...args: A) => R | undefined {
  const ref = useRef(fn);
  ref.current = fn;
  return useCallback((...args: A) => ref.current?.(...args), []);
}

function MessageListImpl(props: MessageListProps) {
  const { t, language } = useTranslation();
  const timeFormat = useTimeFormat();
  const listId = `${props.isDirectMessagesMode ? 'dm' : 'guild'}:${props.channelId ?? 'none'}`;
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const builder = useMade(() => new RowBuilder());
  const itemBuilder = useMade(() => new ItemBuilder());
  const index = useMade(() => new MessageIndex()).current;
  const addedMessages = useMemo(() => index.update(props.messages ?? []), [index, props.messages]);
  // A reply quote asks for its message here; the chat view asks through scrollToMessageId.
  const [ownJump, setOwnJump] = useState<{ id: number; revision: number } | null>(null);
  const jumpTo = useCallback((id: number) => setOwnJump((j) => ({ id, revision: (j?.revision ?? 0) + 1 })), []);
  const jumpId = props.scrollToMessageId ?? ownJump?.id ?? null;
  const jumpRevision = props.scrollToMessageId ? props.scrollToMessageRevision : ownJump?.revision;
  const compact = typeof document !== 'undefined' ? (document.documentElement.dataset.compactMessages ?? '') : '';
  const density = typeof document !== 'undefined' ? (document.documentElement.dataset.uiDensity ?? '') : '';

  const items = useMemo(
    () =>
      itemBuilder.current.build(props.messages ?? [], props.notifications ?? [], {
        isDirectMessagesMode: props.isDirectMessagesMode,
        encrypted: props.encrypted,
        botCommands: props.botCommands,
        botCommandsLoading: props.botCommandsLoading,
        isAnimatingOut: props.isAnimatingOut,
      }, index.lastChange),
    [props.messages, props.notifications, props.isDirectMessagesMode, props.encrypted, props.botCommands, props.botCommandsLoading, props.isAnimatingOut],
  );
  // The items change in place; their version tells the rows what changed.
  const itemsVersion = itemBuilder.current.version;
  const rows = useMemo(
    () => builder.current.build(items, { compact: compact === 'true', encrypted: props.encrypted }, { version: itemsVersion, span: itemBuilder.current.span }),
    [items, itemsVersion, compact, props.encrypted],
  );

  const [width, setWidth] = useState(0);
  const heightKey = useCallback(
    (row: Row) =>
      rowHeightKey({
        listId,
        language,
        hideAvatars: !!props.hideAvatars,
        showGroupAuthors: !!props.showGroupAuthors,
        density,
        compact,
        width,
        rowKey: row.key,
        signature: row.signature,
      }),
    [listId, language, props.hideAvatars, props.showGroupAuthors, density, compact, width],
  );

  // Keys and estimates per row object, read through a ref. The key function is new with every
  // new set of rows (and only then): the virtualizer compares the keys to find the first changed
  // row and lays out only from there, and compares nothing on renders for scrolling alone.
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const rowKeys = useMemo(() => new WeakMap<Row, string>(), [listId]);
  const getItemKey = useCallback(
    (i: number) => {
      const row = rowsRef.current[i];
      if (!row) return `${listId}:${i}`;
      let key = rowKeys.get(row);
      if (key === undefined) rowKeys.set(row, (key = `${listId}:${row.key}`));
      return key;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [listId, rowKeys, rows],
  );
  const getItemKeyRef = useRef(getItemKey);
  getItemKeyRef.current = getItemKey;
  const estimates = useMemo(() => new WeakMap<Row, number>(), [heightKey, props.encrypted]);
  const estimateSize = useCallback(
    (i: number) => {
      const row = rowsRef.current[i];
      if (!row) return 80;
      let size = estimates.get(row);
      if (size === undefined) estimates.set(row, (size = (!props.encrypted ? readRowHeight(heightKey(row)) : undefined) ?? row.estimate ?? 80));
      return size;
    },
    [estimates, heightKey, props.encrypted],
  );
  // Rows to mount: the visible ones and 1.5 viewports on each side (3 ahead while scrolling fast);
  // while fast, not yet settled or still catching up, a narrow window plus one more row a frame.
  const speed = useMade(() => new ScrollSpeed());
  const settled = useRef(false);
  const vRef = useRef<ListVirtualizer<HTMLDivElement, HTMLDivElement> | null>(null);
  const pendingRows = useRef(false);
  const recheck = useRef(false);
  const [rangeTick, setRangeTick] = useState(0);
  const jumpRow = useMemo(() => (jumpId ? rows.findIndex((r) => r.items.some((i) => i.kind === 'message' && i.message.id === jumpId)) : -1), [rows, jumpId]);
  const rangeExtractor = useCallback(
    (range: Range) => {
      void rangeTick;
      // The height the virtualizer observes: reading the element's own here, in a render after
      // the page changed, forced a layout that the commit then does again.
      const h = vRef.current?.getSize() || 600;
      const fast = speed.current.fast && vRef.current?.isScrolling === true;
      const up = vRef.current?.scrollDirection === 'backward';
      const wide = extendRowWindow(rows, range.startIndex, range.endIndex, fast && up ? 3 * h : 1.5 * h, fast && !up ? 3 * h : 1.5 * h);
      if (jumpRow >= 0) {
        pendingRows.current = false;
        return [...new Set([...wide, ...extendRowWindow(rows, jumpRow, jumpRow, 1.5 * h)])].sort((a, b) => a - b);
      }
      if (settled.current && !fast && !pendingRows.current) return wide;
      const narrow = extendRowWindow(rows, range.startIndex, range.endIndex, (settled.current ? 0.5 : 0.25) * h);
      const mounted = vRef.current?.elementsCache;
      const picked = pickRowsToMount(wide, narrow, (i) => !!mounted?.has(`${listId}:${rows[i]?.key}`), up ? range.startIndex : range.endIndex);
      pendingRows.current = picked.pending;
      if (picked.pending && !recheck.current) {
        recheck.current = true;
        const again = () => {
          recheck.current = false;
          setRangeTick((n) => n + 1);
        };
        if (typeof requestIdleCallback === 'function') requestIdleCallback(again, { timeout: 120 });
        else setTimeout(again, 48);
      }
      return picked.indexes;
    },
    [rows, rangeTick, jumpRow, listId],
  );

  // The rows the virtualizer saw last: the builder tells how many leading rows are still those,
  // so an append compares the keys of its last rows only.
  const seenRows = useRef<{ rows: readonly Row[]; listId: string } | null>(null);
  const seen = seenRows.current;
  const keysKeptBefore = seen && seen.listId === listId ? builder.current.keptSince(seen.rows, rows) : 0;
  seenRows.current = { rows, listId };
  const v = useListVirtualizer<HTMLDivElement, HTMLDivElement>({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    getItemKey,
    keysKeptBefore,
    rangeExtractor,
    scrollMargin: SCROLL_MARGIN,
    anchorTo: 'end',
    // At the end, a row that grows (a reaction, an edit, an image) keeps the end in view.
    scrollEndThreshold: FOLLOW_END_PX,
    initialRect: { width: 0, height: 600 },
    initialOffset: () => Math.max(0, rows.reduce((sum, _r, i) => sum + estimateSize(i), 0) + SCROLL_MARGIN - 600),
  });
  vRef.current = v;
  // The rows are absolutely positioned and every move of a row is a change of its `top`, which
  // suspends the browser's own overflow anchoring: the script keeps the view still everywhere.

  useEffect(() => {
    const w = v.scrollRect?.width ?? 0;
    if (w && w !== width) setWidth(w);
  });

  // Measured heights into the row-height cache. One ref callback per row object: a row that did
  // not change keeps its callback, so a new message measures only its own row instead of every
  // mounted one (the resize observer follows later changes of size).
  const measureRows = useMemo(() => new WeakMap<Row, (el: HTMLDivElement | null) => void>(), [v, listId, heightKey, props.encrypted]);
  const measureRow = (row: Row) => {
    let measure = measureRows.get(row);
    if (!measure) {
      measure = (el: HTMLDivElement | null) => {
        // A row whose key has a size keeps it here (the virtualizer reads no element then, and the
        // resize observer measures the new content): that size is of the row's earlier content,
        // no height to store under this row's key.
        const index = el ? Number(el.dataset.index) : -1;
        const unmeasured = !!el && !v.itemSizeCache.has(getItemKeyRef.current(index));
        v.measureElement(el);
        if (!el || props.encrypted || !unmeasured) return;
        const now = rowsRef.current[index];
        const size = v.itemSizeCache.get(getItemKeyRef.current(index));
        if (now && size) writeRowHeight(heightKey(now), size);
      };
      measureRows.set(row, measure);
    }
    return measure;
  };
  // A smooth jump leaves rows far from its target unmeasured; once it has ended, the rows it
  // mounted are measured on the next render, as every row was before. Other commands, such as
  // following the end on an append, skip none: the rows are left to the new row's own measuring.
  useLayoutEffect(() => {
    if (v.scrollState !== null || !v.skippedDuringSmooth) return;
    v.skippedDuringSmooth = false;
    for (const el of [...v.elementsCache.values()]) v.measureElement(el);
  });

  // ------------------------------------------------------------------------------------------
  // Opening at the end

  // Revealed is kept per list identity, so a reopened chat never inherits or loses it halfway.
  const [revealedFor, setRevealedFor] = useState<string | null>(null);
  const revealed = revealedFor === listId;
  settled.current = revealed;
  const opened = useRef<string | null>(null);
  useLayoutEffect(() => {
    opened.current = null;
    const t = setTimeout(() => setRevealedFor(listId), REVEAL_LIMIT_MS);
    return () => clearTimeout(t);
  }, [listId]);

  useLayoutEffect(() => {
    if (opened.current === listId || rows.length === 0 || props.isAnimatingOut || props.scrollToMessageId) return;
    opened.current = listId;
    const started = performance.now();
    let lastTotal = -1;
    let frame = 0;
    let done = false;
    const step = () => {
      v.scrollToEnd();
      const total = v.getTotalSize();
      const items = v.getVirtualItems();
      const lastRendered = items.length > 0 && items[items.length - 1].index === rows.length - 1;
      const measured = items.every((it) => v.itemSizeCache.has(it.key));
      if ((lastRendered && measured && total === lastTotal) || performance.now() - started > OPEN_SETTLE_MS) {
        done = true;
        setRevealedFor(listId);
        return;
      }
      lastTotal = total;
      frame = requestAnimationFrame(step);
    };
    step();
    return () => {
      cancelAnimationFrame(frame);
      // Messages arriving while it settles restart the settling instead of leaving it hidden.
      if (!done && opened.current === listId) opened.current = null;
    };
  }, [listId, rows.length, props.isAnimatingOut, props.scrollToMessageId, v]);

  // Once shown: the newest messages' avatars and images; later the avatars of all loaded ones.
  const latest = useRef(props.messages);
  latest.current = props.messages;
  useEffect(() => {
    if (revealed && !props.encrypted) preloadNewest(latest.current ?? []);
  }, [revealed, props.encrypted]);
  useEffect(() => {
    if (props.encrypted) return;
    const timer = setTimeout(() => warmAvatars(props.messages ?? []), 500);
    return () => clearTimeout(timer);
  }, [props.messages, props.encrypted]);

  // ------------------------------------------------------------------------------------------
  // Following new messages and keeping the view still

  const atEnd = useRef(true);
  const firstId = props.messages?.[0]?.id;
  const lastId = props.messages?.[props.messages.length - 1]?.id;
  const previous = useRef<{ listId: string; firstId?: number; lastId?: number; count: number }>({ listId, count: 0 });
  // Older messages above: the first visible message and its distance from the top, read before
  // the new rows reach the page (the page still shows the old ones while this renders).
  const prependAnchor = useRef<{ firstId?: number; id: number; top: number } | null>(null);
  const before = previous.current;
  if (before.listId === listId && before.firstId !== undefined && firstId !== before.firstId && prependAnchor.current?.firstId !== firstId && index.has(before.firstId)) {
    const seen = firstVisibleMessage(scrollRef.current);
    prependAnchor.current = seen ? { firstId, ...seen } : null;
  }
  useLayoutEffect(() => {
    const prev = previous.current;
    previous.current = { listId, firstId, lastId, count: props.messages?.length ?? 0 };
    const anchor = prependAnchor.current;
    prependAnchor.current = null;
    if (prev.listId !== listId || jumpId || props.isAnimatingOut) return;
    if (prev.firstId === firstId && prev.lastId !== lastId && atEnd.current) v.scrollToEndAfterLayout();
    else if (anchor && anchor.firstId === firstId && scrollRef.current) keepInPlace(scrollRef.current, v, anchor);
  }, [listId, firstId, lastId, props.messages?.length, jumpId, props.isAnimatingOut, v]);

  // The chat view's controls change with time alone (a copy turning "not sent" grows its row):
  // at the end, the view follows them.
  useLayoutEffect(() => {
    if (atEnd.current && revealed && !jumpId) v.scrollToEndAfterLayout();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.renderActions]);

  // ------------------------------------------------------------------------------------------
  // Older history

  const loadingMore = useRef(false);
  const propsLoading = useRef(false);
  propsLoading.current = !!props.isLoading;
  const [showLoading, setShowLoading] = useState(false);
  const onLoadMore = useStable(props.onLoadMore);
  const cascade = useMade(() => new AppearingCascade());
  const scrollingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onScroll = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    const now = performance.now();
    atEnd.current = el.scrollHeight - el.clientHeight - el.scrollTop <= FOLLOW_END_PX;
    speed.current.update(el.scrollTop, now, el.clientHeight);
    // Every measurement comes before the first class written, so a scroll event costs one layout.
    const pills = readDayPillMarks(el);
    const cascading = revealed && !isAndroidShell();
    const animate = cascading && speed.current.fast && vRef.current?.isScrolling === true && !jumpId && !props.isLoading && !loadingMore.current && !prefersReducedMotion();
    const appearing = cascading ? cascade.current.collect(el, animate) : [];
    el.classList.add('message-list--scrolling');
    if (scrollingTimer.current) clearTimeout(scrollingTimer.current);
    scrollingTimer.current = setTimeout(() => el.classList.remove('message-list--scrolling'), SCROLLING_FOR_MS);
    applyDayPillMarks(pills);
    cascade.current.start(appearing, vRef.current?.scrollDirection === 'backward', now);
    if (!revealed || el.scrollTop > LOAD_MORE_THRESHOLD_PX || !props.canLoadMore || props.isLoading || props.isAnimatingOut || jumpId || loadingMore.current) return;
    loadingMore.current = true;
    const pill = setTimeout(() => setShowLoading(true), LOADING_PILL_DELAY_MS);
    Promise.resolve()
      .then(() => onLoadMore())
      .catch((error) => console.error('[MessageList] Error in onLoadMore:', error))
      .finally(() => {
        clearTimeout(pill);
        loadingMore.current = false;
        if (!propsLoading.current) setShowLoading(false);
      });
  }, [revealed, props.canLoadMore, props.isLoading, props.isAnimatingOut, jumpId, onLoadMore]);

  // A chat view that loads without handing back a promise reports it through isLoading.
  const loadingOlder = !!props.isLoading && rows.length > 0;
  useEffect(() => {
    if (!loadingOlder) {
      if (!loadingMore.current) setShowLoading(false);
      return;
    }
    const pill = setTimeout(() => setShowLoading(true), LOADING_PILL_DELAY_MS);
    return () => clearTimeout(pill);
  }, [loadingOlder]);

  // ------------------------------------------------------------------------------------------
  // Jumping to a message

  const onJumpCompleteProp = useStable(props.onScrollToMessageComplete);
  const highlighted = useMessageJump({
    jumpId,
    jumpRevision,
    scrollRef,
    v,
    listId,
    index,
    rows,
    settled,
    reveal: setRevealedFor,
    setOwnJump,
    // A list opened at a message is placed by the jump: once its target is gone (landed or given
    // up), the open's scroll to the end must not follow.
    onPlacing: () => {
      opened.current = listId;
    },
    onComplete: onJumpCompleteProp,
    isLoading: props.isLoading,
    isAnimatingOut: props.isAnimatingOut,
    messageCount: props.messages === undefined ? 0 : props.messages.length,
  });

  // ------------------------------------------------------------------------------------------
  // Names, mentions and the markup context

  useEffect(() => {
    rememberUserNames(addedMessages as MessageRecord[]);
  }, [addedMessages]);
  useEffect(() => {
    rememberUserNames(props.channelMembers ?? []);
  }, [props.channelMembers]);

  const onUserClick = useStable(props.onUserClick);
  const onContextMenuMessage = useStable(props.onContextMenuMessage);
  const onShowEditHistory = useStable(props.onShowEditHistory);
  const onOpenForwardedProp = useStable(props.onOpenForwarded);
  const onOpenForwarded = props.onOpenForwarded ? onOpenForwardedProp : undefined;
  const onDismissEphemeral = useStable(props.onDismissEphemeral);
  const ephemeralOf = useMemo(() => {
    const map = new Map<number, Array<Record<string, unknown>>>();
    for (const r of props.ephemeralMessages ?? []) if (typeof r.message_id === 'number') map.set(r.message_id, [...(map.get(r.message_id) ?? []), r]);
    return map;
  }, [props.ephemeralMessages]);
  // Replies that belong to no shown message come after the rows.
  const looseEphemeral = useMemo(
    () => (props.ephemeralMessages ?? []).filter((r) => typeof r.message_id !== 'number' || !props.messages.some((m) => m.id === r.message_id)),
    [props.ephemeralMessages, props.messages],
  );
  const setReactionProp = useStable(props.onSetReaction);
  const hasSetReaction = !!props.onSetReaction;
  const onSetReaction = useMemo<SetReaction | undefined>(
    () => (hasSetReaction ? (id, emoji, add) => Promise.resolve(setReactionProp(id, emoji, add)) : undefined),
    [hasSetReaction, setReactionProp],
  );
  const addReactionLabel = t.app.addReaction;
  const { contextOf, mentioned, inputs: markupInputs } = useListMarkup({
    messages: props.messages,
    encrypted: props.encrypted,
    channelMembers: props.channelMembers,
    channelRoles: props.channelRoles,
    embeddedEmoji: props.embeddedEmoji,
    currentUserId: props.currentUserId,
    currentUserEmail: props.currentUserEmail,
    currentUserRoleIds: props.currentUserRoleIds,
    index,
    t,
    onUserClick,
  });
  // The channel's members by user id, built once per member list instead of searched per message.
  const memberOf = useMemo(() => {
    const map = new Map<number | undefined, NonNullable<MessageListProps['channelMembers']>[number]>();
    for (const c of props.channelMembers ?? []) {
      const id = c.user_id ?? c.id;
      if (!map.has(id)) map.set(id, c);
    }
    return map;
  }, [props.channelMembers]);

  // ------------------------------------------------------------------------------------------
  // Editing in place

  const onEditMessage = useStable(props.onEditMessage);
  const { editing, handlers, editHandlers } = useInPlaceEdit(index, listId, props.messages, onEditMessage);
  // The chat view's controls per message object, so the items' memo holds while the list
  // re-renders for scrolling.
  const actionsCache = useMemo(() => new WeakMap<MessageRecord, ReactNode>(), [props.renderActions]);
  const actionsOf = (m: MessageRecord): ReactNode => {
    if (!props.renderActions) return undefined;
    // A message still being sent changes its controls with time alone.
    if (m.id <= 0) return props.renderActions(m);
    if (!actionsCache.has(m)) actionsCache.set(m, props.renderActions(m));
    return actionsCache.get(m);
  };

  const onInsertCommand = useStable(props.onInsertCommand);
  const labels = useMemo(() => messageItemLabels(t), [t]);
  const formatDate = useCallback((iso: string | null) => formatMessageTime(iso, language, timeFormat), [language, timeFormat]);
  const translate = useCallback((key: string) => key.split('.').reduce<unknown>((o, k) => (o as Record<string, unknown> | undefined)?.[k], t) as string ?? key, [t]);

  // ------------------------------------------------------------------------------------------
  // Unread marker

  const onFirstUnreadViewed = useStable(props.onFirstUnreadViewed);
  const { firstUnread, unreadGone, fading, observeUnread } = useUnreadMarker({
    firstUnreadMessageId: props.firstUnreadMessageId,
    dismissAfterMs: props.firstUnreadDismissAfterMs,
    userStartedTyping: props.userStartedTyping,
    onViewed: onFirstUnreadViewed,
    scrollRef,
  });

  // ------------------------------------------------------------------------------------------

  // A message's element while it, its neighbours, the message it answers and the row inputs stay
  // the same: a row drawn again for an append hands React the elements of the messages it already
  // had, which React passes over without comparing their props.
  const itemElements = useMemo(
    () => new WeakMap<ListItem, { prev: ListItem | undefined; next: ListItem | undefined; reply: MessageRecord | undefined; inputs: readonly unknown[]; element: ReactNode }>(),
    [listId],
  );
  const renderItem = (item: ListItem, prev: ListItem | undefined, next: ListItem | undefined, out: ReactNode[]) => {
    if (item.kind === 'notification') {
      out.push(<NotificationRow key={`n:${item.notification.id}`} notification={item.notification} language={language} timeOfDay={formatDate} onOpenUser={onUserClick} />);
      return;
    }
    const m = item.message;
    if (firstUnread !== null && m.id === firstUnread && unreadGone !== firstUnread)
      out.push(
        <div key="unread" ref={observeUnread} className={fading ? 'message-unread-marker message-unread-marker--fading' : 'message-unread-marker'}>
          <span>{t.messages.newMessages}</span>
        </div>,
      );
    if (m.message_subtype === 'guild_member_join') {
      if (!m.is_deleted)
        out.push(<JoinRow key={m.id} message={m} currentUserId={props.currentUserId} onSetReaction={onSetReaction} addReactionLabel={addReactionLabel} onOpenUser={onUserClick} />);
      return;
    }
    if (isCallEventSubtype(m.message_subtype)) {
      out.push(
        <div key={m.id} className={highlighted === m.id ? 'msg-date-sep-call message-scroll-highlight' : 'msg-date-sep-call'} data-message-id={m.id}>
          {callEventRow({ message: m, currentUserId: props.currentUserId ?? null })}
        </div>,
      );
      return;
    }
    // The loaded message comes before the server's copy in the record: it follows edits and deletions.
    const reply = m.reply_to_id ? index.get(m.reply_to_id) : undefined;
    // A message still being sent changes its controls with time alone.
    const kept = m.id > 0 ? itemElements.get(item) : undefined;
    if (kept && kept.prev === prev && kept.next === next && kept.reply === reply && kept.inputs === inputs) {
      out.push(kept.element);
      return;
    }
    const member = m.user_id === null ? undefined : memberOf.get(m.user_id);
    const senderName = (member?.display_name || member?.nickname || m.display_name || m.username || '').trim();
    const own = m.user_id !== null && m.user_id === props.currentUserId;
    const canEdit = own && m.id > 0 && !m.is_deleted && !m.poll;
    const edit = editHandlers(m.id);
    const element = (
      <div key={m.id} className={highlighted === m.id ? 'message-scroll-highlight' : undefined}>
        <ListBoundary resetKey={m} fallback={<div className="message-item-failed" data-message-id={m.id}>{labels.notShown}</div>}>
        <MessageItemBody
          message={m}
          isPinned={props.pinnedMessageIds?.includes(m.id)}
          isConsecutive={isConsecutive(prev, item)}
          isNextConsecutive={isConsecutive(item, next)}
          showGroupAuthors={props.showGroupAuthors}
          isDirectMessagesMode={props.isDirectMessagesMode}
          hideAvatars={props.hideAvatars}
          senderName={senderName}
          currentUserId={props.currentUserId}
          isMentioned={mentioned(m)}
          isRemoving={props.removingMessageIds?.includes(m.id)}
          isEditing={editing?.id === m.id}
          editValue={editing?.id === m.id ? editing.value : undefined}
          canEdit={canEdit}
          markdownContext={contextOf(m)}
          formatDate={formatDate}
          replyTarget={reply ?? m.reply_to ?? null}
          labels={labels}
          t={translate}
          onUserClick={onUserClick}
          onContextMenuMessage={onContextMenuMessage}
          onShowEditHistory={onShowEditHistory}
          onOpenForwarded={onOpenForwarded}
          onJumpToMessage={jumpTo}
          actions={actionsOf(m)}
          ephemeral={ephemeralOf.get(m.id)}
          onDismissEphemeral={onDismissEphemeral}
          botCommands={props.botCommands}
          forwardedPublicViewCounts={props.forwardedPublicViewCounts}
          onInsertCommand={props.onInsertCommand ? onInsertCommand : undefined}
          onSetReaction={onSetReaction}
          addReactionLabel={addReactionLabel}
          onEditValueChange={edit.change}
          onEditCancel={edit.cancel}
          onEditSubmit={edit.submit}
        />
        </ListBoundary>
      </div>
    );
    if (m.id > 0) itemElements.set(item, { prev, next, reply, inputs, element });
    out.push(element);
  };

  // A row's messages in day sections. Each section's label floats in a pill that sticks to the top
  // while the section is in view; a row that begins inside a day started in an earlier row opens
  // with a continuation: the floating label alone.
  const renderRow = (row: Row, before: ListItem | undefined, after: ListItem | undefined) => {
    const out: ReactNode[] = [];
    let prevMessage: ListItem | undefined = before;
    let lastDay = before && before.kind === 'message' ? localDayKey(before.time) : null;
    let section: { day: string; time: number; continuation: boolean; items: ReactNode[] } | null = null;
    const close = () => {
      if (!section) return;
      const label = dayLabel(section.time, language, t.messages);
      out.push(
        <div key={`day:${section.day}`} className="message-day-section">
          <div className={section.continuation ? 'message-day-pill message-day-pill--continuation' : 'message-day-pill'} aria-hidden={section.continuation || undefined}>
            <span>{label}</span>
          </div>
          {!section.continuation && (
            <div className="message-day-separator" role="separator">
              <span>{label}</span>
            </div>
          )}
          {section.items}
        </div>,
      );
      section = null;
    };
    row.items.forEach((item, i) => {
      const next = row.items[i + 1] ?? after;
      if (item.kind === 'message') {
        const day = localDayKey(item.time);
        if (day !== lastDay || (i === 0 && !section)) {
          close();
          section = { day, time: item.time, continuation: day === lastDay, items: [] };
          lastDay = day;
        }
      }
      renderItem(item, prevMessage, next, section ? section.items : out);
      prevMessage = item;
    });
    close();
    return out;
  };

  // Once per frame, not inside every commit: reading the pills' places forces a layout, which the
  // frame does anyway before it paints.
  const pillFrame = useRef(0);
  useLayoutEffect(() => {
    if (pillFrame.current) return;
    pillFrame.current = requestAnimationFrame(() => {
      pillFrame.current = 0;
      if (scrollRef.current) markPassedDayPills(scrollRef.current);
    });
  });
  useEffect(() => () => cancelAnimationFrame(pillFrame.current), []);

  // Everything a row's drawing reads besides its own items and neighbours: a row whose inputs,
  // neighbours and reply targets are unchanged is not drawn again (an append draws its own row).
  const rowInputs: readonly unknown[] = [
    language,
    localDayKey(Date.now()),
    t,
    highlighted,
    editing,
    handlers,
    firstUnread,
    unreadGone,
    fading,
    memberOf,
    (props.pinnedMessageIds ?? []).join(','),
    (props.removingMessageIds ?? []).join(','),
    props.showGroupAuthors,
    props.isDirectMessagesMode,
    props.hideAvatars,
    props.currentUserId,
    ...markupInputs,
    props.renderActions,
    actionsCache,
    ephemeralOf,
    onSetReaction,
    addReactionLabel,
    labels,
    translate,
    formatDate,
    props.botCommands,
    props.forwardedPublicViewCounts,
    !!props.onInsertCommand,
  ];
  // One array while the values stay the same, so rows and messages compare it by identity.
  const stableInputs = useRef(rowInputs);
  if (!sameValues(stableInputs.current, rowInputs)) stableInputs.current = rowInputs;
  const inputs = stableInputs.current;
  const virtualItems = v.getVirtualItems();
  // A row's element while its place, neighbours and inputs stay the same: an append hands React the
  // rows it did not change as they were, which it passes over without comparing their props.
  const rowElements = useMemo(
    () => new WeakMap<Row, { key: unknown; index: number; start: number; before: ListItem | undefined; after: ListItem | undefined; replies: readonly (MessageRecord | undefined)[]; inputs: readonly unknown[]; measure: unknown; element: ReactNode }>(),
    [listId],
  );
  const empty = items.length === 0;
  return (
    <div className="message-list-frame">
      {showLoading && <div className="message-list-loading-pill">{t.common.loading}</div>}
      <div ref={scrollRef} className="message-list" onScroll={onScroll} style={{ visibility: revealed || empty ? 'visible' : 'hidden' }} data-list-id={listId}>
        <div className="message-list-content" style={{ height: v.getTotalSize(), marginTop: SCROLL_MARGIN }}>
          {virtualItems.map((vi) => {
            const row = rows[vi.index];
            if (!row) return null;
            const before = rows[vi.index - 1]?.items[rows[vi.index - 1].items.length - 1];
            const after = rows[vi.index + 1]?.items[0];
            const replies = replyTargetsOf(row, index);
            const measure = measureRow(row);
            const kept = rowElements.get(row);
            if (
              kept &&
              kept.key === vi.key &&
              kept.index === vi.index &&
              kept.start === vi.start &&
              kept.before === before &&
              kept.after === after &&
              kept.inputs === inputs &&
              kept.measure === measure &&
              !hasTemporary(row) &&
              sameValues(kept.replies, replies)
            )
              return kept.element;
            const element = (
              <div key={vi.key} data-index={vi.index} data-row-key={row.key} ref={measure} className="message-list-row" style={{ top: vi.start - SCROLL_MARGIN }}>
                <ListRow row={row} before={before} after={after} replies={replies} inputs={inputs} render={renderRow} />
              </div>
            );
            rowElements.set(row, { key: vi.key, index: vi.index, start: vi.start, before, after, replies, inputs, measure, element });
            return element;
          })}
        </div>
        {looseEphemeral.length > 0 && (
          <div className="message-list-ephemeral">
            {looseEphemeral.map((r) => (
              <EphemeralReply key={String(r.id)} reply={r} onDismiss={(id) => onDismissEphemeral(id)} />
            ))}
          </div>
        )}
      </div>
      {empty && !props.isLoading && looseEphemeral.length === 0 && <EmptyList direct={props.isDirectMessagesMode} />}
      {empty && props.isLoading && <LoadingList label={t.common.loading} />}
      {!empty && <ScrollToLatest key={listId} scrollRef={scrollRef} />}
    </div>
  );
}

function sameProp(key: keyof MessageListProps, x: unknown, y: unknown): boolean {
  if (x === y) return true;
  if (key.startsWith('on') && typeof x === 'function' && typeof y === 'function') return true;
  return (key === 'pinnedMessageIds' || key === 'removingMessageIds') && Array.isArray(x) && Array.isArray(y) && x.length === y.length && x.every((v, i) => v === y[i]);
}

export const MessageList = memo(MessageListImpl, (a, b) => {
  // Compared on every new message: the keys of both, without a set of them.
  for (const key in a) if (!sameProp(key as keyof MessageListProps, a[key as keyof MessageListProps], b[key as keyof MessageListProps])) return false;
  for (const key in b) if (!(key in a) && !sameProp(key as keyof MessageListProps, undefined, b[key as keyof MessageListProps])) return false;
  return true;
});

