import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({ url: 'https://one.test' }));
vi.mock('../shell/api/addresses', () => ({ getApiUrl: () => host.url }));

import type { ChatNavigationState } from './selection';

const sel = await import('./selection');

beforeEach(() => {
  sessionStorage.clear();
  host.url = 'https://one.test';
});

describe('stored selection', () => {
  it('keeps each server its own selection and reads unparsable ids as none', () => {
    sel.storeOpenChat({ channelId: 12, guildId: null, partnerId: 4 });
    host.url = 'https://two.test';
    sel.storeOpenChat({ channelId: 30, guildId: 2, partnerId: null });
    expect(sel.readStoredSelection('https://one.test')).toMatchObject({ dmMode: true, channelId: 12, partnerId: 4, guildId: null, lastDmChannelId: 12, lastDmTarget: 'dialog' });
    expect(sel.readStoredSelection('https://two.test')).toMatchObject({ dmMode: false, channelId: 30, guildId: 2, lastGuildId: 2, lastGuildChannelId: 30, partnerId: null, lastDmTarget: null });
    sessionStorage.setItem(sel.selectionKey('channel'), 'abc');
    sessionStorage.setItem(sel.selectionKey('lastDmTarget'), 'other');
    expect(sel.readStoredSelection()).toMatchObject({ channelId: null, lastDmTarget: null });
  });

  it('stores scroll anchors per kind and channel; bad JSON reads as none', () => {
    sel.saveScrollPosition(false, 5, { scrollTop: 120, anchorMessageId: 44, anchorOffsetFromViewport: 8 });
    expect(sel.readScrollPosition(false, 5)).toEqual({ scrollTop: 120, anchorMessageId: 44, anchorOffsetFromViewport: 8 });
    expect(sel.readScrollPosition(true, 5)).toBeNull();
    sessionStorage.setItem(sel.scrollPositionKey(true, 5), '{');
    expect(sel.readScrollPosition(true, 5)).toBeNull();
  });
});

describe('navigation history', () => {
  const nav = (over: Partial<ChatNavigationState> = {}): ChatNavigationState => ({
    host: 'h',
    isDirectMessagesMode: true,
    selectedGuildId: null,
    selectedTextChannelId: 1,
    selectedDMUserId: 2,
    selectedPublicId: null,
    selectedPublicLinkChannelId: null,
    showFriendsView: false,
    showGlobalSearch: false,
    showMobileSettingsDialog: false,
    selectedProfileUserId: null,
    isDrawerOpen: false,
    ...over,
  });

  it('replaces the first entry, pushes only changes, and never pushes a state applied from history', () => {
    const calls: string[] = [];
    let current: unknown = { other: 1 };
    const rec = sel.createNavigationRecorder({
      state: () => current,
      replace: (s) => (calls.push('replace'), (current = s)),
      push: (s) => (calls.push('push'), (current = s)),
    });
    rec.record(nav());
    expect(current).toMatchObject({ other: 1 });
    rec.record(nav());
    rec.record(nav({ selectedTextChannelId: 3 }));
    rec.applied(nav({ selectedTextChannelId: 1 }));
    rec.record(nav({ selectedTextChannelId: 1 }));
    expect(calls).toEqual(['replace', 'push']);
    expect(sel.navigationFromHistory(current)).toMatchObject({ selectedTextChannelId: 3 });
    expect(sel.navigationFromHistory({ __tuvimoChatNavigation: { host: 1 } })).toBeNull();
  });
});

describe('main-area rules', () => {
  it.each([
    [{ channelId: 5, text: '   ' }, null],
    [{ channelId: 'x', text: 'hi' }, null],
    [{ channelId: 5.5, text: 'hi' }, null],
    [{ channelId: 5, messageId: 0, text: ' hi ' }, { type: 'message', content: 'hi', channel_id: 5 }],
    [{ channelId: '5', messageId: 9, text: 'hi' }, { type: 'message', content: 'hi', channel_id: 5, reply_to_id: 9 }],
  ])('quick reply %j', (detail, expected) => {
    expect(sel.quickReplyFrame(detail)).toEqual(expected);
  });

  it('cuts a long quick reply to 4000 characters', () => {
    expect(sel.quickReplyFrame({ channelId: 5, text: 'x'.repeat(5000) })?.content).toHaveLength(4000);
  });

  it.each([
    [{}, 7],
    [{ visible: false }, null],
    [{ focused: false }, null],
    [{ covered: true }, null],
    [{ singleSegmentRoute: true }, null],
    [{ channelId: null }, null],
  ])('heartbeat for %j', (over, expected) => {
    expect(sel.viewedChannelOf({ channelId: 7, covered: false, visible: true, focused: true, singleSegmentRoute: false, ...over })).toBe(expected);
  });
});
