import { describe, expect, it } from 'vitest';
import { mayCallUser } from './callRule';

describe('the call rule', () => {
  const withRule = (privacy_call?: string) => ({ user: { id: 2 }, profile: privacy_call === undefined ? {} : { privacy_call } });
  it.each([
    [null, 'friends', false],
    [undefined, 'none', false],
    [withRule(), 'none', true],
    [withRule('everyone'), 'none', true],
    [withRule('noone'), 'friends', false],
    [withRule('friends'), 'friends', true],
    [withRule('friends'), 'pending_outgoing', false],
    [withRule('friends'), null, false],
  ])('profile %j, friendship %s: %s', (profile, friendship, expected) => expect(mayCallUser(profile, friendship)).toBe(expected));
});
