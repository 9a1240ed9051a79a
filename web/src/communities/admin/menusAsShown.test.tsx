// The menus as the app mounts them: the rail, the channel list and the admin and people layers,
// opened the way a user opens them, for the guild's owner, an admin and a plain member. Every
// entry a user is allowed must be there; one whose action is missing shows as a missing id.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../shell/api/api';
import { updateChat } from '../../messaging/openChat';
import { guildApi } from '../api';
import { CommunityChannelList, CommunityRail } from '../CommunityView';
import { resetGuildStateForTests, updateGuildState } from '../guildStore';
import { GUILD_PERMISSIONS as P } from '../permissions';
import { PeopleLayer } from '../people/PeopleLayer';
import { closeUserMenu, openReport, openUserMenu } from '../people/peopleStore';
import { socialApi } from '../socialApi';
import { GuildAdminLayer } from './AdminLayer';
import { setSetting } from '../../shell/core/settings';
import { registerMessagingSeams } from '../../messaging/seams';
import { ChatExtrasLayer, openMessageMenu } from '../../messaging/extras/ChatExtras';
import { canDeleteOthersInOpenChannel, canPinForEveryoneInOpenChannel, canSendInOpenChannel, openGuildSlug } from '../start';
import { mountedRoot } from '../../shell/testing/mountedRoot';

const OWNER = 1;
const ADMIN = 2;
const MEMBER = 3;
const MEMBER_BITS = P.CREATE_INVITES;
const ADMIN_BITS = P.ADMINISTRATOR;
const bitsOf: Record<number, bigint> = { [OWNER]: ADMIN_BITS, [ADMIN]: ADMIN_BITS, [MEMBER]: MEMBER_BITS };
const channel = { id: 11, guild_id: 5, name: 'general', type: 'text', category_id: null, position: 0 };

let errors: { mock: { calls: unknown[][] } };

/** The app's pieces for a user signed in as `me`, the guild open; the rights' read answers `bits`. */
async function mount(me: number) {
  updateChat({ userId: me });
  const bits = bitsOf[me]!.toString();
  updateGuildState({
    guilds: [{ id: 5, name: 'Lab', owner_id: OWNER, slug: 'lab' }],
    selectedGuildId: 5,
    channels: [channel as never],
    // What a member read left behind for the open guild: the menus must not trust it.
    selectedBits: BigInt(bits),
    permissionsById: { 5: bits },
  });
  vi.spyOn(guildApi, 'getGuildMember').mockResolvedValue({ member: { user_id: me, permissions: bits } } as never);
  await act(async () =>
    mounted.root.render(
      <>
        <CommunityRail />
        <CommunityChannelList />
        <GuildAdminLayer />
        <PeopleLayer />
      </>,
    ),
  );
}

const shownIds = () => [...document.querySelectorAll('[data-menu-item-id]')].map((e) => e.getAttribute('data-menu-item-id'));
const moderationIds = () => [...document.querySelectorAll('[data-testid="moderation-block"] [data-menu-id]')].map((e) => e.getAttribute('data-menu-id'));
const contextMenu = async (el: Element) => act(async () => void el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 })));

/** Escape, then the wait for every open menu's exit. */
async function pressEscape() {
  await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
  await vi.waitFor(() => expect(shownIds(), 'the menus closed by Escape').toEqual([]), { timeout: 2000 });
}

beforeEach(() => {
  resetGuildStateForTests();
  localStorage.clear();
  errors = vi.spyOn(console, 'error');
  vi.spyOn(socialApi, 'getFriendshipStatus').mockResolvedValue({ status: 'friends' } as never);
  vi.spyOn(socialApi, 'checkBlock').mockResolvedValue({ direction: null } as never);
  vi.spyOn(api, 'getUserProfile').mockResolvedValue(null as never);
});
afterEach(() => {
  document.body.innerHTML = '';
  // An allowed entry handed no action is reported: none may be.
  expect(errors.mock.calls.filter((c) => String(c[0]).includes('menu has no action'))).toEqual([]);
  vi.restoreAllMocks();
});
const mounted = mountedRoot();
afterEach(async () => {
  // The layers keep their open menu across mounts: each case closes it as a user would.
  await pressEscape();
  act(() => closeUserMenu());
});

describe('menus as a user sees them', () => {
  it.each([
    ['owner', OWNER, ['edit-guild', 'create-invite', 'create-category', 'guild-notifications', 'delete-guild']],
    ['admin', ADMIN, ['edit-guild', 'create-invite', 'create-category', 'guild-notifications', 'report-guild', 'leave-guild']],
    ['member', MEMBER, ['create-invite', 'guild-notifications', 'report-guild', 'leave-guild']],
  ])('guild rail, %s: the menu opens at once and keeps its entries after the rights read', async (_who, me, ids) => {
    await mount(me);
    let answer: (v: unknown) => void = () => {};
    vi.mocked(guildApi.getGuildMember).mockReturnValue(new Promise((resolve) => (answer = resolve)) as never);
    await contextMenu(mounted.container.querySelector('.guild-rail__guild[aria-label="Lab"]')!);
    expect(shownIds()).toEqual(ids);
    await act(async () => answer({ member: { user_id: me, permissions: bitsOf[me]!.toString() } }));
    expect(shownIds()).toEqual(ids);
  });

  it.each([
    ['owner', OWNER, ['server-settings', 'guild-notifications', 'create-text-channel', 'create-voice-channel', 'create-category', 'add-public-link', 'create-invite', 'delete-guild']],
    ['admin', ADMIN, ['server-settings', 'guild-notifications', 'create-text-channel', 'create-voice-channel', 'create-category', 'add-public-link', 'create-invite', 'leave-guild']],
    ['member', MEMBER, ['guild-notifications', 'create-invite', 'leave-guild']],
  ])('guild header, %s', async (_who, me, ids) => {
    await mount(me);
    await act(async () => (mounted.container.querySelector('.channel-list__title') as HTMLElement).click());
    expect(shownIds()).toEqual(ids);
    // The kit's menu: Escape closes it.
    await pressEscape();
  });

  it.each([
    ['owner', OWNER, ['copy-channel-link', 'invite-to-channel', 'pin-channel', 'edit-channel', 'duplicate-channel', 'delete-channel', 'notifications']],
    ['admin', ADMIN, ['copy-channel-link', 'invite-to-channel', 'pin-channel', 'edit-channel', 'duplicate-channel', 'delete-channel', 'notifications']],
    ['member', MEMBER, ['copy-channel-link', 'invite-to-channel', 'pin-channel', 'notifications']],
  ])('channel, %s', async (_who, me, ids) => {
    await mount(me);
    await contextMenu(mounted.container.querySelector('[data-channel-id="11"]')!);
    expect(shownIds()).toEqual(ids);
  });

  it.each([
    ['owner', OWNER, ['change-nickname', 'assign-roles', 'timeout', 'kick', 'ban']],
    ['admin', ADMIN, ['change-nickname', 'assign-roles', 'timeout', 'kick', 'ban']],
    ['member', MEMBER, []],
  ])('user menu on another member, %s: the moderation block after the own rights are read', async (_who, me, moderation) => {
    await mount(me);
    const target = me === MEMBER ? ADMIN : MEMBER;
    await act(async () => openUserMenu({ user: { id: target, username: 'someone' }, x: 40, y: 40, guildId: 5 }));
    expect(shownIds()).toEqual(['profile', 'message', 'remove_friend', 'block', 'report']);
    expect(moderationIds()).toEqual(moderation);
  });

  it.each([
    ['owner', OWNER, ['pin-message', 'reply', 'copy-options', 'forward', 'download-video', 'delete-message', 'report-message', 'report-photo']],
    ['admin', ADMIN, ['pin-message', 'reply', 'copy-options', 'forward', 'download-video', 'delete-message', 'report-message', 'report-photo']],
    ['member', MEMBER, ['pin-message', 'reply', 'copy-options', 'forward', 'download-video', 'report-message', 'report-photo']],
  ])("message of another with a video and a photo, in developer mode, %s", async (_who, me, ids) => {
    await mount(me);
    setSetting('developerMode', true);
    const stop = registerMessagingSeams({ openReport, canSendInOpenChannel, canPinForEveryoneInOpenChannel, canDeleteOthersInOpenChannel, openGuildSlug });
    updateChat({ guildId: 5, channelId: 11 });
    const file = (id: number, mime: string) => ({ id, file_name: `f${id}`, mime_type: mime, file_size: 1, s3_url: `/f/${id}`, is_spoiler: false, display_inline: true, file_type: mime, file_category: 'media' });
    const other = me === MEMBER ? ADMIN : MEMBER;
    const message = { id: 70, channel_id: 11, user_id: other, username: 'someone', content: 'look', created_at: '2026-01-01T00:00:00Z', files: [file(1, 'video/mp4'), file(2, 'image/png')] };
    const layer = document.createElement('div');
    document.body.appendChild(layer);
    const extras = createRoot(layer);
    await act(async () => extras.render(<ChatExtrasLayer ownId={me} onReply={() => {}} onEdit={() => {}} onDelete={() => {}} />));
    await act(async () => openMessageMenu(message as never, 40, 40));
    expect(shownIds()).toEqual(ids);
    // The three copy entries sit in the one "copy-options" submenu, in their order.
    await act(async () => (document.querySelector('[data-menu-item-id="copy-options"]') as HTMLElement).click());
    expect([...document.querySelectorAll('[data-menu-submenu] .tuvimo-context-menu__item')].map((e) => e.textContent)).toEqual(['Текст', 'Копировать ссылку', 'Копировать ID']);
    // Escape closes the submenu first, then the menu.
    await act(async () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(document.querySelector('[data-menu-submenu]')).toBeNull();
    await pressEscape();
    act(() => extras.unmount());
    stop();
    setSetting('developerMode', false);
  });

  it('user menu: rights cached as full but read afresh as none show no moderation', async () => {
    await mount(MEMBER);
    updateGuildState({ selectedBits: ADMIN_BITS, permissionsById: { 5: ADMIN_BITS.toString() } });
    await act(async () => openUserMenu({ user: { id: ADMIN, username: 'someone' }, x: 40, y: 40, guildId: 5 }));
    expect(document.querySelector('[data-testid="moderation-block"]')).not.toBeNull();
    expect(moderationIds()).toEqual([]);
  });
});
