// A live message from start to end: whether it raises a notice and on which path (the shell's
// toast, the shell's notification service, the browser's notification, the Android host), whether
// its sound plays and whether the window asks for attention; the texts of attachment-only
// messages; the Android host's clicks; the toast that loses its race; and the incoming-call
// notices of a browser going when the ring stops.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { withdrawIncomingCallNotices } from '../../calls/incomingCallNotifier';
import { resetMessagingSeamsForTests, registerMessagingSeams, setNotifyContext, setViewedConversation } from '../../messaging/seams';
import { resetOpenChatForTests, startChat, updateChat } from '../../messaging/openChat';
import { forgetChannelLookupsForTests } from '../../messaging/channelLookup';
import { resetPublicStoreForTests } from '../../communities/publics/publicStore';
import { api } from '../../shell/api/api';
import { loadSettings, saveSettings } from '../../shell/core/settings';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import { onNotificationClick } from './notificationClicks';
import { notifyIncomingCall, showNotification } from './notificationDelivery';
import { initNotificationTracking, notifyForIncomingMessage, notifyForPublicPost, resetNotificationsForTests } from './notifications';
import { installPageNotification, PageNotification } from './pageNotificationStandIn';
import { resetToastClientForTests } from './toastClient';

const ME = 1;
const ANN = 2;
const CHANNEL = 7;
const GUILD = 30;
const flush = () => new Promise((r) => setTimeout(r, 0));

let shell: FakeShell | null = null;
let sounds: string[];
let dnd: boolean;
let androidCalls: { showMessageNotification: ReturnType<typeof vi.fn> } | null;

const sent = (cmd: string) => (shell?.calls ?? []).filter((c) => c.cmd === cmd).map((c) => c.args);

function inShell(): FakeShell {
  const s = installFakeShell();
  s.handle('plugin:notification|is_permission_granted', () => true);
  s.handle('plugin:notification|notify', () => null);
  s.handle('plugin:notification|list_channels', () => []);
  s.handle('plugin:notification|create_channel', () => null);
  s.handle('plugin:window|request_user_attention', () => null);
  s.handle('show_message_toast', () => true);
  shell = s;
  return s;
}

function inAndroid(): void {
  inShell();
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14) Tuvimo');
  androidCalls = { showMessageNotification: vi.fn() };
  Object.assign(window, { TuvimoCalls: androidCalls });
}

function setNotifications(prefs: Record<string, unknown>): void {
  saveSettings({ ...loadSettings(), notifications: { ...loadSettings().notifications, ...prefs } });
}

function setChannelLevel(level: 'all' | 'mentions' | 'none'): void {
  saveSettings({ ...loadSettings(), channelNotificationOverrides: { [String(CHANNEL)]: { level, sound: 'use_guild' } } } as never);
}

function blur(): void {
  vi.spyOn(document, 'hasFocus').mockReturnValue(false);
  window.dispatchEvent(new Event('blur'));
}

/** The path the notice took, or "none". */
function path(): string {
  const paths = [
    androidCalls?.showMessageNotification.mock.calls.length ? 'android' : null,
    sent('show_message_toast').length ? 'toast' : null,
    sent('plugin:notification|notify').length ? 'service' : null,
    PageNotification.shown.length ? 'page' : null,
  ].filter(Boolean);
  return paths.join('+') || 'none';
}

const message = (fields: Record<string, unknown> = {}) => ({ id: 70, channel_id: CHANNEL, user_id: ANN, username: 'ann', display_name: ' Ann ', content: 'hello', ...fields });

beforeEach(() => {
  resetNotificationsForTests();
  resetMessagingSeamsForTests();
  resetOpenChatForTests();
  installPageNotification();
  sounds = [];
  dnd = false;
  androidCalls = null;
  registerMessagingSeams({ playUiSound: (name) => void sounds.push(name), isDoNotDisturb: () => dnd });
  setNotifyContext({ ownUserId: ME, guildOf: () => GUILD, mentionsMe: (content) => content.includes('@me') });
  startChat({ host: 'https://chat.test', token: 't', userId: ME, email: 'me@example.test' });
  updateChat({ guildChannels: [{ id: CHANNEL, guild_id: GUILD, name: 'general' }] as never });
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  vi.spyOn(window, 'focus').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  shell?.remove();
  shell = null;
  resetToastClientForTests();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
  delete (window as { TuvimoCalls?: unknown }).TuvimoCalls;
  delete (window as { TuvimoBridge?: unknown }).TuvimoBridge;
});

describe('a live message', () => {
  type Case = {
    arrange: () => void;
    fields?: Record<string, unknown>;
    expected: { path: string; sound: string[]; attention: boolean };
  };
  const table: Record<string, Case> = {
    'from someone else, in another chat, inside the shell': { arrange: inShell, expected: { path: 'toast', sound: ['notification'], attention: false } },
    'from the signed-in user': { arrange: inShell, fields: { user_id: ME, content: '@me' }, expected: { path: 'none', sound: [], attention: false } },
    'in the open chat, the window focused': {
      arrange: () => (inShell(), setViewedConversation(CHANNEL, null)),
      expected: { path: 'none', sound: [], attention: false },
    },
    'in the open chat, the window unfocused': {
      arrange: () => (inShell(), setViewedConversation(CHANNEL, null), blur()),
      expected: { path: 'toast', sound: ['notification'], attention: false },
    },
    'level mentions, a plain message': { arrange: () => (inShell(), setChannelLevel('mentions')), expected: { path: 'none', sound: [], attention: false } },
    'level mentions, a mention': {
      arrange: () => (inShell(), setChannelLevel('mentions')),
      fields: { content: 'hey @me' },
      expected: { path: 'toast', sound: ['mention'], attention: true },
    },
    'level none, a mention': { arrange: () => (inShell(), setChannelLevel('none')), fields: { content: '@me' }, expected: { path: 'none', sound: [], attention: false } },
    'do-not-disturb, a mention': { arrange: () => (inShell(), (dnd = true)), fields: { content: '@me' }, expected: { path: 'none', sound: [], attention: false } },
    'notifications disabled': { arrange: () => (inShell(), setNotifications({ enabled: false })), expected: { path: 'none', sound: ['notification'], attention: false } },
    'sound off': { arrange: () => (inShell(), setNotifications({ sound: false })), expected: { path: 'toast', sound: [], attention: false } },
    'only when minimized, the window focused': {
      arrange: () => (inShell(), setNotifications({ onlyWhenMinimized: true })),
      expected: { path: 'none', sound: ['notification'], attention: false },
    },
    'only when minimized, the window unfocused': {
      arrange: () => (inShell(), setNotifications({ onlyWhenMinimized: true }), blur()),
      expected: { path: 'toast', sound: ['notification'], attention: false },
    },
    'the toast refused: the notification service': {
      arrange: () => (inShell(), shell!.handle('show_message_toast', () => false)),
      expected: { path: 'toast+service', sound: ['notification'], attention: false },
    },
    'the Android host': { arrange: inAndroid, fields: { content: '@me hi' }, expected: { path: 'android', sound: [], attention: true } },
    'a plain browser, a mention': { arrange: () => {}, fields: { content: '@me' }, expected: { path: 'page', sound: ['mention'], attention: false } },
  };

  it.each(Object.entries(table))('%s', async (_name, { arrange, fields, expected }) => {
    initNotificationTracking();
    arrange();
    await notifyForIncomingMessage(message(fields));
    expect({ path: path(), sound: sounds, attention: sent('plugin:window|request_user_attention').length > 0 }).toEqual(expected);
    if (expected.attention) expect(sent('plugin:window|request_user_attention')).toEqual([{ label: 'main', value: 2 }]);
  });

  it('the Android host gets the payload and its fields as JSON texts', async () => {
    inAndroid();
    await notifyForIncomingMessage(message({ avatar_url: 'https://a.test/ann.png', content: '@me hi' }));
    const [payload, fields] = androidCalls!.showMessageNotification.mock.calls[0] as [string, string];
    expect(JSON.parse(payload)).toEqual({ type: 'message', channelId: CHANNEL, messageId: 70, guildId: GUILD, dmUserId: null });
    expect(JSON.parse(fields)).toEqual({
      title: 'Ann',
      notificationLabel: 'Новое сообщение в #general',
      body: 'Ann: @me hi',
      avatarUrl: 'https://a.test/ann.png',
      sourceApiBase: expect.any(String),
      notificationType: 'mention',
    });
    // A call notice is not the host's message notification.
    await showNotification({ title: 'T', body: 'B', clickPayload: { type: 'call' } });
    expect(androidCalls!.showMessageNotification).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a sticker only', { content: 'https://chat.test/api/expressions/sticker/5/image' }, 'Ann: Стикеры'],
    ['a photo and a document', { content: '', files: [{ id: 1, mime_type: 'image/png' }, { id: 2, mime_type: 'application/pdf' }] }, 'Ann: Фото, Файл'],
    ['nothing at all', { content: '' }, 'Ann: Новое сообщение'],
  ])('%s reads as its words', async (_name, fields, body) => {
    await notifyForIncomingMessage(message(fields));
    expect(PageNotification.shown.map((n) => (n.options as { body: string }).body)).toEqual([body]);
  });

  it('a toast that answers after 4000 ms: the notification service shows it too', async () => {
    inShell();
    shell!.handle('show_message_toast', () => new Promise((done) => setTimeout(() => done(true), 6000)));
    vi.useFakeTimers();
    const done = notifyForIncomingMessage(message());
    await vi.advanceTimersByTimeAsync(4000);
    await done;
    const [{ options }] = sent('plugin:notification|notify') as [{ options: Record<string, unknown> }];
    expect(options).toMatchObject({ title: 'Новое сообщение в #general', body: 'Ann: hello', actionTypeId: 'tuvimo-open' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent('plugin:notification|notify')).toHaveLength(1);
  });
});

describe('a message in a channel outside the loaded list', () => {
  const OTHER_GUILD = 31;
  const NEWS = 8;
  let reads: number;
  beforeEach(() => {
    reads = 0;
    inShell();
    vi.spyOn(api, 'getChannel').mockImplementation(async (id: unknown) => {
      reads += 1;
      return { id, guild_id: OTHER_GUILD, name: 'news', type: 'text' };
    });
  });
  afterEach(() => forgetChannelLookupsForTests());
  const inNews = (id: number) => message({ id, channel_id: NEWS });
  const titles = () => (sent('show_message_toast') as Array<{ toast: { title: string } }>).map((a) => a.toast.title);

  it('of a muted guild stays silent, every time, after one read of the channel', async () => {
    saveSettings({ ...loadSettings(), guildNotificationOverrides: { [String(OTHER_GUILD)]: { level: 'none', sound: true } } } as never);
    await Promise.all([notifyForIncomingMessage(inNews(71)), notifyForIncomingMessage(inNews(72))]);
    await notifyForIncomingMessage(inNews(73));
    expect({ path: path(), sound: sounds, reads }).toEqual({ path: 'none', sound: [], reads: 1 });
  });

  it('of a guild with notices on names its channel', async () => {
    await notifyForIncomingMessage(inNews(71));
    expect(titles()).toEqual(['Новое сообщение в #news']);
  });

  it('whose read fails still notifies, without a channel name', async () => {
    vi.mocked(api.getChannel).mockRejectedValue(new Error('offline'));
    await notifyForIncomingMessage(inNews(71));
    expect(titles()).toEqual(['Новое сообщение']);
  });
});

describe('a post of a followed public', () => {
  const PUBLIC = 12;
  const post = { source_id: PUBLIC, title: 'New post in #news', body: 'Release day' };
  const subscriptions = (list: Array<Record<string, unknown>>) =>
    vi.spyOn(api, 'getPublicSubscriptions').mockResolvedValue({ publics: list } as never);
  afterEach(() => resetPublicStoreForTests());

  it.each([
    ['notifications on', true, 'page', ['notification']],
    ['notifications off', false, 'none', []],
  ])('%s', async (_name, enabled, expected, sound) => {
    subscriptions([{ id: PUBLIC, title: 'Новости Tuvimo', notifications_enabled: enabled }]);
    initNotificationTracking();
    await notifyForPublicPost(post);
    expect({ path: path(), sound: sounds }).toEqual({ path: expected, sound });
  });

  it('is titled with the public\'s name in the interface language and opens the public on a click', async () => {
    subscriptions([{ id: PUBLIC, title: 'Новости Tuvimo', notifications_enabled: true }]);
    initNotificationTracking();
    await notifyForPublicPost(post);
    const [notice] = PageNotification.shown;
    expect({ title: notice!.title, body: (notice!.options as { body: string }).body }).toEqual({ title: 'Новое сообщение в #Новости Tuvimo', body: 'Release day' });
    const opened: unknown[] = [];
    onNotificationClick((p) => opened.push(p));
    PageNotification.made[0]!.onclick?.();
    expect(opened).toEqual([{ type: 'public', publicId: PUBLIC }]);
  });

  it('of a public on screen raises nothing', async () => {
    subscriptions([{ id: PUBLIC, title: 'News', notifications_enabled: true }]);
    initNotificationTracking();
    setViewedConversation(null, PUBLIC);
    await notifyForPublicPost(post);
    expect({ path: path(), sound: sounds }).toEqual({ path: 'none', sound: [] });
  });
});

describe('the Android host\'s clicks', () => {
  it('taken at start (retried every 500 ms, 10 times), on a click and on a resume; bad texts change nothing', async () => {
    inAndroid();
    const pending: string[] = [];
    Object.assign(window, { TuvimoBridge: { consumePendingNotificationClickPayload: () => pending.shift() ?? '' } });
    vi.useFakeTimers();
    const clicks: unknown[] = [];
    onNotificationClick((p) => clicks.push(p));
    initNotificationTracking();
    await vi.advanceTimersByTimeAsync(1200);
    pending.push(JSON.stringify({ type: 'public', publicId: 4 }));
    await vi.advanceTimersByTimeAsync(500);
    expect(clicks).toEqual([{ type: 'public', publicId: 4 }]);
    // The retries stopped at the first payload: a later pending click waits for the host's word.
    pending.push(JSON.stringify({ type: 'public', publicId: 5 }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(clicks).toHaveLength(1);
    window.dispatchEvent(new Event('tuvimo:android-notification-click'));
    pending.push('{not json', JSON.stringify({ type: 'nothing' }), JSON.stringify({ type: 'message', channelId: '9' }));
    for (let i = 0; i < 3; i++) window.dispatchEvent(new Event('tuvimo:android-resume'));
    expect(clicks).toEqual([
      { type: 'public', publicId: 4 },
      { type: 'public', publicId: 5 },
      { type: 'message', channelId: 9, guildId: null, dmUserId: null },
    ]);
  });

  it('stop trying after the tenth empty answer', async () => {
    inAndroid();
    const consume = vi.fn(() => '');
    Object.assign(window, { TuvimoBridge: { consumePendingNotificationClickPayload: consume } });
    vi.useFakeTimers();
    initNotificationTracking();
    await vi.advanceTimersByTimeAsync(20000);
    expect(consume).toHaveBeenCalledTimes(11);
  });
});

describe('a browser\'s incoming-call notices', () => {
  const closed = () => {
    const close = vi.spyOn(PageNotification.prototype, 'close');
    return () => close.mock.instances.map((n) => (n as unknown as PageNotification).title);
  };

  it('go when the ring stops: the call notice and the ring notice, not a message notice', async () => {
    initNotificationTracking();
    const titles = closed();
    await notifyIncomingCall('Ann', 'direct', 'c1', null, ANN);
    await showNotification({ title: 'Входящий звонок', body: 'Входящий звонок', clickPayload: { type: 'call' } });
    await notifyForIncomingMessage(message());
    expect(PageNotification.shown.map((n) => n.title)).toEqual(['Tuvimo — Прямой звонок', 'Входящий звонок', 'Новое сообщение в #general']);
    withdrawIncomingCallNotices();
    expect(titles()).toEqual(['Tuvimo — Прямой звонок', 'Входящий звонок']);
    withdrawIncomingCallNotices();
    expect(titles()).toHaveLength(2);
  });

  it('a call notice that shows after the ring stopped (its permission was still asked) goes at once', async () => {
    initNotificationTracking();
    const titles = closed();
    PageNotification.permission = 'default';
    let answer!: (v: string) => void;
    PageNotification.requestPermission.mockImplementationOnce(() => new Promise((done) => (answer = done)));
    const notice = notifyIncomingCall('Ann', 'direct', 'c1', null, ANN);
    await flush();
    withdrawIncomingCallNotices();
    answer('granted');
    await notice;
    expect(PageNotification.shown.map((n) => n.title)).toEqual(['Tuvimo — Прямой звонок']);
    expect(titles()).toEqual(['Tuvimo — Прямой звонок']);
  });

  it('through the service worker: the registration\'s call notices are closed', async () => {
    const shown: Array<{ tag: string; data: unknown; close: ReturnType<typeof vi.fn> }> = [];
    const registration = {
      active: {},
      showNotification: vi.fn(async (_title: string, options: { tag: string; data?: unknown }) => void shown.push({ tag: options.tag, data: options.data, close: vi.fn() })),
      getNotifications: vi.fn(async ({ tag }: { tag: string }) => shown.filter((n) => n.tag === tag)),
    };
    vi.stubGlobal('navigator', { ...navigator, serviceWorker: { getRegistration: async () => registration, addEventListener: () => {} } });
    initNotificationTracking();
    await notifyIncomingCall('Ann', 'direct', 'c1', null, ANN);
    await showNotification({ title: 'Входящий звонок', body: 'Входящий звонок', clickPayload: { type: 'call' } });
    await showNotification({ title: 'T', body: 'B', clickPayload: { type: 'message', channelId: 8 } });
    withdrawIncomingCallNotices();
    await flush();
    expect(shown.map((n) => [n.tag, n.close.mock.calls.length])).toEqual([
      ['tuvimo-call', 1],
      ['tuvimo-msg', 1],
      ['tuvimo-msg', 0],
    ]);
  });
});
