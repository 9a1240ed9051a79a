import { describe, expect, it } from 'vitest';
import { GUILD_PERMISSIONS as P, guildRights } from '../permissions';
import { buildMenu, menuIds } from './menus';

const facts = (isOwner: boolean, bits: bigint | null, more = {}) => ({ rights: guildRights(isOwner, bits), isOwner, developerMode: false, objectId: 7, ...more });

describe('menu composition', () => {
  it.each([
    ['owner', facts(true, null), ['edit-guild', 'create-invite', 'create-category', 'guild-notifications', 'delete-guild']],
    ['inviter', facts(false, P.CREATE_INVITES), ['create-invite', 'guild-notifications', 'report-guild', 'leave-guild']],
    ['member before the read', facts(false, null), ['guild-notifications', 'report-guild', 'leave-guild']],
    ['manager', facts(false, P.MANAGE_GUILD | P.MANAGE_CHANNELS), ['edit-guild', 'create-category', 'guild-notifications', 'report-guild', 'leave-guild']],
  ])('guild menu of the %s', (_who, f, ids) => expect(menuIds('guild', f)).toEqual(ids));

  it.each([
    ['channel manager, text, slug', facts(false, P.MANAGE_CHANNELS, { guildSlug: 'g', channel: { type: 'text', pinned: false } }), ['copy-channel-link', 'pin-channel', 'edit-channel', 'duplicate-channel', 'delete-channel', 'notifications']],
    ['member, pinned', facts(false, 0n, { channel: { type: 'text', pinned: true } }), ['unpin-channel', 'notifications']],
    ['public-link adder on a public link', facts(false, P.ADD_PUBLIC_CHANNEL, { guildSlug: 'g', channel: { type: 'public_link', pinned: false } }), ['pin-channel', 'edit-channel', 'delete-channel', 'notifications']],
  ])('channel menu of the %s', (_who, f, ids) => expect(menuIds('channel', f)).toEqual(ids));

  it('category and empty-list menus need the channels right', () => {
    expect(menuIds('category', facts(false, 0n))).toEqual([]);
    expect(menuIds('category', facts(false, P.ADD_PUBLIC_CHANNEL))).toEqual(['add-public-link']);
    expect(menuIds('channel-list-empty', facts(true, null))).toEqual(['create-text-channel', 'create-voice-channel', 'add-public-link', 'create-category']);
    expect(menuIds('channel-list-empty', facts(true, null, { openGuild: false }))).toEqual([]);
  });

  it('message menu: delete on own messages, or in a guild with the right', () => {
    const m = { id: 5, own: false, deleted: false, inGuild: false };
    expect(menuIds('message', facts(false, P.DELETE_MESSAGES, { message: m }))).not.toContain('delete-message');
    expect(menuIds('message', facts(false, P.DELETE_MESSAGES, { message: { ...m, inGuild: true } }))).toContain('delete-message');
    expect(menuIds('message', facts(false, 0n, { message: { ...m, own: true } }))).toEqual(expect.arrayContaining(['edit-message', 'delete-message']));
    expect(menuIds('message', facts(false, 0n, { message: { ...m, own: true } }))).not.toContain('report-message');
  });

  it('copy-id only in developer mode; entries without an action are left out', () => {
    expect(menuIds('guild', facts(true, null)).includes('copy-id')).toBe(false);
    const items = buildMenu('guild', { ...facts(true, null), developerMode: true }, { 'edit-guild': () => {} });
    expect(items.map((i) => i.id)).toEqual(['edit-guild', 'copy-id']);
    expect(items[0]!.label).toBe('Настройки сервера');
  });
});
