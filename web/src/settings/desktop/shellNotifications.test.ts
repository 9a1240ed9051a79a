// Incoming calls: the path the notice takes (a call toast inside the desktop shell, else the
// shell's notification service with its channel, the Android host, the browser), what stops it,
// and the call buttons coming back as call clicks (decline as "reject"); the notification
// service's clickable notifications and their clicks.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { incomingCallNotifier } from '../../calls/incomingCallNotifier';
import { registerMessagingSeams, resetMessagingSeamsForTests } from '../../messaging/seams';
import { loadSettings, saveSettings } from '../../shell/core/settings';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import { onNotificationClick } from './notificationClicks';
import { notifyIncomingCall } from './notificationDelivery';
import { initNotificationTracking, resetNotificationsForTests } from './notifications';
import { handleToastAction, resetToastClientForTests } from './toastClient';
import { installPageNotification, PageNotification } from './pageNotificationStandIn';

const flush = () => new Promise((r) => setTimeout(r, 0));

let shell: FakeShell | null = null;

function inShell(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}): FakeShell {
  const s = installFakeShell();
  s.handle('plugin:notification|is_permission_granted', () => true);
  s.handle('plugin:notification|notify', () => null);
  s.handle('show_call_toast', () => true);
  s.handle('is_call_ringing', () => true);
  for (const [cmd, answer] of Object.entries(answers)) s.handle(cmd, answer);
  shell = s;
  return s;
}

const sent = (cmd: string) => (shell?.calls ?? []).filter((c) => c.cmd === cmd).map((c) => c.args);
const callPayload = { type: 'call', action: 'open', initiatorId: 4, initiatorName: 'Ann', callType: 'direct', callId: 'c1', initiatorAvatarUrl: 'https://a.test/ann.png' };

beforeEach(() => {
  resetNotificationsForTests();
  resetMessagingSeamsForTests();
  installPageNotification();
  vi.spyOn(window, 'focus').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  shell?.remove();
  shell = null;
  resetToastClientForTests();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
  delete (window as { TuvimoCalls?: unknown }).TuvimoCalls;
  delete (window as { TuvimoBridge?: unknown }).TuvimoBridge;
});

describe('incoming-call notices', () => {
  it('inside the desktop shell: a call toast with both buttons, nothing else', async () => {
    inShell();
    await notifyIncomingCall('Ann', 'direct', 'c1', 'https://a.test/ann.png', 4);
    expect(sent('show_call_toast')).toEqual([
      { toast: { tag: 'call-c1', title: 'Tuvimo — Прямой звонок', body: '📞 Ann', acceptLabel: 'Принять', declineLabel: 'Отклонить' } },
    ]);
    expect(sent('plugin:notification|notify')).toEqual([]);
  });

  it('a call toast that shows after its ring ended is withdrawn; one that shows while it rings stays', async () => {
    inShell();
    await notifyIncomingCall('Ann', 'direct', 'c1', null, 4);
    expect(sent('hide_toasts')).toEqual([]);
    shell!.handle('is_call_ringing', () => false);
    await notifyIncomingCall('Ann', 'direct', 'c2', null, 4);
    expect(sent('show_call_toast')).toHaveLength(2);
    expect(sent('hide_toasts')).toEqual([{ prefix: 'call-' }]);
  });

  it('a toast that fails goes through the notification service with the calls channel and the payload', async () => {
    inShell({
      show_call_toast: () => Promise.reject('no server'),
      'plugin:notification|list_channels': () => [{ id: 'messages' }],
      'plugin:notification|create_channel': () => null,
    });
    await notifyIncomingCall('Ann', 'direct', 'c1', 'https://a.test/ann.png', 4);
    expect(sent('plugin:notification|create_channel')).toEqual([
      { id: 'tuvimo_incoming_call', name: 'Звонки', description: 'Входящие голосовые и видеозвонки', importance: 4, visibility: 1, vibration: true },
    ]);
    const [{ options }] = sent('plugin:notification|notify') as [{ options: Record<string, unknown> }];
    expect(options).toMatchObject({ title: 'Tuvimo — Прямой звонок', body: '📞 Ann', icon: 'https://a.test/ann.png', channelId: 'tuvimo_incoming_call', actionTypeId: 'tuvimo-open' });
    expect(JSON.parse((options.extra as { tuvimoClick: string }).tuvimoClick)).toEqual(callPayload);
  });

  it('without the permission a call toast still shows; a failed toast then shows nothing', async () => {
    inShell({ 'plugin:notification|is_permission_granted': () => false, 'plugin:notification|request_permission': () => 'denied' });
    await notifyIncomingCall('Ann', 'group', 'c2', null, 4);
    expect(sent('show_call_toast')).toHaveLength(1);
    expect((sent('show_call_toast')[0] as { toast: { title: string } }).toast.title).toBe('Tuvimo — Групповой звонок');
    shell!.handle('show_call_toast', () => false);
    await notifyIncomingCall('Ann', 'group', 'c3', null, 4);
    expect(sent('plugin:notification|notify')).toEqual([]);
  });

  it.each([
    ['do-not-disturb', () => registerMessagingSeams({ isDoNotDisturb: () => true })],
    ['calls switched off', () => saveSettings({ ...loadSettings(), notifications: { ...loadSettings().notifications, callsEnabled: false } as never })],
  ])('%s: no notice on any path', async (_name, arrange) => {
    arrange();
    inShell();
    await notifyIncomingCall('Ann', 'direct', 'c1', null, 4);
    shell!.remove();
    await notifyIncomingCall('Ann', 'direct', 'c1', null, 4);
    expect(shell!.calls).toEqual([]);
    expect(PageNotification.shown).toEqual([]);
  });

  it('the Android host gets its full-screen notice; a plain browser a page notification', async () => {
    const host = { showFullScreenCallNotification: vi.fn() };
    Object.assign(window, { TuvimoCalls: {}, TuvimoBridge: host });
    await notifyIncomingCall('Ann', 'direct', 'c1', null, 4);
    expect(host.showFullScreenCallNotification).toHaveBeenCalledWith('Ann', 'c1', 'direct', 4);
    delete (window as { TuvimoCalls?: unknown }).TuvimoCalls;
    delete (window as { TuvimoBridge?: unknown }).TuvimoBridge;
    await notifyIncomingCall('Ann', 'direct', 'c1', null, 4);
    expect(PageNotification.shown).toEqual([{ title: 'Tuvimo — Прямой звонок', options: { body: '📞 Ann', icon: '/favicon.ico' } }]);
  });
});

describe('call toast buttons', () => {
  it('the set-up registers the notifier; accept, decline and the body come back as call clicks', async () => {
    inShell();
    initNotificationTracking();
    expect(incomingCallNotifier()).toBe(notifyIncomingCall);
    const clicks: unknown[] = [];
    onNotificationClick((p) => clicks.push(p));
    for (const action of ['decline', 'accept', 'open']) {
      await incomingCallNotifier()!('Ann', 'direct', 'c1', 'https://a.test/ann.png', 4);
      handleToastAction({ tag: 'call-c1', action });
    }
    await flush();
    expect(clicks).toEqual(['reject', 'accept', 'open'].map((action) => ({ ...callPayload, action })));
  });
});

describe('the notification service inside the shell', () => {
  it('registers the open action type and a listener; a performed action dispatches its payload', async () => {
    const s = inShell({
      'plugin:notification|register_action_types': () => null,
      'plugin:notification|register_listener': () => null,
      'plugin:notification|list_channels': () => [],
      'plugin:notification|create_channel': () => null,
    });
    initNotificationTracking();
    await flush();
    expect(sent('plugin:notification|register_action_types')).toEqual([
      { types: [{ id: 'tuvimo-open', actions: [{ id: 'open', title: 'Открыть', foreground: true }] }] },
    ]);
    const [listen] = sent('plugin:notification|register_listener') as [{ event: string; handler: string }];
    expect(listen.event).toBe('actionPerformed');
    expect(sent('plugin:notification|create_channel').map((c) => c.id)).toEqual(['messages', 'tuvimo_incoming_call']);
    const clicks: unknown[] = [];
    onNotificationClick((p) => clicks.push(p));
    const channel = Number(listen.handler.split(':')[1]);
    const message = { type: 'message', channelId: 5, messageId: 9, guildId: null, dmUserId: 2 };
    const frames = [
      { actionId: 'tap', notification: { id: 1, extra: { tuvimoClick: JSON.stringify(message) } } },
      { id: 2, extra: { tuvimoClick: JSON.stringify({ type: 'public', publicId: 3 }) } },
      { actionId: 'tap', notification: { id: 3, extra: { tuvimoClick: '{not json' } } },
      { actionId: 'tap', notification: { id: 4 } },
    ];
    frames.forEach((message, index) => s.callback(channel, { index, message }));
    expect(clicks).toEqual([message, { type: 'public', publicId: 3 }]);
    expect(window.focus).toHaveBeenCalledTimes(4);

    // The channels exist now: a message that cannot be a toast goes out on the messages channel.
    s.handle('show_message_toast', () => Promise.reject('no server'));
    const { showNotification } = await import('./notificationDelivery');
    await showNotification({ title: 'T', body: 'B', clickPayload: message });
    const [{ options }] = sent('plugin:notification|notify') as [{ options: Record<string, unknown> }];
    expect(options).toMatchObject({ channelId: 'messages', actionTypeId: 'tuvimo-open', extra: { tuvimoClick: JSON.stringify(message) } });
  });
});
