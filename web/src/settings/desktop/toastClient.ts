// The shell's own toasts: message toasts (with the quick-reply box) and incoming-call toasts, and
// their activations turned back into notification clicks or quick replies. Only the desktop
// shell client shows them; elsewhere every show answers false and the caller takes another path.
import { isAndroidShell, isDesktopShell } from '../../shell/bridge/platform';
import { getTranslations } from '../../shell/i18n';
import { invoke } from '../../shell/native/core';
import { getCurrentWindow } from '../../shell/native/window';
import { showAppToast } from '../../shell/signedIn/useNotificationCenter';

export const TOAST_COMMAND_TIMEOUT_MS = 4000;
const TAG_LENGTH = 64;

export type ToastClickPayload = Record<string, unknown> & { type: string };

interface PendingMessageToast {
  kind: 'message';
  title: string;
  body: string;
  channelId: number;
  messageId: number | null;
  allowReply: boolean;
  clickPayload: ToastClickPayload | null;
}

interface PendingCallToast {
  kind: 'call';
  title: string;
  body: string;
  callId: string;
  clickPayload: ToastClickPayload | null;
}

type PendingToast = PendingMessageToast | PendingCallToast;

/** What `tuvimo://toast-action` carries. */
export interface ToastActionPayload {
  tag: string;
  action: string;
  text?: string;
}

const pending = new Map<string, PendingToast>();
let clickHandler: ((payload: unknown) => void) | null = null;

/** The desktop shell, not the Android host. */
export function isDesktopShellClient(): boolean {
  return isDesktopShell() && !isAndroidShell();
}

/** A tag cut to 64 characters (Unicode scalars), as the shell cuts it. */
export function toastTag(prefix: string, id: string | number): string {
  return Array.from(`${prefix}-${id}`).slice(0, TAG_LENGTH).join('');
}

export function setToastClickHandler(handler: ((payload: unknown) => void) | null): void {
  clickHandler = handler;
}

export function toastClickHandler(): ((payload: unknown) => void) | null {
  return clickHandler;
}

/** The command raced against 4000 ms; the timer winning fails as "<command> timed out". */
function invokeRaced(command: string, toast: Record<string, unknown>): Promise<unknown> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${command} timed out`)), TOAST_COMMAND_TIMEOUT_MS);
  });
  return Promise.race([invoke(command, { toast }), timeout]).finally(() => clearTimeout(timer));
}

export interface MessageToastRequest {
  title: string;
  body: string;
  channelId: number;
  messageId?: number | null;
  allowReply: boolean;
  clickPayload?: ToastClickPayload | null;
}

export async function showMessageToast(request: MessageToastRequest): Promise<boolean> {
  if (!isDesktopShellClient()) return false;
  const tag = toastTag('msg', request.channelId);
  const entry: PendingMessageToast = {
    kind: 'message',
    title: request.title,
    body: request.body,
    channelId: request.channelId,
    messageId: request.messageId ?? null,
    allowReply: request.allowReply,
    clickPayload: request.clickPayload ?? null,
  };
  pending.set(tag, entry);
  const texts = getTranslations().desktop;
  try {
    const shown = await invokeRaced('show_message_toast', {
      tag,
      title: request.title,
      body: request.body,
      replyPlaceholder: request.allowReply ? texts.quickReplyPlaceholder : '',
      sendLabel: texts.quickReplySend,
      silent: true,
    });
    return shown === true;
  } catch (error) {
    // A timed-out toast may still show: its entry stays so that a reply from it is not lost.
    const timedOut = error instanceof Error && error.message.endsWith(' timed out');
    if (!timedOut && pending.get(tag) === entry) pending.delete(tag);
    console.warn('[Toast] Не удалось показать уведомление:', error);
    return false;
  }
}

export interface CallToastRequest {
  title: string;
  body: string;
  callId: string;
  clickPayload?: ToastClickPayload | null;
}

export async function showCallToast(request: CallToastRequest): Promise<boolean> {
  if (!isDesktopShellClient()) return false;
  const tag = toastTag('call', request.callId);
  const entry: PendingCallToast = {
    kind: 'call',
    title: request.title,
    body: request.body,
    callId: request.callId,
    clickPayload: request.clickPayload ?? null,
  };
  pending.set(tag, entry);
  const texts = getTranslations().desktop;
  try {
    const shown = await invokeRaced('show_call_toast', {
      tag,
      title: request.title,
      body: request.body,
      acceptLabel: texts.callAccept,
      declineLabel: texts.callDecline,
    });
    return shown === true;
  } catch (error) {
    if (pending.get(tag) === entry) pending.delete(tag);
    console.warn('[Toast] Не удалось показать уведомление о звонке:', error);
    return false;
  }
}

/** A reply that cannot be sent: the window comes up and the text is shown, never sent elsewhere. */
function reportUnsentReply(text: string): void {
  try {
    const win = getCurrentWindow();
    void win.show().catch(() => {});
    void win.unminimize().catch(() => {});
    void win.setFocus().catch(() => {});
  } catch {
    // Not inside the shell: nothing to raise.
  }
  const failed = getTranslations().errors.failedToSend;
  showAppToast({ type: 'error', title: failed, message: text, duration: 0 });
}

/** The listener of `tuvimo://toast-action`. */
export function handleToastAction(raw: unknown): void {
  if (!raw || typeof raw !== 'object') return;
  const payload = raw as Partial<ToastActionPayload>;
  if (typeof payload.tag !== 'string' || typeof payload.action !== 'string') return;
  const text = typeof payload.text === 'string' ? payload.text : '';
  const entry = pending.get(payload.tag);
  if (entry) pending.delete(payload.tag);
  if (payload.action === 'reply' && text) {
    if (!entry) {
      // The toast's entry is gone (a reload, the command's time-out race): the channel is unknown.
      reportUnsentReply(text);
      return;
    }
    if (entry.kind === 'message' && entry.allowReply) {
      const detail = { channelId: entry.channelId, messageId: entry.messageId, text };
      // The chat view marks the event handled once it has sent the reply.
      const unhandled = window.dispatchEvent(new CustomEvent('tuvimo:quick-reply', { detail, cancelable: true }));
      if (unhandled) reportUnsentReply(text);
      return;
    }
  }
  if (!entry) return;
  if (entry.kind === 'message') {
    if (entry.clickPayload) clickHandler?.(entry.clickPayload);
    return;
  }
  const action = payload.action === 'accept' ? 'accept' : payload.action === 'decline' ? 'reject' : 'open';
  clickHandler?.({ ...(entry.clickPayload ?? { type: 'call', callId: entry.callId }), action });
}

export function resetToastClientForTests(): void {
  pending.clear();
  clickHandler = null;
}

export function pendingToastTags(): string[] {
  return [...pending.keys()];
}
