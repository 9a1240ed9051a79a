// The bar at the bottom of a conversation: the text field, the send key and button, the
// attachment button and chips, the notices, the expression picker's place and the recorder.
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { useTranslation } from '../../shell/i18n';
import { ContextMenu } from '../../shell/contextMenu';
import { useHostReadiness } from '../../shell/kit/hostReadiness';
import { Icon } from '../../shell/kit/Icon';
import { useSpellcheckSwitches } from '../../shell/desktop/useSpellcheck';
import { ComposerContextMenu, type ComposerMenuAnchor } from './ComposerContextMenu';
import { ComposerEditor, type ComposerEditorHandle, type EditorChangeEvent } from './ComposerEditor';
import { composerPicker, insertPicked } from './picker';
import { useMobileLayout } from './layout';
import { ComposerLinkCard } from './ComposerLinkCard';
import { ComposerRowFrame, MobileComposerPanel, useMobileComposerPanel } from '../composerPanel/MobileComposerPanel';
import './composer.css';

export const SEND_GUARD_MS = 400;

export interface AttachmentOptionsView {
  compressImages: boolean;
  spoilerForImages: boolean;
  onCompressImagesChange(value: boolean): void;
  onSpoilerForImagesChange(value: boolean): void;
}

export interface MessageComposerProps {
  value: string;
  onChange(value: string): void;
  onSend(): void;
  placeholder?: string;
  sendDisabled?: boolean;
  hasContentForSend?: boolean;
  sendLabel?: string;
  statusContent?: ReactNode;
  timeoutUntil?: number | null;
  draftRestoring?: boolean;
  draftStorageError?: boolean;
  pendingAttachments?: ReactNode;
  preparingAttachments?: boolean;
  showFileUpload?: boolean;
  onFileSelect?(files: File[]): void;
  /** The chosen files, for the mobile attachment panel's selection. */
  attachedFiles?: readonly File[];
  onRemoveFile?(index: number): void;
  onReplaceFile?(index: number, file: File): void;
  onPasteFiles?(files: File[]): void;
  onCreatePoll?(): void;
  onEmojiSelect?(value: string): void;
  onStickerSelect?(url: string): void;
  emojiOnly?: boolean;
  suppressLinkPreviews?: boolean;
  editing?: boolean;
  showVoiceMessage?: boolean;
  /** The recorder's button and views (voice messages and video notes), when offered. */
  recorder?: (props: { lastSendAt: () => number; setActive: (active: boolean) => void }) => ReactNode;
  topSlot?: ReactNode;
  onKeyDown?(event: KeyboardEvent<HTMLDivElement>): void;
  onTyping?(value: string): void;
  inputClassName?: string;
  editorRef?: React.RefObject<ComposerEditorHandle | null>;
  suppressRemoteResources?: boolean;
  localEmojiImages?: Record<string, string>;
}

// Fields, and controls worked by keys (the command list's height handle), keep the focus they get.
const TEXT_FIELD = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], [data-keeps-focus]';

/**
 * Whether the input takes the focus back after losing it to `next` (desktop layout): while the
 * picker is open, or when the focus went to the composer's own controls or the picker; never
 * from another text field or a control worked by keys.
 */
export function shouldReclaimFocus(next: Element | null, composer: Element | null, input: Element | null, pickerOpen: boolean): boolean {
  if (!input || next === input) return false;
  if (next && next.matches(TEXT_FIELD)) return false;
  return pickerOpen || (!!next && !!composer?.contains(next));
}

const isComposingKey = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;

export function remainingText(ms: number): string {
  const s = Math.max(0, Math.ceil(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(sec)}` : `${m}:${two(sec)}`;
}

function useNow(active: boolean): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

export function MessageComposer(props: MessageComposerProps) {
  const text = useDictionaryText();
  const { t } = useTranslation();
  const host = useHostReadiness();
  const mobile = useMobileLayout();
  const ownRef = useRef<ComposerEditorHandle | null>(null);
  const editor = props.editorRef ?? ownRef;
  const composing = useRef(false);
  const root = useRef<HTMLDivElement | null>(null);
  const lastSend = useRef(-Infinity);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const attachButton = useRef<HTMLButtonElement | null>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const setMenuOpen = (open: boolean) => {
    const box = attachButton.current?.getBoundingClientRect();
    setMenuAt(open && box ? { x: box.left, y: box.top } : null);
  };
  const [pickerOpen, setPickerOpen] = useState(false);
  const [recording, setRecording] = useState(false);
  const [contextMenu, setContextMenu] = useState<ComposerMenuAnchor | null>(null);
  const spelling = useSpellcheckSwitches();
  const now = useNow(!!props.timeoutUntil && props.timeoutUntil > Date.now());
  const timedOut = !!props.timeoutUntil && props.timeoutUntil > now;
  const filesAllowed = !!props.showFileUpload && !!props.onFileSelect && host.files;
  const voiceOffered = !!props.showVoiceMessage && !!props.recorder && host.files;
  const hasContent = props.hasContentForSend ?? props.value.trim() !== '';
  const disabled = !!props.sendDisabled || !!props.preparingAttachments || !!props.draftRestoring;
  const Picker = composerPicker();
  const [inputElement, setInputElement] = useState<HTMLDivElement | null>(null);
  const panel = useMobileComposerPanel(mobile, inputElement);
  useEffect(() => setInputElement(editor.current?.element ?? null));
  const panelOpen = panel.panel !== 'none';

  // A status line in place of the input closes what is open.
  useEffect(() => {
    if (props.statusContent) {
      setMenuOpen(false);
      setPickerOpen(false);
    }
  }, [!!props.statusContent]);

  const send = () => {
    if (disabled || timedOut) return;
    setMenuOpen(false);
    lastSend.current = Date.now();
    props.onSend();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (composing.current || isComposingKey(event)) return;
    if (mobile && event.key === 'Enter') return;
    props.onKeyDown?.(event);
    if (event.defaultPrevented) return;
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const files = Array.from(event.clipboardData?.files ?? []).filter((f) => f.type.startsWith('image/'));
    if (files.length > 0 && props.onPasteFiles) {
      event.preventDefault();
      props.onPasteFiles(files);
    }
  };

  const change = (event: EditorChangeEvent) => {
    const value = event.target.value;
    props.onChange(value);
    props.onTyping?.(value);
  };

  const pick = (value: string) => {
    const el = editor.current;
    const outcome = insertPicked(value, {
      value: props.value,
      start: el?.selectionStart ?? props.value.length,
      end: el?.selectionEnd ?? props.value.length,
      editing: !!props.editing,
    });
    if (outcome.kind === 'sticker') {
      props.onStickerSelect?.(outcome.url);
      return;
    }
    if (outcome.kind === 'none') return;
    props.onChange(outcome.value);
    props.onTyping?.(outcome.value);
    props.onEmojiSelect?.(value);
    requestAnimationFrame(() => {
      editor.current?.focus();
      editor.current?.setSelectionRange(outcome.caret, outcome.caret);
    });
  };

  const pickerOpenRef = useRef(pickerOpen);
  pickerOpenRef.current = pickerOpen;
  const onEditorBlur = (event: React.FocusEvent<HTMLDivElement>) => {
    if (mobile) return;
    const input = editor.current?.element ?? null;
    if (!shouldReclaimFocus(event.relatedTarget as Element | null, root.current, input, pickerOpenRef.current)) return;
    const reclaim = () => {
      const active = document.activeElement;
      if (!input?.isConnected || active === input) return;
      if (active && active !== document.body && !shouldReclaimFocus(active, root.current, input, pickerOpenRef.current)) return;
      editor.current?.focus();
    };
    queueMicrotask(reclaim);
    setTimeout(reclaim, 20);
    setTimeout(reclaim, 50);
  };

  const openContextMenu = (event: React.MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (panelOpen) return;
    const el = editor.current;
    const start = el?.selectionStart ?? props.value.length;
    const end = el?.selectionEnd ?? start;
    setContextMenu({ x: event.clientX, y: event.clientY, start: Math.min(start, end), end: Math.max(start, end) });
  };

  const replaceRange = (start: number, end: number, replacement: string) => {
    const current = editor.current?.value ?? props.value;
    const value = current.slice(0, start) + replacement + current.slice(end);
    props.onChange(value);
    props.onTyping?.(value);
    const caret = start + replacement.length;
    setTimeout(() => {
      editor.current?.focus();
      editor.current?.setSelectionRange(caret, caret);
    }, 0);
  };

  const chooseFiles = () => {
    setMenuOpen(false);
    if (filesAllowed) fileInput.current?.click();
  };

  // In the mobile layout the attachment and emoji buttons open the panel under the input.
  const pressAttach = () => {
    if (mobile && filesAllowed) return panel.open('attachments');
    if (props.onCreatePoll) setMenuOpen(!menuAt);
    else chooseFiles();
  };
  const pressEmoji = () => {
    if (!mobile) return setPickerOpen((o) => !o);
    if (panel.panel === 'emoji') {
      panel.restoreKeyboard();
      inputElement?.focus({ preventScroll: true });
    } else panel.open('emoji');
  };

  const placeholder = props.pendingAttachments ? text('app.writeCommentPlaceholder') : (props.placeholder ?? text('app.messagePlaceholderShort'));
  const showSend = hasContent || !voiceOffered;
  const attachedCount = props.attachedFiles?.length ?? 0;
  const remaining = timedOut ? remainingText(props.timeoutUntil! - now) : '';

  return (
    <div ref={root} className={mobile ? 'message-composer message-input-container' : 'message-composer'} data-mobile={mobile || undefined}>
      {props.topSlot}
      {props.draftStorageError && (
        <p className="message-composer__notice" role="status">
          {t.messages.composer.draftSaveFailed}
        </p>
      )}
      {host.installing && (
        <p className="message-composer__notice" role="status">
          {t.messages.composer.hostSetup}
        </p>
      )}
      {props.pendingAttachments}
      {!props.suppressLinkPreviews && !props.suppressRemoteResources && !props.statusContent && <ComposerLinkCard text={props.value} />}
      {timedOut && (
        <p className="message-composer__timeout" role="status">
          {text('guilds.timeoutActive')} · {remaining}
        </p>
      )}
      {props.statusContent ? (
        <div className="message-composer__status">{props.statusContent}</div>
      ) : (
        <ComposerRowFrame
          mobile={mobile}
          containerRef={panel.containerRef}
          panel={
            <MobileComposerPanel
              controller={panel}
              emojiOnly={!!props.emojiOnly}
              onPick={pick}
              onBackspace={() => editor.current?.deleteBackward() ?? false}
              files={props.attachedFiles ?? []}
              onAttach={(files) => props.onFileSelect?.(files)}
              onRemove={(i) => props.onRemoveFile?.(i)}
              onReplace={props.onReplaceFile}
              onCreatePoll={props.onCreatePoll}
            />
          }
        >
        <div className="message-composer__row">
          {(filesAllowed || props.onCreatePoll) && (
            <div className="message-composer__attach">
              <button
                type="button"
                ref={attachButton}
                className="message-composer__button message-composer__attach-button"
                aria-expanded={menuAt ? true : undefined}
                aria-label={t.messages.composer.attachments}
                title={t.messages.composer.attachments}
                onClick={pressAttach}
              >
                <Icon name="plus" size={18} color="currentColor" />
                {mobile && attachedCount > 0 && <span className="message-composer__badge">{attachedCount}</span>}
              </button>
              {menuAt && (
                <ContextMenu
                  x={menuAt.x}
                  y={menuAt.y}
                  aboveAnchor
                  inPage
                  triggerRef={attachButton}
                  onClose={() => setMenuOpen(false)}
                  items={[
                    { id: 'file', label: t.messages.composer.sendFile, icon: 'paperclip', disabled: !filesAllowed, onClick: chooseFiles },
                    { id: 'poll', label: t.messages.poll.create, icon: 'activity', onClick: () => props.onCreatePoll?.() },
                  ]}
                />
              )}
              <input
                ref={fileInput}
                type="file"
                multiple
                hidden
                className="message-composer__file-input"
                onChange={(e) => {
                  const files = Array.from(e.target.files ?? []);
                  e.target.value = '';
                  if (files.length > 0) props.onFileSelect?.(files);
                }}
              />
            </div>
          )}
          {!recording && (
            <ComposerEditor
              ref={editor}
              className={`message-composer__input ${props.inputClassName ?? ''}`}
              value={props.value}
              placeholder={placeholder}
              mobileLayout={mobile}
              suppressRemoteResources={props.suppressRemoteResources}
              localEmojiImages={props.localEmojiImages}
              onChange={change}
              onKeyDown={onKeyDown}
              onPaste={onPaste}
              onCompositionChange={(c) => (composing.current = c)}
              spellCheck={spelling.spellCheck}
              spellHighlight={spelling.spellHighlight}
              onContextMenu={openContextMenu}
              onFocus={mobile ? panel.restoreKeyboard : undefined}
              onBlur={onEditorBlur}
              onPointerDown={mobile ? panel.onEditorPointerDown : undefined}
              onPointerUp={mobile ? panel.onEditorPointerUp : undefined}
              onPointerCancel={mobile ? panel.onEditorPointerCancel : undefined}
            />
          )}
          {contextMenu && !recording && (
            <ComposerContextMenu
              anchor={contextMenu}
              editor={editor.current}
              onReplace={replaceRange}
              onPasteFiles={props.onPasteFiles}
              onClose={() => setContextMenu(null)}
            />
          )}
          {Picker && !recording && (
            <div className="message-composer__picker">
              <button type="button" className="message-composer__button" aria-label={t.messages.emoji} aria-pressed={mobile ? panel.panel === 'emoji' : undefined} onClick={pressEmoji}>
                ☺
              </button>
              {pickerOpen && !mobile && <Picker emojiOnly={!!props.emojiOnly} onPick={pick} onClose={() => setPickerOpen(false)} onBackspace={() => editor.current?.deleteBackward() ?? false} />}
            </div>
          )}
          {showSend && !recording ? (
            <button
              type="button"
              className="message-composer__button message-composer__send chat-composer__send"
              aria-label={timedOut ? `${text('guilds.timeout')} · ${remaining}` : (props.sendLabel ?? t.messages.send)}
              disabled={disabled || timedOut}
              onMouseDown={(e) => e.preventDefault()}
              onClick={send}
            >
              {timedOut ? `${text('guilds.timeout')} · ${remaining}` : '➤'}
            </button>
          ) : (
            props.recorder?.({ lastSendAt: () => lastSend.current, setActive: setRecording })
          )}
        </div>
        </ComposerRowFrame>
      )}
    </div>
  );
}
