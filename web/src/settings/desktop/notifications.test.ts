// The notification module: the payloads it accepts from outside, the click queue, the address
// fragment (a call from a link can only open), the body's length and the delivery decision.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetMessagingSeamsForTests, setViewedConversation } from '../../messaging/seams';
import { saveSettings, loadSettings } from '../../shell/core/settings';
import { dispatchNotificationClick, normalizeClickPayload, onNotificationClick, readFragmentClick } from './notificationClicks';
import { showNotification } from './notificationDelivery';
import { messageBody } from './notificationPolicy';
import { resetNotificationsForTests } from './notifications';
import { resetToastClientForTests } from './toastClient';
import { installPageNotification, PageNotification } from './pageNotificationStandIn';

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  resetNotificationsForTests();
  resetMessagingSeamsForTests();
  installPageNotification();
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  vi.spyOn(window, 'focus').mockImplementation(() => {});
});

afterEach(() => {
  resetToastClientForTests();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('click payloads', () => {
  it.each([
    [{ type: 'message', channelId: '7', messageId: '9' }, { type: 'message', channelId: 7, messageId: 9, guildId: null, dmUserId: null }],
    [{ type: 'message', channelId: 'x' }, null],
    [{ type: 'public', publicId: 3 }, { type: 'public', publicId: 3 }],
    [{ type: 'call', callId: 5, action: 'dance', callType: 'x' }, { type: 'call', callType: 'direct' }],
    [{ type: 'call', callId: 'c', initiatorId: '4', action: 'accept', callType: 'group' }, { type: 'call', callId: 'c', initiatorId: 4, action: 'accept', callType: 'group' }],
    [{ type: 'other' }, null],
    ['message', null],
  ])('%j', (raw, expected) => {
    expect(normalizeClickPayload(raw)).toEqual(expected);
  });

  it('queues clicks until a listener comes, then replays them in order', async () => {
    dispatchNotificationClick({ type: 'public', publicId: 1 });
    dispatchNotificationClick({ type: 'public', publicId: 2 });
    const got: unknown[] = [];
    const stop = onNotificationClick((p) => got.push(p));
    expect(got).toEqual([]);
    await flush();
    dispatchNotificationClick({ type: 'public', publicId: 3 });
    expect(got).toEqual([1, 2, 3].map((publicId) => ({ type: 'public', publicId })));
    stop();
    stop();
    dispatchNotificationClick({ type: 'public', publicId: 4 });
    expect(got).toHaveLength(3);
  });

  it('a call from the address fragment only opens; a fragment that does not parse is only cleared', async () => {
    const got: unknown[] = [];
    onNotificationClick((p) => got.push(p));
    const call = { type: 'call', callId: 'c1', initiatorId: 2, action: 'accept', callType: 'direct' };
    window.history.replaceState(null, '', `/app#notif=${encodeURIComponent(JSON.stringify(call))}`);
    readFragmentClick();
    expect(window.location.hash).toBe('');
    await flush();
    expect(got).toEqual([{ ...call, action: 'open' }]);
    window.history.replaceState(null, '', '/app#notif=%7Bnot json');
    readFragmentClick();
    await flush();
    expect(window.location.hash).toBe('');
    expect(got).toHaveLength(1);
  });
});

describe('message notifications', () => {
  it('cuts the body after 100 UTF-16 units', () => {
    expect(messageBody('Ann', 'x'.repeat(100))).toBe(`Ann: ${'x'.repeat(100)}`);
    expect(messageBody('Ann', 'x'.repeat(101))).toBe(`Ann: ${'x'.repeat(100)}...`);
  });

  it.each([
    ['shown', {}, {}, 1],
    ['the open chat with focus', { open: true }, {}, 0],
    ['the open chat without focus', { open: true, focused: false }, {}, 1],
    ['notifications off', {}, { enabled: false }, 0],
    ['only when minimized, visible', {}, { onlyWhenMinimized: true }, 0],
    ['only when minimized, unfocused', { focused: false }, { onlyWhenMinimized: true }, 1],
  ])('%s', async (_name, state: { open?: boolean; focused?: boolean }, prefs, expected) => {
    saveSettings({ ...loadSettings(), notifications: { ...loadSettings().notifications, ...prefs } });
    if (state.focused === false) window.dispatchEvent(new Event('blur'));
    setViewedConversation(state.open ? 7 : 8, null);
    const { initNotificationTracking } = await import('./notifications');
    initNotificationTracking();
    if (state.focused === false) {
      vi.spyOn(document, 'hasFocus').mockReturnValue(false);
      window.dispatchEvent(new Event('blur'));
    }
    await showNotification({ title: 'New message', body: 'Ann: hi', clickPayload: { type: 'message', channelId: 7 } });
    expect(PageNotification.shown).toHaveLength(expected);
  });

  it('a denied page permission asks nothing again', async () => {
    PageNotification.permission = 'denied';
    await showNotification({ title: 'T', body: 'B' });
    expect(PageNotification.requestPermission).not.toHaveBeenCalled();
    expect(PageNotification.shown).toEqual([]);
  });
});
