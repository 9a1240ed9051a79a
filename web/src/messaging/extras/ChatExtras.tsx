// What the chat view adds around its messages: the message menu (pinning, reply, copy, the link
// in a guild with an address, forward, video download, edit, delete, also others' messages with a
// guild's delete right, edit history, report of the message or its photo, the developer's copy-id), the
// edit-history, forward and poll dialogs, and the pin bar with the open conversation's pins.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { buildChannelShareUrl } from '../../shell/api/api';
import { dictionaryText } from '../../shell/api/deps';
import { getSetting } from '../../shell/core/settings';
import { downloadShown } from '../media/MessageMedia';
import { getFileUrl } from '../media/fileAddress';
import { ContextMenu } from '../../shell/contextMenu';
import type { ContextMenuItem } from '../../shell/contextMenu/types';
import { openChannel } from '../channelJump';
import { markupToPlainText } from '../markup';
import { getChat, subscribeChat, updateChat, type ChatMessage } from '../openChat';
import type { MessageRecord } from '../records';
import { foldCopyEntries } from '../list/bubble';
import { seams } from '../seams';
import { addReaction, forwardMessage, removeReaction, type ForwardSource } from '../sending';
import { ReactionBar } from '../../shell/contextMenu/ReactionBar';
import { reactedByMe } from '../ChatListArea';
import { reactionPicker } from '../reactions/MessageReactions';
import { CreatePollDialog } from './CreatePollDialog';
import { EditHistoryDialog, closedHistory, loadEditHistory, type HistoryState } from './EditHistoryDialog';
import { ForwardDialog, type ForwardTarget } from './ForwardDialog';
import { conversationTargets, fillLastActivity, publicTargets, textChannelTargets } from './forwardTargets';
import { PinBar, pinMenuItem } from './PinBar';
import { followPins, usePins } from './pins';
import './extras.css';

type Layer = { menu: { x: number; y: number; message: ChatMessage } | null; picking: { x: number; y: number; message: ChatMessage } | null; forward: ForwardSource | null; forwardFrom: string | null; poll: number | null; history: HistoryState };
let layer: Layer = { menu: null, picking: null, forward: null, forwardFrom: null, poll: null, history: closedHistory };
const listeners = new Set<() => void>();
const set = (patch: Partial<Layer>) => {
  layer = { ...layer, ...patch };
  for (const l of [...listeners]) l();
};
const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};
const useLayer = () => useSyncExternalStore(subscribe, () => layer);

export const openMessageMenu = (message: MessageRecord, x: number, y: number) => set({ menu: { x, y, message: message as unknown as ChatMessage } });
/** Opens the forward dialog; a public's post names its public's title as the source. */
export const openForwardDialog = (message: MessageRecord | ForwardSource, sourceTitle: string | null = null) =>
  set({ forward: message as unknown as ForwardSource, forwardFrom: sourceTitle, menu: null });
export const openCreatePoll = () => {
  const id = getChat().channelId;
  if (id !== null) set({ poll: id });
};

export function showEditHistory(message: MessageRecord): void {
  const channelId = message.channel_id ?? getChat().channelId;
  set({ menu: null, history: { ...closedHistory, open: true, loading: true, messageId: message.id, channelId } });
  void loadEditHistory(message.id, channelId).then((next) => layer.history.open && layer.history.messageId === message.id && set({ history: next }));
}

const showError = (text: string) => updateChat({ error: text });
const copy = (text: string) => navigator.clipboard?.writeText(text).catch(() => undefined);

/** The name the report form shows for a message's author. */
function authorName(m: ChatMessage): string | null {
  const r = m as unknown as Record<string, unknown>;
  for (const key of ['display_name', 'username']) if (typeof r[key] === 'string' && r[key]) return r[key] as string;
  return null;
}

/** The name the forward record gives the conversation a message comes from. */
function sourceName(channelId: number | null): string {
  const s = getChat();
  if (channelId === null) return '';
  if (s.channel?.id === channelId && s.channel.name) return s.channel.name;
  return s.directs.find((d) => d.channelId === channelId)?.userName ?? s.groups.find((g) => g.channelId === channelId)?.title ?? s.guildChannels.find((c) => c.id === channelId)?.name ?? '';
}

function useForwardTargets(open: boolean) {
  const [targets, setTargets] = useState<ForwardTarget[]>([]);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (!open) return;
    let live = true;
    const started = { ...getChat().activity };
    setTargets([...conversationTargets(), ...publicTargets()]);
    setLoading(true);
    setFailed(false);
    textChannelTargets().then(
      (channels) => {
        if (!live) return;
        setTargets([...conversationTargets(), ...publicTargets(), ...channels]);
        setLoading(false);
        void fillLastActivity(
          channels.filter((c) => !c.lastActivity),
          (key, at) => {
            // A live message recorded since the read began wins.
            const id = key.replace('channel-', '');
            if (getChat().activity[`channel:${id}`] !== started[`channel:${id}`]) return;
            setTargets((all) => all.map((t) => (t.key === key ? { ...t, lastActivity: at } : t)));
          },
          () => live,
        );
      },
      () => {
        if (!live) return;
        setLoading(false);
        setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [open]);
  return { targets, loading, failed };
}

/** Adds the viewer's reaction, or takes it back when it is there (the message menu's reaction bar). */
function toggleReaction(m: ChatMessage, emoji: string, ownId: number | null): void {
  void (reactedByMe(m, emoji, ownId) ? removeReaction(m.id, emoji) : addReaction(m.id, emoji)).catch(() => {});
}

export interface ChatExtrasProps {
  ownId: number | null;
  onReply: (m: ChatMessage) => void;
  onEdit: (m: ChatMessage) => void;
  onDelete: (m: ChatMessage) => void;
}

/** The menu and dialogs of the open chat; drawn once by the chat view. */
export function ChatExtrasLayer({ ownId, onReply, onEdit, onDelete }: ChatExtrasProps) {
  const l = useLayer();
  // The pin items follow the pins read while the menu is open.
  usePins();
  const closeHistory = useCallback(() => set({ history: closedHistory }), []);
  const chatOpen = useSyncExternalStore(subscribeChat, () => getChat().channelId);

  // Another chat closes what belonged to the one left.
  useEffect(() => {
    set({ menu: null, picking: null, forward: null, forwardFrom: null, poll: null, history: closedHistory });
  }, [chatOpen]);

  let items: ContextMenuItem[] = [];
  const m = l.menu?.message;
  if (m) {
    const own = ownId !== null && m.user_id === ownId;
    const live = m.id > 0 && !m.is_deleted;
    const channelId = m.channel_id ?? getChat().channelId;
    const pin =
      channelId === null
        ? null
        : pinMenuItem(m, { kind: 'channel', id: channelId, mayPinForEveryone: seams().canPinForEveryoneInOpenChannel(), onError: showError });
    const close = () => set({ menu: null });
    const act = (fn: () => void) => () => {
      close();
      fn();
    };
    const files = (m as unknown as MessageRecord).files ?? [];
    const video = files.find((f) => f.mime_type?.startsWith('video/'));
    const photo = files.find((f) => f.mime_type?.startsWith('image/'));
    const slug = seams().openGuildSlug();
    items = foldCopyEntries([
      ...(pin ? [pin] : []),
      ...(live ? [{ id: 'reply', label: dictionaryText('app.reply'), onClick: act(() => onReply(m)) }] : []),
      { id: 'copy', label: dictionaryText('app.copy'), onClick: act(() => void copy(markupToPlainText(m.content ?? ''))) },
      ...(live && slug && channelId !== null
        ? [{ id: 'copy-message-link', label: dictionaryText('guilds.copyInviteLink'), onClick: act(() => void copy(buildChannelShareUrl(slug, channelId, m.id))) }]
        : []),
      ...(live ? [{ id: 'forward', label: dictionaryText('app.forward'), onClick: act(() => openForwardDialog(m as unknown as MessageRecord)) }] : []),
      ...(video ? [{ id: 'download-video', label: dictionaryText('app.download'), onClick: act(() => void downloadShown(getFileUrl(video), video)) }] : []),
      ...(own && live && !m.poll ? [{ id: 'edit-message', label: dictionaryText('app.edit'), onClick: act(() => onEdit(m)) }] : []),
      ...(live && (own || seams().canDeleteOthersInOpenChannel()) ? [{ id: 'delete-message', label: dictionaryText('common.delete'), dangerous: true, onClick: act(() => onDelete(m)) }] : []),
      ...(live && m.edited_at ? [{ id: 'history', label: dictionaryText('app.editHistory'), onClick: act(() => showEditHistory(m as unknown as MessageRecord)) }] : []),
      ...(live && !own
        ? [{ id: 'report-message', label: dictionaryText('reports.reportMessage'), onClick: act(() => seams().openReport({ type: 'message', id: m.id, label: authorName(m), messageContent: m.content ?? '' })) }]
        : []),
      ...(live && !own && photo
        ? [{ id: 'report-photo', label: dictionaryText('reports.reportPhoto'), onClick: act(() => seams().openReport({ type: 'photo', id: photo.id, label: authorName(m), messageContent: null })) }]
        : []),
      ...(getSetting('developerMode') === true ? [{ id: 'copy-id', label: dictionaryText('app.copyId'), onClick: act(() => void copy(String(m.id))) }] : []),
    ], dictionaryText('app.copyText'), dictionaryText('status.text'));
  }

  return (
    <>
      {l.menu && items.length > 0 && (
        <ContextMenu
          x={l.menu.x}
          y={l.menu.y}
          items={items}
          onClose={() => set({ menu: null })}
          reactionContent={m && m.id > 0 && !m.is_deleted ? <MenuReactions menu={l.menu} ownId={ownId} /> : undefined}
        />
      )}
      {l.picking && <MenuReactionPicker picking={l.picking} ownId={ownId} />}
      <EditHistoryDialog state={l.history} onClose={closeHistory} />
      <ForwardLayer />
      {l.poll !== null && (
        <CreatePollDialog
          channelId={l.poll}
          canSend={() => getChat().channelId === l.poll && seams().canSendInOpenChannel('send')}
          onClose={() => set({ poll: null })}
          onCreated={(message) => {
            const channelId = l.poll;
            updateChat((st) => (st.channelId === channelId && !st.messages.some((x) => x.id === message.id) ? { messages: [...st.messages, message as unknown as ChatMessage] } : {}));
          }}
        />
      )}
    </>
  );
}

/** The forward dialog alone: the chat view draws it with the rest, an open public on its own. */
export function ForwardLayer() {
  const l = useLayer();
  const closeForward = useCallback(() => set({ forward: null, forwardFrom: null }), []);
  const forward = useForwardTargets(l.forward !== null);
  // Another public closes a forward begun in the one left.
  const publicOpen = useSyncExternalStore(subscribeChat, () => getChat().publicId);
  useEffect(() => {
    if (publicOpen !== null) set({ forward: null, forwardFrom: null });
  }, [publicOpen]);
  return (
    <ForwardDialog
      open={l.forward !== null}
      content={l.forward?.content ?? ''}
      targets={forward.targets}
      sourceChannelId={l.forward?.channel_id ?? null}
      sourcePublicId={l.forward?.public_id ?? null}
      loading={forward.loading && forward.targets.length === 0}
      failed={forward.failed}
      onClose={closeForward}
      onForward={(values) => {
        const message = l.forward;
        if (!message) return;
        void forwardMessage(message, l.forwardFrom ?? sourceName(message.channel_id), values);
      }}
    />
  );
}

/** The message menu's row of recent reactions; its "+" opens the full picker where the menu was. */
function MenuReactions({ menu, ownId }: { menu: NonNullable<Layer['menu']>; ownId: number | null }) {
  return (
    <ReactionBar
      addReactionLabel={dictionaryText('app.addReaction')}
      onReaction={(emoji) => {
        set({ menu: null });
        toggleReaction(menu.message, emoji, ownId);
      }}
      onAddReaction={() => set({ menu: null, picking: reactionPicker() ? menu : null })}
    />
  );
}

function MenuReactionPicker({ picking, ownId }: { picking: NonNullable<Layer['picking']>; ownId: number | null }) {
  const Picker = reactionPicker();
  if (!Picker) return null;
  return (
    <Picker
      anchor={{ left: picking.x, top: picking.y, width: 0, height: 0 }}
      onClose={() => set({ picking: null })}
      onPick={(emoji) => {
        set({ picking: null });
        toggleReaction(picking.message, emoji, ownId);
      }}
    />
  );
}

/** The pin bar of the open channel, reading its pins while it shows. */
export function ChatPinBar({ channelId }: { channelId: number | null }) {
  const stop = useRef<() => void>(() => {});
  useEffect(() => {
    stop.current = followPins('channel', channelId);
    return () => stop.current();
  }, [channelId]);
  return <PinBar onOpen={(pin) => channelId !== null && void openChannel(channelId, pin.id)} />;
}
