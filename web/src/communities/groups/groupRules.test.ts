import { describe, expect, it } from 'vitest';
import { applyGroupUpdate, checkTitle, coverGradient, filterFriends, groupMenuEntries, isRemoteAddress, memberMenuEntries, pictureRefusal, splitAddresses, type GroupRole } from './groupRules';

describe('group rules', () => {
  it.each([
    ['@ann#host.example', true],
    ['ann#127.0.0.1:8080', true],
    ['ANN_1#h-1.x', true],
    ['  @ann#host  ', true],
    ['ann', false],
    ['@ann#', false],
    ['#host', false],
    ['an n#host', false],
    ['ann#ho/st', false],
  ])('%j is an address: %s', (text, yes) => expect(isRemoteAddress(text)).toBe(yes));

  it('splits the remote field at commas and white space', () => {
    expect(splitAddresses('@a#h, @b#h\n  ,@c#h ')).toEqual(['@a#h', '@b#h', '@c#h']);
    expect(splitAddresses('  ')).toEqual([]);
  });

  it('filters friends by name, user name or e-mail, one "@" dropped, never the own user', () => {
    const friends = [
      { user_id: 1, username: 'me', display_name: 'Me' },
      { user_id: 2, username: 'ann_k', display_name: 'Anna' },
      { user_id: 3, username: 'bob', display_name: null, email: 'bob@annex.test' },
    ];
    expect(filterFriends(friends, ' @ANN ', 1).map((f) => f.user_id)).toEqual([2, 3]);
    expect(filterFriends(friends, '', 1).map((f) => f.user_id)).toEqual([2, 3]);
    expect(filterFriends(friends, '@bob', 1, false)).toEqual([]);
  });

  it('titles: spaces are empty, 201 characters too long, the rest trimmed', () => {
    expect(checkTitle('   ')).toEqual({ ok: false, error: 'empty' });
    expect(checkTitle('x'.repeat(201))).toEqual({ ok: false, error: 'long' });
    expect(checkTitle(` ${'x'.repeat(200)} `)).toEqual({ ok: true, title: 'x'.repeat(200) });
  });

  it('pictures: JPEG, PNG or GIF up to 5 MiB', () => {
    expect(pictureRefusal({ type: 'image/png', size: 6 * 1024 * 1024 })).toBe('Размер файла превышает 5MB');
    expect(pictureRefusal({ type: 'image/webp', size: 10 })).toBe('Недопустимый тип файла. Разрешены: JPG, PNG, GIF');
    expect(pictureRefusal({ type: 'image/gif', size: 5 * 1024 * 1024 })).toBeNull();
  });

  it.each<[GroupRole, boolean, string[]]>([
    ['owner', false, ['group-profile', 'pin', 'call', 'add-member', 'rename-group', 'delete']],
    ['admin', true, ['group-profile', 'pin', 'call', 'add-member', 'rename-group', 'leave', 'folders']],
    ['member', false, ['group-profile', 'pin', 'call', 'leave']],
  ])('the %s group menu', (role, folders, ids) => {
    const entries = groupMenuEntries(role, false, folders);
    expect(entries.map((e) => e.id)).toEqual(ids);
    expect(groupMenuEntries(role, true, false)[1]!.label).toBe('app.unpinGroupChat');
  });

  it.each<[GroupRole, GroupRole, number, string[]]>([
    ['admin', 'admin', 5, ['profile']],
    ['admin', 'member', 5, ['profile', 'remove']],
    ['admin', 'owner', 5, ['profile']],
    ['owner', 'member', 5, ['profile', 'promote', 'remove']],
    ['owner', 'admin', 5, ['profile', 'demote', 'remove']],
    ['member', 'member', 5, ['profile']],
    ['owner', 'owner', 1, ['profile']],
    ['admin', 'member', 1, ['profile']],
  ])('a %s sees on a %s (user %i) only %j', (own, role, userId, ids) => {
    expect(memberMenuEntries(own, { user_id: userId, role }, 1).map((e) => e.id)).toEqual(ids);
  });

  it('"conversation:update": the picture stays without the key, goes with null; an unknown group is added as member', () => {
    const groups = [{ channelId: 7, title: 'Old', avatar_url: 'a.png', my_role: 'owner', created_by: 3 }];
    expect(applyGroupUpdate(groups, { channel_id: 7, title: 'New' })).toEqual([{ ...groups[0], title: 'New' }]);
    expect(applyGroupUpdate(groups, { channel_id: 7, title: 'New', avatar_url: null })![0]!.avatar_url).toBeNull();
    expect(applyGroupUpdate(groups, { channel_id: 9, title: 'Other' })![1]).toEqual({ channelId: 9, title: 'Other', avatar_url: null, my_role: 'member', created_by: 0 });
    for (const data of [{ channel_id: 7 }, { title: 'x' }, { channel_id: 7, title: null }, null]) expect(applyGroupUpdate(groups, data)).toBeNull();
  });

  it('the cover of "abc" runs from hue 347 to 42', () => {
    expect(coverGradient('abc')).toBe('linear-gradient(135deg, hsl(347, 45%, 31%), hsl(42, 42%, 16%))');
  });
});
