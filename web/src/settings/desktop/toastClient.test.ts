// The toast client and the desktop events against a stand-in shell script interface: what the
// commands receive, how activations come back (quick replies, clicks, call buttons), the time-out
// race, and the replies that find no channel (shown, never sent elsewhere).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initDesktopEvents, resetDesktopEventsForTests } from './desktopEvents';
import {
  handleToastAction,
  pendingToastTags,
  resetToastClientForTests,
  setToastClickHandler,
  showCallToast,
  showMessageToast,
  toastTag,
} from './toastClient';

const appToasts = vi.hoisted(() => [] as unknown[]);
vi.mock('../../shell/signedIn/useNotificationCenter', () => ({ showAppToast: (t: unknown) => appToasts.push(t) }));

type Answer = (args: Record<string, unknown>) => unknown;

interface FakeShell {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  answers: Record<string, Answer>;
  emit(event: string, payload: unknown): void;
}

function installShell(): FakeShell {
  const callbacks = new Map<number, (p: unknown) => void>();
  const listeners = new Map<string, number[]>();
  let next = 1;
  const shell: FakeShell = {
    calls: [],
    answers: {},
    emit(event, payload) {
      for (const id of listeners.get(event) ?? []) callbacks.get(id)?.({ event, id: 0, payload });
    },
  };
  (window as unknown as { __TUVIMO_INTERNALS__: unknown }).__TUVIMO_INTERNALS__ = {
    metadata: { currentWindow: { label: 'main' } },
    transformCallback: (fn: (p: unknown) => void) => {
      callbacks.set(next, fn);
      return next++;
    },
    unregisterCallback: (id: number) => callbacks.delete(id),
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      shell.calls.push({ cmd, args });
      if (cmd === 'plugin:event|listen') {
        listeners.set(String(args.event), [...(listeners.get(String(args.event)) ?? []), Number(args.handler)]);
        return 1;
      }
      const answer = shell.answers[cmd];
      return answer ? answer(args) : null;
    },
  };
  return shell;
}

let shell: FakeShell;
let clicks: unknown[];
let replies: unknown[];
let sendReplies: boolean;
const onReply = (e: Event) => {
  replies.push((e as CustomEvent).detail);
  if (sendReplies) e.preventDefault();
};

beforeEach(() => {
  shell = installShell();
  shell.answers.show_message_toast = () => true;
  shell.answers.show_call_toast = () => true;
  clicks = [];
  replies = [];
  sendReplies = true;
  appToasts.length = 0;
  setToastClickHandler((p) => clicks.push(p));
  window.addEventListener('tuvimo:quick-reply', onReply);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  window.removeEventListener('tuvimo:quick-reply', onReply);
  resetToastClientForTests();
  resetDesktopEventsForTests();
  delete (window as unknown as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const payload = { type: 'message', channelId: 7, messageId: 70, guildId: null, dmUserId: 3 };

describe('toast client', () => {
  it('sends the message toast silent, with the reply box only when a reply is allowed', async () => {
    expect(await showMessageToast({ title: 'T', body: 'B', channelId: 7, messageId: 70, allowReply: true, clickPayload: payload })).toBe(true);
    expect(await showMessageToast({ title: 'T2', body: 'B2', channelId: 8, allowReply: false })).toBe(true);
    const sent = shell.calls.filter((c) => c.cmd === 'show_message_toast').map((c) => c.args.toast);
    expect(sent).toEqual([
      { tag: 'msg-7', title: 'T', body: 'B', replyPlaceholder: 'Ответить…', sendLabel: 'Отправить', silent: true },
      { tag: 'msg-8', title: 'T2', body: 'B2', replyPlaceholder: '', sendLabel: 'Отправить', silent: true },
    ]);
    expect(await showCallToast({ title: 'C', body: '📞 Ann', callId: 'abc' })).toBe(true);
    expect(shell.calls.at(-1)).toEqual({
      cmd: 'show_call_toast',
      args: { toast: { tag: 'call-abc', title: 'C', body: '📞 Ann', acceptLabel: 'Принять', declineLabel: 'Отклонить' } },
    });
  });

  it('cuts tags to 64 characters counted as Unicode scalars', () => {
    const id = '😀'.repeat(70);
    expect(Array.from(toastTag('call', id))).toHaveLength(64);
    expect(toastTag('call', id).startsWith('call-😀')).toBe(true);
  });

  it('answers false and forgets the entry when the command fails; outside the shell shows nothing', async () => {
    shell.answers.show_message_toast = () => Promise.reject('toast xml: bad');
    expect(await showMessageToast({ title: 'T', body: 'B', channelId: 7, allowReply: true })).toBe(false);
    expect(pendingToastTags()).toEqual([]);
    delete (window as unknown as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
    expect(await showCallToast({ title: 'C', body: 'B', callId: '1' })).toBe(false);
  });

  it('loses the race after 4000 ms, yet a reply from that toast is still delivered', async () => {
    vi.useFakeTimers();
    shell.answers.show_message_toast = () => new Promise(() => {});
    const shown = showMessageToast({ title: 'T', body: 'B', channelId: 7, messageId: 70, allowReply: true, clickPayload: payload });
    await vi.advanceTimersByTimeAsync(3999);
    let settled: boolean | undefined;
    void shown.then((v) => (settled = v));
    await Promise.resolve();
    expect(settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(await shown).toBe(false);
    expect(String((console.warn as unknown as { mock: { calls: unknown[][] } }).mock.calls[0][1])).toContain('show_message_toast timed out');
    handleToastAction({ tag: 'msg-7', action: 'reply', text: 'hi' });
    expect(replies).toEqual([{ channelId: 7, messageId: 70, text: 'hi' }]);
  });

  it('routes activations: reply, body click, call buttons; unknown tags change nothing', async () => {
    await showMessageToast({ title: 'T', body: 'B', channelId: 7, messageId: 70, allowReply: true, clickPayload: payload });
    handleToastAction({ tag: 'msg-7', action: 'reply', text: 'hi' });
    expect(replies).toEqual([{ channelId: 7, messageId: 70, text: 'hi' }]);
    expect(pendingToastTags()).toEqual([]);

    await showMessageToast({ title: 'T', body: 'B', channelId: 7, messageId: 71, allowReply: true, clickPayload: payload });
    handleToastAction({ tag: 'msg-7', action: 'open' });
    expect(clicks).toEqual([payload]);

    const call = { type: 'call', callId: 'c1', initiatorId: 3, action: 'open', callType: 'direct' };
    for (const [action, expected] of [['decline', 'reject'], ['accept', 'accept'], ['open', 'open'], ['whatever', 'open']]) {
      await showCallToast({ title: 'C', body: 'B', callId: 'c1', clickPayload: call });
      handleToastAction({ tag: 'call-c1', action });
      expect(clicks.at(-1)).toEqual({ ...call, action: expected });
    }
    const before = clicks.length;
    handleToastAction({ tag: 'msg-99', action: 'open' });
    handleToastAction({ tag: 'call-c1', action: 'accept' });
    handleToastAction(null);
    handleToastAction({ tag: 5, action: 'open' });
    expect(clicks).toHaveLength(before);
    expect(appToasts).toEqual([]);
  });

  it('a reply that finds no channel, or that the chat view does not send, is shown and never sent', async () => {
    handleToastAction({ tag: 'msg-7', action: 'reply', text: 'lost words' });
    expect(replies).toEqual([]);
    expect(appToasts).toEqual([{ type: 'error', title: 'Не удалось отправить', message: 'lost words', duration: 0 }]);
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:window|show', 'plugin:window|unminimize', 'plugin:window|set_focus']);

    sendReplies = false; // the chat view's socket is closed
    await showMessageToast({ title: 'T', body: 'B', channelId: 7, messageId: 70, allowReply: true });
    handleToastAction({ tag: 'msg-7', action: 'reply', text: 'later' });
    expect(replies).toHaveLength(1);
    expect(appToasts.at(-1)).toMatchObject({ message: 'later' });
  });
});

describe('desktop events', () => {
  it('listens to toast actions and open-chat, then takes the launch action, once per page', async () => {
    await initDesktopEvents();
    await initDesktopEvents();
    // The hotkeys start first; their own calls are theirs to test.
    expect(shell.calls[0]).toMatchObject({ cmd: 'plugin:event|listen', args: { event: 'tuvimo://hotkey' } });
    const hotkeyCall = (c: { cmd: string; args: Record<string, unknown> }) =>
      c.args.event === 'tuvimo://hotkey' || c.cmd === 'set_global_hotkeys';
    expect(shell.calls.filter((c) => !hotkeyCall(c)).map((c) => [c.cmd, c.args.event])).toEqual([
      ['plugin:event|listen', 'tuvimo://toast-action'],
      ['plugin:event|listen', 'tuvimo://jump-open-chat'],
      ['take_launch_jump_action', undefined],
    ]);
    await showMessageToast({ title: 'T', body: 'B', channelId: 7, allowReply: false, clickPayload: payload });
    shell.emit('tuvimo://toast-action', { tag: 'msg-7', action: 'open' });
    shell.emit('tuvimo://jump-open-chat', { channelId: 42, dmUserId: null });
    shell.emit('tuvimo://jump-open-chat', { channelId: 'x' });
    expect(clicks).toEqual([payload, { type: 'message', channelId: 42, dmUserId: null }]);
  });

  it('does nothing outside the desktop shell, and a failed launch action is ignored', async () => {
    delete (window as unknown as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
    await initDesktopEvents();
    resetDesktopEventsForTests();
    shell = installShell();
    shell.answers.take_launch_jump_action = () => Promise.reject('boom');
    await expect(initDesktopEvents()).resolves.toBeUndefined();
  });
});
