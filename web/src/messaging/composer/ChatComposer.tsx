// The chat view's composer: the open conversation's draft, the reply and edit context, typing
// notices, the send flow, and the keys the chat view adds (ArrowUp edits, Escape cancels).
import { Icon } from '../../shell/kit/Icon';
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { getChat, isDirectOrGroup, subscribeChat, updateChat, type ChatMessage } from '../openChat';
import { addFiles, applyEdit, chatTypingClock, sendMessage, sendVideoNote, sendVoiceMessage } from '../sending';
import { isAndroidShell } from '../../shell/bridge/platform';
import { ComposerRecorder } from './Recorder';
import type { RecordingResult } from './recorders';
import type { ComposerEditorHandle } from './ComposerEditor';
import { rememberRecentAttachments, useMessageDraft } from './drafts';
import { useGuildAids } from './GuildAids';
import { MessageComposer } from './MessageComposer';
import { useMobileLayout } from './layout';
import { openCreatePoll } from '../extras/ChatExtras';
import { PendingAttachments, UploadStrip, useFileDrops } from './PendingAttachments';
import { MAX_ATTACHMENT_BYTES, checkUploadSize } from './uploads';
import { isStickerMessage, type MessageRecord, type Translate } from '../records';
import { showMessage } from '../channelJump';
import { ReplyPreview } from './ReplyPreview';
import { useComposerRights } from './sendRights';

export interface ChatComposerProps {
  reply: ChatMessage | null;
  editing: ChatMessage | null;
  /** Starts editing a message (ArrowUp in an empty composer). */
  onEdit(message: ChatMessage): void;
  /** Drops the reply and the edit. */
  onCancelContext(): void;
  /** Room for the panels above the input (suggestions, commands). */
  topSlot?: ReactNode;
}

const cut = (name: string, max: number) => (name.length > max ? `${name.slice(0, max - 1)}…` : name);

/** The placeholder of the open conversation. */
export function chatPlaceholder(
  text: (key: 'app.writeTo' | 'channels.textChannel' | 'app.messagePlaceholderShort' | 'app.editMessageTitle') => string,
  chat: { kind: 'direct'; name: string } | { kind: 'channel'; name: string | null },
  editing: boolean,
): string {
  if (editing) return text('app.editMessageTitle');
  if (chat.kind === 'direct') return chat.name.trim() ? `${text('app.writeTo')} ${cut(chat.name, 16)}` : text('app.messagePlaceholderShort');
  if (chat.name === null) return `#${text('channels.textChannel')}`;
  return chat.name.trim() ? `#${cut(chat.name, 18)}` : text('app.messagePlaceholderShort');
}

/** The user's last own sent message that can be edited. */
export function lastEditable(messages: readonly ChatMessage[], ownId: number | null): ChatMessage | null {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i]!;
    if (m.user_id !== ownId || m.id <= 0 || m.is_deleted || m.removing) continue;
    if (isStickerMessage(m)) continue;
    return m;
  }
  return null;
}

export function ChatComposer({ reply, editing, onEdit, onCancelContext, topSlot }: ChatComposerProps) {
  const text = useDictionaryText();
  const chat = useSyncExternalStore(subscribeChat, getChat);
  const draft = useMessageDraft('channel', chat.channelId);
  const [editText, setEditText] = useState('');
  const editor = useRef<ComposerEditorHandle | null>(null);
  const [progress, setProgress] = useState<number[] | null>(null);
  const mobile = useMobileLayout();
  const rights = useComposerRights();

  useEffect(() => {
    setEditText(editing?.content ?? '');
    if (editing) requestAnimationFrame(() => editor.current?.focus());
  }, [editing?.id]);

  const channelId = chat.channelId;
  const guildId = !editing && chat.channel && chat.channel.id === channelId ? chat.channel.guild_id : null;
  const aids = useGuildAids({
    guildId,
    channelId,
    ownId: chat.userId,
    setText: (next, caret) => {
      draft.setText(next);
      requestAnimationFrame(() => {
        editor.current?.focus();
        editor.current?.setSelectionRange(caret, caret);
      });
    },
    submit: () => void send(),
  });
  const value = aids.commandLine ?? (editing ? editText : draft.text);
  const direct = channelId !== null && isDirectOrGroup(channelId);
  const directName = chat.directs.find((d) => d.channelId === channelId)?.userName ?? chat.groups.find((g) => g.channelId === channelId)?.title ?? '';
  const placeholder = chatPlaceholder(
    text,
    direct ? { kind: 'direct', name: directName } : { kind: 'channel', name: chat.channel && chat.channel.id === channelId ? chat.channel.name : null },
    !!editing,
  );

  const send = async () => {
    if (editing) {
      const target = editing;
      const content = editText.trim();
      if (!content) return;
      onCancelContext();
      setEditText('');
      await applyEdit(target.id, content).catch(() => {});
      return;
    }
    if (aids.pending) {
      const line = aids.commandLine!;
      if (!aids.commandReady) return;
      if (await sendMessage({ text: line, files: [], reply })) aids.dropCommand();
      return;
    }
    const sent = { text: draft.text, files: draft.files };
    const finish = draft.finishSent;
    if (sent.files.length > 0) setProgress(sent.files.map(() => 0));
    try {
      await sendMessage({
        text: sent.text,
        files: sent.files,
        compressImages: draft.compressImages,
        spoilerImages: draft.spoilerForImages,
        reply,
        onProgress: (i, fraction) => setProgress((p) => (p ? p.map((v, j) => (j === i ? fraction : v)) : p)),
        // The draft is finished only once the frame has left.
        finishDraft: () => {
          void finish(sent);
          rememberRecentAttachments(sent.files);
          if (reply) onCancelContext();
        },
      });
    } finally {
      setProgress(null);
    }
  };

  /** Files the user chose, pasted or dropped: each checked, at most 10 in all. */
  const attach = (incoming: readonly File[]) => {
    const fitting: File[] = [];
    let error: string | null = null;
    for (const file of incoming) {
      const check = checkUploadSize(file, MAX_ATTACHMENT_BYTES);
      if (check.valid) fitting.push(file);
      else error = check.error || 'Invalid file';
    }
    // The error is shown once the list is applied, which waits for a draft still restoring.
    void draft
      .setFiles((old) => {
        const added = addFiles(old, fitting);
        error = added.error ?? error;
        return added.files;
      })
      .then(() => error && updateChat({ error: error! }));
  };
  const dragging = useFileDrops(!editing && channelId !== null && rights.files, attach);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (aids.keyDown(event)) {
      event.preventDefault();
      return;
    }
    if (event.key === 'ArrowUp' && !editing && value === '') {
      const target = lastEditable(chat.messages, chat.userId);
      if (target) {
        event.preventDefault();
        onEdit(target);
      }
      return;
    }
    if (event.key === 'Escape' && editing) {
      event.preventDefault();
      onCancelContext();
    }
  };

  // A sticker goes at once as its own message, answering the reply in progress.
  const sendSticker = (url: string) => {
    const target = reply;
    void sendMessage({ text: url, files: [], reply: target }, url).then((sent) => sent && target && onCancelContext());
  };

  const sendRecording = (result: RecordingResult, kind: 'voice' | 'video') => {
    const target = reply;
    if (target) onCancelContext();
    void (kind === 'voice' ? sendVoiceMessage(result.blob, result.mimeType, target) : sendVideoNote(result.blob, result.mimeType, result.durationSec, target));
  };

  return (
    <div className="chat-composer">
      {editing ? (
        <div className="chat-composer__context">
          <Icon name="edit" size={14} color="currentColor" /> {editing.content}
          <button type="button" aria-label={text('common.cancel')} onClick={onCancelContext}>
            ✕
          </button>
        </div>
      ) : (
        reply && (
          <div className="chat-composer__context">
            <ReplyPreview message={reply as unknown as MessageRecord} t={text as Translate} onJump={() => showMessage(reply.id)} onCancel={onCancelContext} />
          </div>
        )
      )}
      <MessageComposer
        editorRef={editor}
        inputClassName="chat-composer__input"
        value={value}
        onChange={(next) => {
          if (editing) return setEditText(next);
          draft.setText(next);
          aids.textChanged(next, editor.current?.selectionStart ?? next.length);
        }}
        onTyping={(next) => !editing && chatTypingClock.textChanged(next)}
        onSend={() => void send()}
        placeholder={placeholder}
        editing={!!editing}
        sendDisabled={chat.uploading || (!!aids.pending && !aids.commandReady)}
        hasContentForSend={value.trim() !== '' || (!editing && draft.files.length > 0)}
        draftRestoring={draft.restoring}
        draftStorageError={draft.storageError}
        showFileUpload={!editing && rights.files}
        timeoutUntil={rights.timeoutUntil}
        onFileSelect={attach}
        attachedFiles={editing ? [] : draft.files}
        onRemoveFile={(index) => draft.setFiles((old) => old.filter((_, i) => i !== index))}
        onReplaceFile={(index, file) => draft.setFiles((old) => old.map((f, i) => (i === index ? file : f)))}
        onCreatePoll={editing ? undefined : openCreatePoll}
        onStickerSelect={editing ? undefined : sendSticker}
        onPasteFiles={rights.files ? attach : undefined}
        showVoiceMessage={!editing && channelId !== null}
        recorder={(p) => (
          <ComposerRecorder
            {...p}
            videoNotes={isAndroidShell()}
            onVoiceMessage={(r) => sendRecording(r, 'voice')}
            onVideoNote={(r) => sendRecording(r, 'video')}
          />
        )}
        pendingAttachments={
          draft.files.length > 0 && !editing ? (
            <PendingAttachments
              files={draft.files}
              compressImages={draft.compressImages}
              spoilerForImages={draft.spoilerForImages}
              onRemove={(file) => draft.setFiles((old) => old.filter((f) => f !== file))}
              onCompressImages={draft.setCompressImages}
              onSpoilerForImages={draft.setSpoilerForImages}
              optionsDialog={mobile}
            />
          ) : undefined
        }
        topSlot={
          <>
            {topSlot}
            {aids.panel}
            {dragging && <div className="chat-composer__drop-band">{text('app.dropFilesToUpload')}</div>}
            {progress && <UploadStrip label={text('app.uploadFiles')} fractions={progress} />}
          </>
        }
        onKeyDown={onKeyDown}
      />
    </div>
  );
}
