import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { updateChat } from '../messaging/openChat';
import { ChannelList } from './ChannelList';
import type { Channel } from './channelOrder';
import { guildApi } from './api';
import { getGuildState, registerGuildVoice, resetGuildStateForTests, updateGuildState } from './guildStore';
import { mountedRoot } from '../shell/testing/mountedRoot';

let phone = false;
vi.mock('../shell/bridge/platform', async (original) => ({ ...(await original<object>()), isAndroidShell: () => phone }));

const ch = (id: number, extra: Partial<Channel> = {}): Channel => ({ id, guild_id: 1, name: `c${id}`, type: 'text', category_id: null, position: id, ...extra });

describe('channel list', () => {
  beforeEach(() => {
    resetGuildStateForTests();
    localStorage.clear();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  const mounted = mountedRoot();

  const render = (menuHandlers = {}) => mounted.render(<ChannelList menuHandlers={menuHandlers} />);
  const menuEntries = () => {
    act(() => (mounted.container.querySelector('.channel-list__title') as HTMLElement).click());
    return [...document.querySelectorAll('[data-menu-item-id]')].map((e) => e.getAttribute('data-menu-item-id'));
  };

  test('the guild menu shows each entry only when allowed and handled', () => {
    updateChat({ userId: 7 });
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 7 }], selectedGuildId: 1, channels: [ch(1)] });
    render({ 'create-invite': () => {} });
    expect(menuEntries()).toEqual(['create-invite', 'delete-guild']);
    mounted.remount();
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 2 }], selectedBits: 0n });
    render({ 'server-settings': () => {}, 'create-invite': () => {} });
    expect(menuEntries()).toEqual(['leave-guild']);
  });

  test('voice rows read 03/10; unread and mentions mark text rows; groups fold', () => {
    updateChat({ userId: 7, unread: { '1': { unread: 4, mentions: 150 } } });
    const people = [1, 2, 3].map((id) => ({ id, username: `u${id}` }));
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 2 }], selectedGuildId: 1, channels: [ch(1), ch(2, { type: 'voice', user_limit: 10, voice_participants: people, voice_participant_count: 3 })] });
    render();
    expect(mounted.container.querySelector('.channel-list__count')!.textContent).toBe('03/10');
    expect(mounted.container.querySelector('.channel-list__mentions')!.textContent).toBe('99+');
    expect(mounted.container.querySelectorAll('[data-user-id]')).toHaveLength(3);
    act(() => (mounted.container.querySelector('.channel-list__group-header') as HTMLElement).click());
    expect(mounted.container.querySelectorAll('[data-channel-id]')).toHaveLength(0);
    expect(localStorage.getItem('tuvimo_channel_categories_collapse_1')).toBe('{"root":true}');
  });

  test('a member without the right cannot start a channel drag', () => {
    updateChat({ userId: 7 });
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 2 }], selectedGuildId: 1, selectedBits: 0n, channels: [ch(1), ch(2)] });
    render();
    const row = mounted.container.querySelector('[data-channel-id="1"]') as HTMLElement;
    const add = vi.spyOn(window, 'addEventListener');
    act(() => row.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })));
    expect(add.mock.calls.some(([type]) => type === 'mousemove')).toBe(false);
    act(() => window.dispatchEvent(new MouseEvent('mousemove', { clientY: 300 })));
    expect(document.body.style.cursor).toBe('');
  });

  test('context menus: a category header opens its category, the bare area the list menu, a row neither', () => {
    updateChat({ userId: 7 });
    const category = { id: 5, guild_id: 1, name: 'Каналы', position: 0 };
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 7 }], selectedGuildId: 1, channels: [ch(1), ch(2, { category_id: 5 })], categories: [category] });
    const onCategoryMenu = vi.fn();
    const onEmptyMenu = vi.fn();
    const onChannelMenu = vi.fn();
    mounted.render(<ChannelList onCategoryMenu={onCategoryMenu} onEmptyMenu={onEmptyMenu} onChannelMenu={onChannelMenu} />);
    const menuOn = (el: Element) => act(() => el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 20 })));
    menuOn(mounted.container.querySelector('[data-group="5"] .channel-list__group-header')!);
    expect(onCategoryMenu).toHaveBeenCalledWith(category, { x: 10, y: 20 });
    menuOn(mounted.container.querySelector('[data-channel-id="2"]')!);
    expect(onChannelMenu).toHaveBeenCalledTimes(1);
    expect(onEmptyMenu).not.toHaveBeenCalled();
    menuOn(mounted.container.querySelector('.channel-list__body')!);
    expect(onEmptyMenu).toHaveBeenCalledWith({ x: 10, y: 20 });
    expect(onCategoryMenu).toHaveBeenCalledTimes(1);
  });

  test("a voice row's participant goes to the calls layer: click and context menu", () => {
    updateChat({ userId: 7 });
    const ann = { id: 4, username: 'ann' };
    const hall = ch(3, { type: 'voice', voice_participants: [ann], voice_participant_count: 1 });
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 7 }], selectedGuildId: 1, channels: [hall] });
    const participantClick = vi.fn();
    const participantMenu = vi.fn();
    const stop = registerGuildVoice({ participantClick, participantMenu });
    render();
    const item = mounted.container.querySelector('[data-user-id="4"]')!;
    act(() => (item as HTMLElement).click());
    act(() => item.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 6 })));
    stop();
    expect(participantClick).toHaveBeenCalledWith(hall, ann);
    expect(participantMenu).toHaveBeenCalledWith(hall, ann, { x: 5, y: 6 });
  });

  test('a participant under a finger that scrolled the list is not pressed; a plain tap is', () => {
    // The clicks below come right after the lift, however slow the machine is.
    vi.useFakeTimers({ toFake: ['Date'] });
    updateChat({ userId: 7 });
    const ann = { id: 4, username: 'ann' };
    const hall = ch(3, { type: 'voice', voice_participants: [ann], voice_participant_count: 1 });
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 7 }], selectedGuildId: 1, channels: [hall] });
    const participantClick = vi.fn();
    const participantMenu = vi.fn();
    const stop = registerGuildVoice({ participantClick, participantMenu });
    render();
    const body = mounted.container.querySelector('.channel-list__body')!;
    const item = mounted.container.querySelector('[data-user-id="4"]') as HTMLElement;
    const finger = (type: string, y: number) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(e, 'touches', { value: type === 'touchend' ? [] : [{ clientX: 10, clientY: y }] });
      act(() => item.dispatchEvent(e));
    };
    const menu = () => act(() => item.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 6 })));

    // Scrolled by the list itself, then by a long finger path: the press and the menu are dropped.
    finger('touchstart', 100);
    act(() => body.dispatchEvent(new Event('scroll')));
    menu();
    finger('touchend', 0);
    act(() => item.click());
    finger('touchstart', 100);
    finger('touchmove', 140);
    finger('touchend', 0);
    act(() => item.click());
    expect(participantClick).not.toHaveBeenCalled();
    expect(participantMenu).not.toHaveBeenCalled();

    finger('touchstart', 100);
    finger('touchmove', 104);
    finger('touchend', 0);
    act(() => item.click());
    menu();
    stop();
    expect(participantClick).toHaveBeenCalledOnce();
    expect(participantMenu).toHaveBeenCalledOnce();
  });

  test.each([
    ['inside the Android shell a pull of 110 px reads both lists afresh and replaces them', true, 110, true],
    ['a pull of 90 px travels 49.5 px: too short', true, 90, false],
    ['outside the Android shell a pull does nothing', false, 110, false],
  ])('%s', async (_, onPhone, path, refreshed) => {
    phone = onPhone;
    const channels = vi.spyOn(guildApi, 'getChannels').mockResolvedValue({ channels: [ch(1), ch(2, { name: 'new' })] });
    const categories = vi.spyOn(guildApi, 'getChannelCategories').mockResolvedValue({ categories: [{ id: 4, name: 'k', position: 0 }] });
    updateGuildState({ guilds: [{ id: 1, name: 'Guild', owner_id: 7 }], selectedGuildId: 1, channels: [ch(1)] });
    render();
    const body = mounted.container.querySelector('.channel-list__body')!;
    const finger = (type: string, y: number) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(e, 'touches', { value: type === 'touchend' ? [] : [{ clientX: 10, clientY: y }] });
      act(() => body.dispatchEvent(e));
    };
    finger('touchstart', 10);
    for (let y = 20; y <= 10 + path; y += 20) finger('touchmove', y);
    finger('touchmove', 10 + path);
    finger('touchend', 0);
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    phone = false;
    if (!refreshed) {
      expect(channels).not.toHaveBeenCalled();
      return;
    }
    expect(channels).toHaveBeenCalledWith(1, { requireFresh: true });
    expect(categories).toHaveBeenCalledWith(1, { requireFresh: true });
    expect(getGuildState().channels.map((c) => c.name)).toEqual(['c1', 'new']);
    expect(getGuildState().categories.map((c) => c.id)).toEqual([4]);
  });
});
